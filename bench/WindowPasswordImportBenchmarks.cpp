// A password CSV import of 3,000 rows into the keyring of the session, with the passwords
// panel on screen: every row stored (secret in the keyring, metadata in the library) and
// the list shown (target: under 5 s for the whole import), against the same rows stored
// straight through libsecret.
//   scripts/run-bench --keyring build/bench/WindowPasswordImportBenchmarks
//
// It runs with a temporary HOME and XDG folders, under a keyring service of its own whose
// items it deletes when it ends.

#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/KeychainPasswordVault.hpp"
#include "Interface/Panels/BrowserPanelView.hpp"
#include "Interface/Style/ChromeStyle.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <benchmark/benchmark.h>
#include <gtkmm.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace tavrin;
using namespace tavrin::testing;

constexpr int importedRows = 3000;

// The benchmark's own HOME and XDG folders: nothing of the person's is read or written.
const TemporaryDirectory& scratchHome()
{
    static const TemporaryDirectory folder;
    static const bool prepared = [] {
        for (const char* name : {"home", "data", "config", "cache"}) {
            std::filesystem::create_directories(folder / name);
        }
        ::setenv("HOME", (folder / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
        return true;
    }();
    (void)prepared;
    return folder;
}

std::string csvOf(int rows, int run)
{
    std::string csv = "url,username,password\n";
    for (int row = 0; row < rows; ++row) {
        const std::string n = std::to_string(row);
        csv += "https://login" + n + ".test/sign-in,user" + n + "-" + std::to_string(run) +
               ",secret-" + n + "\n";
    }
    return csv;
}

// The vault's item schema, as its items are stored.
const SecretSchema passwordSchema = {KeychainPasswordVault::schemaName.data(),
                                     SECRET_SCHEMA_NONE,
                                     {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};

void deleteKeyringItems(const std::string& service)
{
    while (secret_password_clear_sync(&passwordSchema, nullptr, nullptr, "service", service.c_str(), nullptr)) {
    }
}

// `intoKeyring`: the session's keyring; otherwise an in-memory vault, which leaves what
// the browser itself spends (parsing, the library, the list, the progress).
void importThreeThousandPasswords(benchmark::State& state, bool intoKeyring)
{
    scratchHome();
    if (!initializeGtk()) {
        state.SkipWithError("no display");
        return;
    }
    const std::string service = "app.tavrin.browser.passwords.bench-" + std::to_string(::getpid());
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto harness = std::make_unique<WindowHarness>(WindowHarnessOptions{
            .customize = [&](BrowserViewModel::Parameters& parameters) {
                if (intoKeyring) {
                    parameters.passwordVault =
                        std::make_shared<KeychainPasswordVault>(service, parameters.deviceAuthenticator);
                }
            }});
        Gtk::Window window;
        chromeStyle::applyTheme(window, (*harness)->activeTheme());
        window.set_default_size(380, 900);
        BrowserPanelView view(BrowserPanel::passwords, harness->model, true);
        window.set_child(view);
        presentAndWait(window);
        const std::string csv = csvOf(importedRows, run++);
        std::optional<PasswordCSVImportResult> result;
        state.ResumeTiming();

        (*harness)->importPasswords(csv, [&](Result<PasswordCSVImportResult> answer) {
            result = answer.hasValue() ? answer.value() : PasswordCSVImportResult{};
        });
        const bool finished = MainQueue::runUntil([&] { return result.has_value(); }, 1800);
        // The list is on screen once the main loop has drawn it.
        MainQueue::runUntil([] { return false; }, 0.0);

        state.PauseTiming();
        const bool failed = !finished || result->importedCount != importedRows;
        if (failed) {
            state.SkipWithError(("imported " + std::to_string(result ? result->importedCount : -1) +
                                 ": " + (*harness)->statusMessage())
                                    .c_str());
            // Stores still on their way answer into the harness: let them land first.
            MainQueue::runUntil([&] { return result.has_value(); }, 60);
        }
        window.unset_child();
        window.destroy();
        harness.reset();
        if (intoKeyring) {
            deleteKeyringItems(service);
        }
        if (failed) {
            break;
        }
        state.ResumeTiming();
    }
}

void BM_ImportThreeThousandPasswordsIntoTheKeyring(benchmark::State& state)
{
    importThreeThousandPasswords(state, true);
}
BENCHMARK(BM_ImportThreeThousandPasswordsIntoTheKeyring)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_ImportThreeThousandPasswordsIntoMemory(benchmark::State& state)
{
    importThreeThousandPasswords(state, false);
}
BENCHMARK(BM_ImportThreeThousandPasswordsIntoMemory)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The yardstick: the same rows stored straight through libsecret, one after the other,
// with nothing of Tavrin around them. What the keyring service itself costs per item
// (GNOME Keyring writes its whole file for each one) bounds any import into it.
void BM_BareKeyringStoreOfTheSameRows(benchmark::State& state)
{
    scratchHome();
    const std::string service = "app.tavrin.browser.passwords.bare-" + std::to_string(::getpid());
    for (auto _ : state) {
        std::string failure;
        for (int row = 0; row < importedRows && failure.empty(); ++row) {
            const std::string n = std::to_string(row);
            const std::string account = "https://login" + n + ".test|user" + n;
            const std::string secret = "secret-" + n;
            GError* error = nullptr;
            if (!secret_password_store_sync(&passwordSchema, SECRET_COLLECTION_DEFAULT, "bench", secret.c_str(),
                                            nullptr, &error, "service", service.c_str(), "account",
                                            account.c_str(), nullptr)) {
                failure = error ? error->message : "the keyring did not store the item";
                g_clear_error(&error);
            }
        }
        state.PauseTiming();
        deleteKeyringItems(service);
        if (!failure.empty()) {
            // No timing call may follow a skip.
            state.SkipWithError(failure.c_str());
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareKeyringStoreOfTheSameRows)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
