#!/usr/bin/env bash
# The set-up and test scripts, run against stand-ins for the package tools, the display
# and the session bus, and against hand-written CTest folders.
#   tests/Scripts/ScriptsTests.sh <scripts-dir>
set -uo pipefail
scripts=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrin-script-tests.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# A stand-in command on the front of PATH.
stub() {
    printf '#!/usr/bin/env bash\n%s\n' "$2" >"$work/bin/$1"
    chmod +x "$work/bin/$1"
}
mkdir "$work/bin"
export PATH="$work/bin:$PATH"

# --- install-deps: what counts as installed ------------------------------------------
# Each record is "<architecture> <status>" as dpkg-query prints them, one per line. A
# package removed but not purged, one installed only for a foreign architecture, and one
# unknown to dpkg are missing; one held, one for two architectures and one for "all" are not.
stub dpkg 'case "$1" in --print-architecture) echo amd64 ;; *) printf "Status: install ok installed\n" ;; esac'
stub dpkg-query 'case "${@: -1}" in
    libsecret-1-dev) printf "amd64 deinstall ok config-files\n" ;;
    ccache) echo "dpkg-query: no packages found matching ccache" >&2; exit 1 ;;
    libx11-dev) printf "i386 install ok installed\n" ;;
    libsqlite3-dev) printf "amd64 install ok installed\ni386 install ok installed\n" ;;
    libgtest-dev) printf "amd64 hold ok installed\n" ;;
    xdg-utils) printf "all install ok installed\n" ;;
    *) printf "amd64 install ok installed\n" ;;
esac'
stub apt-get 'echo "apt-get $*" >>"'"$work"'/apt.log"'
stub sudo 'exec "$@"'
"$scripts/install-deps" >"$work/install.out" 2>&1 || fail "install-deps exited $?: $(cat "$work/install.out")"
if ! grep -q '^apt-get install .* ccache libsecret-1-dev libx11-dev$' "$work/apt.log" 2>/dev/null; then
    fail "install-deps should install exactly ccache, libsecret-1-dev and libx11-dev, ran: $(cat "$work/apt.log" 2>/dev/null)"
fi
rm -f "$work/apt.log"
stub dpkg-query 'printf "amd64 install ok installed\ni386 install ok installed\n"'
"$scripts/install-deps" >/dev/null 2>&1 || fail "install-deps with everything present exited $?"
[ ! -e "$work/apt.log" ] || fail "install-deps ran apt-get with everything present"

# --- run-tests: finding no test is a failure ------------------------------------------
# A folder as CMake writes it for tests: `add_test` lines in CTestTestfile.cmake.
write_tests() { # folder, then CTest lines
    mkdir -p "$1"
    local folder=$1
    shift
    printf '%s\n' "$@" >"$folder/CTestTestfile.cmake"
}

write_tests "$work/empty"
"$scripts/run-tests" "$work/empty" headless >"$work/out" 2>&1
[ $? -ne 0 ] || fail "run-tests passed a folder without tests"
"$scripts/run-tests" "$work/empty" headlss >"$work/out" 2>&1
[ $? -ne 0 ] || fail "run-tests passed an unknown mode"

write_tests "$work/passing" \
    'add_test([=[quick]=] "true")' \
    'set_tests_properties([=[quick]=] PROPERTIES LABELS "headless")'
"$scripts/run-tests" "$work/passing" headless >"$work/out" 2>&1 \
    || fail "run-tests failed a passing test: $(cat "$work/out")"

# --- run-tests: the tests get a home of their own; a changed real home fails the run ----
home="$work/home"
mkdir -p "$home/.tavrin"
printf 'TAVRIN_AGENT_TOKEN="mine"' >"$home/.tavrin/agent.env"
write_tests "$work/homely" \
    'add_test([=[UsesItsOwnHome]=] "sh" "-c" "mkdir -p \"$HOME/.tavrin\" && echo x >\"$HOME/AGENTS.md\"")' \
    'set_tests_properties([=[UsesItsOwnHome]=] PROPERTIES LABELS "headless")'
