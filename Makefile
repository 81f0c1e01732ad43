# The two commands a person needs: `make run` and `make test`.
# Both install missing Debian packages, configure and build first.

BUILD_DIR ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
export CCACHE_DIR ?= $(HOME)/.cache/ccache
export CCACHE_SLOPPINESS ?= pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_MAXSIZE ?= 5G
# Paths inside the checkout are hashed relative to it, so a fresh clone elsewhere (as CI
# makes) still finds the objects an earlier build cached.
export CCACHE_BASEDIR ?= $(CURDIR)

.PHONY: all deps configure build run test test-headless test-gui test-sanitized fuzz install install-portable clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then \
		cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release; \
	fi

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/tavrin

test: build
	@scripts/run-tests $(BUILD_DIR)

test-headless: build
	@scripts/run-tests $(BUILD_DIR) headless

test-gui: build
	@scripts/run-tests $(BUILD_DIR) gui

# AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer over the headless tests and
# the gui tests of the window, the tab controller, the agent and the passwords, built in a
# folder of its own. Run it before resolving a change to memory, threads or parsing.
SANITIZED_DIR ?= build-sanitized

test-sanitized: deps
	@if [ ! -f $(SANITIZED_DIR)/build.ninja ]; then \
		cmake -S . -B $(SANITIZED_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
			-DTAVRIN_SANITIZE=ON -DTAVRIN_BUILD_BENCHMARKS=OFF; \
	fi
	@cmake --build $(SANITIZED_DIR) -j $(JOBS)
	@scripts/run-sanitized-tests $(SANITIZED_DIR)

# The fuzz targets (tests/fuzz) as libFuzzer programs with AddressSanitizer and
# UndefinedBehaviorSanitizer, built by clang in a folder of their own, each run for
# FUZZ_SECONDS from its seed corpus (`make fuzz FUZZ_SECONDS=600 FUZZ_TARGETS=Markdown`).
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= Markdown AgentCodec Snapshot TypedInput URLTemplate PasswordCSV SessionFile Text AgentGuidance ArtifactPlaces
FUZZ_FLAGS = -fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link -fno-omit-frame-pointer

fuzz: deps
	@if [ ! -f $(FUZZ_DIR)/build.ninja ]; then \
		CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
			-DTAVRIN_FUZZ=ON -DTAVRIN_BUILD_TESTS=OFF -DTAVRIN_BUILD_BENCHMARKS=OFF \
			-DCMAKE_C_FLAGS="$(FUZZ_FLAGS)" -DCMAKE_CXX_FLAGS="$(FUZZ_FLAGS)"; \
	fi
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target $(addprefix tavrin-fuzz-,$(FUZZ_TARGETS))
	@scripts/run-fuzz $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# Everything under $(PREFIX) (below $(DESTDIR) when staging a package). A direct install
# refreshes the desktop's handler cache of that prefix; nothing outside it is touched.
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"
	@if [ -z "$(DESTDIR)" ] && command -v update-desktop-database >/dev/null 2>&1; then \
		update-desktop-database "$(PREFIX)/share/applications"; \
	fi

# A copy that can update itself from the signed feed: everything in one folder of its
# own (`make install-portable PREFIX=$$HOME/tavrin`), marked by share/tavrin/portable.
install-portable: build
	@if [ "$(origin PREFIX)" != "command line" ]; then \
		echo "install-portable: name the folder, e.g. make install-portable PREFIX=\$$HOME/tavrin" >&2; \
		exit 1; \
	fi
	@cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"
	@mkdir -p "$(PREFIX)/share/tavrin"
	@touch "$(PREFIX)/share/tavrin/portable"
	@chmod go-w "$(PREFIX)"

clean:
	rm -rf $(BUILD_DIR) $(SANITIZED_DIR) $(FUZZ_DIR)
