// From the first showing of the terminal panel to the first output of its shell. The
// shell is a script that prints one line, so the figure is the panel, the session and
// the pseudo-terminal, not a login shell's start-up files. Needs a display:
//   scripts/run-bench build/bench/WindowTerminalPanelBenchmarks --benchmark_repetitions=10

#include "Interface/Terminal/BrowserTerminalPanel.hpp"
#include "Interface/Terminal/TerminalPTYSession.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/WindowHarness.hpp"
#include "TestSupport/WindowTestSupport.hpp"

#include <benchmark/benchmark.h>
#include <gtkmm.h>
#include <vte/vte.h>

#include <fstream>
#include <sys/stat.h>

namespace tavrin {
namespace {

// Rows count from the start of the terminal's buffer, not from the visible top, so the range from
// 0,0 holds the shell's first line while the output fits on one screen.
std::string screenText(VteTerminal* terminal)
{
    char* text = vte_terminal_get_text_range(terminal, 0, 0, vte_terminal_get_row_count(terminal),
                                             vte_terminal_get_column_count(terminal), nullptr,
                                             nullptr, nullptr);
    // VTE hands over an allocated string that is copied here and then freed; a null becomes empty
    // text, so a search in it finds nothing.
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

void BM_TerminalPanelFirstShowToFirstOutput(benchmark::State& state)
{
    if (!testing::initializeGtk()) {
        state.SkipWithError("no display");
        return;
    }
    testing::TemporaryDirectory folder;
    const auto script = folder.path() / "one-line-shell";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is made executable and run. The sleep keeps the process alive after its line, and exec
    // keeps its process id.
    std::ofstream(script) << "#!/bin/sh\necho tavrin-bench-ready\nexec sleep 30\n";
    ::chmod(script.c_str(), 0755);
    ::setenv("SHELL", script.c_str(), 1);
    ::setenv("HOME", folder.path().c_str(), 1);

    for (auto _ : state) {
        state.PauseTiming();
        auto registry = std::make_shared<TerminalPTYRegistry>(
            [](const std::string& id, const std::string& title, const URL& cwdURL,
               const std::map<std::string, std::string>& environment)
                -> std::shared_ptr<TerminalSessionHandle> {
                return TerminalPTYSession::create(id, title, cwdURL, environment);
            });
        testing::WindowHarnessOptions options;
        // The model and the panel below are given the same registry, which the teardown also uses
        // to end the sessions by tab id.
        options.customize = [&](BrowserViewModel::Parameters& parameters) {
            parameters.terminalSessions = registry;
        };
        testing::WindowHarness harness(std::move(options));
        Gtk::Window window;
        window.set_default_size(720, 480);
        state.ResumeTiming();

        BrowserTerminalPanel panel(harness.model, registry);
        window.set_child(panel);
        window.present();
        const auto shown = std::chrono::steady_clock::now();
        // Set once, at the first poll that sees a positive process id, so it includes the wait for
        // that poll; it stays empty if no shell started, and the counter then reads -1.
        std::optional<double> spawned;
        const bool ready = MainQueue::runUntil(
            [&] {
                if (!spawned && panel.activeSession() && panel.activeSession()->childPID() > 0) {
                    spawned = std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now() - shown)
                                  .count();
                }
                // The session and its terminal may not exist yet on early polls, so both are
                // tested before the screen is read.
                auto session = panel.activeSession();
                return session && session->terminalView().terminal() &&
                       screenText(session->terminalView().terminal()).find("tavrin-bench-ready") !=
                           std::string::npos;
            },
            10);

        state.PauseTiming();
        // How much of it the shell's start took (the rest is drawing its output).
        state.counters["spawned_ms"] = spawned.value_or(-1);
        if (!ready) {
            state.SkipWithError("the shell printed nothing");
        }
        // The panel is declared after the window and so is destroyed first; it is detached while
        // both still exist.
        window.unset_child();
        for (const auto& tab : harness->terminalTabs()) {
            registry->terminate(tab.id);
        }
        window.destroy();
        state.ResumeTiming();
    }
}
// The wait is mostly for another process, which this thread's CPU time would miss, hence real
// time. One iteration per repetition gives each figure a new folder and script.
BENCHMARK(BM_TerminalPanelFirstShowToFirstOutput)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(10)
    ->UseRealTime();

} // namespace
} // namespace tavrin