HOME="$home" "$scripts/run-tests" "$work/homely" headless >"$work/out" 2>&1 \
    || fail "a test that writes only into the home it is given failed the run: $(cat "$work/out")"
[ ! -e "$home/AGENTS.md" ] || fail "run-tests let a test write into the real home"
for target in "$home/.tavrin/agent.env" "$home/AGENTS.md"; do
    write_tests "$work/leaky" \
        "add_test([=[WritesTheRealHome]=] \"sh\" \"-c\" \"printf leaked >'$target'\")" \
        'set_tests_properties([=[WritesTheRealHome]=] PROPERTIES LABELS "headless")'
    HOME="$home" "$scripts/run-tests" "$work/leaky" headless >"$work/out" 2>&1
    [ $? -ne 0 ] || fail "run-tests passed a run that wrote $target"
    grep -q 'changed the real home' "$work/out" || fail "the changed home is not named: $(cat "$work/out")"
    rm -f "$home/AGENTS.md"
done

# The person's own keyring writes its folder while the run goes on (their session does,
# not a test): the run passes. The tests never get the person's session bus, the one way
# to that keyring.
write_tests "$work/keyring" \
    "add_test([=[PersonsKeyringWrites]=] \"sh\" \"-c\" \"mkdir -p '$home/.local/share/keyrings' && printf k >>'$home/.local/share/keyrings/login.keyring'\")" \
    'add_test([=[NoPersonsBus]=] "sh" "-c" "[ \"x$DBUS_SESSION_BUS_ADDRESS\" != xunix:path=/persons/bus ]")' \
    'set_tests_properties([=[PersonsKeyringWrites]=] [=[NoPersonsBus]=] PROPERTIES LABELS "headless")'
mkdir -p "$home/.local/share/keyrings"
printf k >"$home/.local/share/keyrings/login.keyring"
HOME="$home" DBUS_SESSION_BUS_ADDRESS=unix:path=/persons/bus "$scripts/run-tests" "$work/keyring" headless >"$work/out" 2>&1 \
    || fail "a run failed for what the person's session wrote or handed the tests its bus: $(cat "$work/out")"

# --- the gui runner: one retry, and the tests that needed it are named ---------------
stub xvfb-run 'while [ "$1" != dbus-run-session ]; do shift; done; shift; exec "$@"'
stub dbus-run-session '[ "$1" = -- ] && shift; exec "$@"'
stub gnome-keyring-daemon 'exec sleep 30'
stub gdbus 'exit 0'
marker="$work/flaky-ran-once"
write_tests "$work/gui" \
    "add_test([=[FlakyGuiTest]=] \"sh\" \"-c\" \"[ -e '$marker' ] || { touch '$marker'; exit 1; }\")" \
    'add_test([=[SteadyGuiTest]=] "true")' \
    'set_tests_properties([=[FlakyGuiTest]=] [=[SteadyGuiTest]=] PROPERTIES LABELS "gui")'
"$scripts/run-tests" "$work/gui" gui >"$work/out" 2>&1 \
    || fail "a test that passes when run again failed the run: $(cat "$work/out")"
closing=$(sed -n '/Passed only when run a second time/,$p' "$work/out")
echo "$closing" | grep -qx '    FlakyGuiTest' || fail "the retried test is not named at the end: $(cat "$work/out")"
echo "$closing" | grep -q 'SteadyGuiTest' && fail "a test that passed at once is named as retried"

write_tests "$work/gui-failing" \
    'add_test([=[BrokenGuiTest]=] "false")' \
    'set_tests_properties([=[BrokenGuiTest]=] PROPERTIES LABELS "gui")'
"$scripts/run-tests" "$work/gui-failing" gui >"$work/out" 2>&1
[ $? -ne 0 ] || fail "a test that fails twice passed the run"
grep -q 'Passed only when run a second time' "$work/out" && fail "a failed test is named as retried"

"$scripts/run-tests" "$work/passing" gui >"$work/out" 2>&1
[ $? -ne 0 ] || fail "run-tests passed a gui run without gui tests"

if [ "$failures" -ne 0 ]; then
    echo "$failures script check(s) failed"
    exit 1
fi
echo "all script checks passed"
