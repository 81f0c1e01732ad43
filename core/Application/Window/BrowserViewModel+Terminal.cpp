// The window's terminal tabs in its right work panel, the agent files their folders get,
// and the environment their shells start with.

#include "Application/Window/BrowserViewModel.hpp"
#include "Application/Window/TerminalAgentGuidance.hpp"
#include "Application/Window/TerminalGuidanceQueue.hpp"

#include <algorithm>
#include <cstdlib>
#include <exception>

namespace tavrin {

namespace {

// Zen hides the terminal panel: a terminal about to show leaves zen first, so the shell
// that takes the keyboard is in sight.
void leaveZenToShowPanel(BrowserViewModel& model)
{
    if (model.windowState().viewMode == ViewMode::zen) {
        model.toggleZenMode();
    }
}

// The folder without "." and ".." components or a trailing separator.
std::filesystem::path standardized(const std::filesystem::path& path)
{
    std::filesystem::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

} // namespace

std::optional<BrowserTerminalTab> BrowserViewModel::activeTerminalTab() const
{
    const auto& tabs = terminalTabs();
    if (tabs.empty()) {
        return std::nullopt;
    }
    if (const auto& id = activeTerminalTabID()) {
        auto found = std::find_if(tabs.begin(), tabs.end(),
                                  [&](const BrowserTerminalTab& tab) { return tab.id == *id; });
        if (found != tabs.end()) {
            return *found;
        }
    }
    return tabs.back();
}

void BrowserViewModel::setActiveTerminalTabID(std::optional<std::string> id)
{
    ChangeBatch::Scope operation(changeBatch_);
    activeTerminalTabID.set(std::move(id));
}

BrowserTerminalTab BrowserViewModel::ensureTerminalTab()
{
    ChangeBatch::Scope operation(changeBatch_);
    const auto& tabs = terminalTabs();
    if (const auto& id = activeTerminalTabID()) {
        auto found = std::find_if(tabs.begin(), tabs.end(),
                                  [&](const BrowserTerminalTab& tab) { return tab.id == *id; });
        if (found != tabs.end()) {
            BrowserTerminalTab tab = *found;
            installTerminalAgentGuidanceIfNeeded(tab.cwdURL);
            return tab;
        }
    }
    if (!tabs.empty()) {
        BrowserTerminalTab tab = tabs.back();
        activeTerminalTabID.set(tab.id);
        installTerminalAgentGuidanceIfNeeded(tab.cwdURL);
        return tab;
    }
    return createTerminalTab();
}

BrowserTerminalTab BrowserViewModel::createTerminalTab(const std::optional<URL>& cwdURL)
{
    ChangeBatch::Scope operation(changeBatch_);
    const std::size_t count = terminalTabs().size();
    const URL directory = cwdURL ? *cwdURL : URL::fileURL(defaultTerminalCWD_);
    // The files go into the folder as the caller named it; the tab keeps the tidy form.
    installTerminalAgentGuidanceIfNeeded(directory);

    BrowserTerminalTab tab(
        "terminal-" + UUID().uuidString(),
        count == 0 ? std::string("Terminal") : "Terminal " + std::to_string(count + 1),
        URL::fileURL(standardized(directory.filePath())));
    terminalTabs.modify([&](std::vector<BrowserTerminalTab>& tabs) { tabs.push_back(tab); });
    leaveZenToShowPanel(*this);
    activeTerminalTabID.set(tab.id);
    activeRightPanel.set(BrowserPanel::terminal);
    windowState.modify([](BrowserWindowState& state) { state.isRightPanelCollapsed = false; });
    persistSession();
    return tab;
}

void BrowserViewModel::focusTerminalTab(const std::string& id)
{
    const auto& tabs = terminalTabs();
    auto found = std::find_if(tabs.begin(), tabs.end(),
                              [&](const BrowserTerminalTab& tab) { return tab.id == id; });
    if (found == tabs.end()) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    const URL directory = found->cwdURL;
    leaveZenToShowPanel(*this);
    activeTerminalTabID.set(id);
    activeRightPanel.set(BrowserPanel::terminal);
    windowState.modify([](BrowserWindowState& state) { state.isRightPanelCollapsed = false; });
    installTerminalAgentGuidanceIfNeeded(directory);
}

void BrowserViewModel::closeTerminalTab(const std::string& id)
{
    ChangeBatch::Scope operation(changeBatch_);
    // A session can outlive its tab (a panel rebuilt under an old id): end it regardless.
    if (terminalSessions_) {
        terminalSessions_->terminate(id);
    }
    const bool wasActive = activeTerminalTabID() == id;
    terminalTabs.modify([&](std::vector<BrowserTerminalTab>& tabs) {
        std::erase_if(tabs, [&](const BrowserTerminalTab& tab) { return tab.id == id; });
    });
    if (terminalTabs().empty()) {
        activeTerminalTabID.set(std::nullopt);
        closeTerminalPanel();
    } else if (wasActive) {
        activeTerminalTabID.set(terminalTabs().back().id);
    }
    persistSession();
}

void BrowserViewModel::closeTerminalPanel()
{
    ChangeBatch::Scope operation(changeBatch_);
    windowState.modify([](BrowserWindowState& state) { state.isRightPanelCollapsed = true; });
    activeRightPanel.set(std::nullopt);
    statusMessage.set("Terminal hidden");
    persistSession();
}

void BrowserViewModel::closeActiveTerminalTab()
{
    auto active = activeTerminalTab();
    if (!active) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    closeTerminalTab(active->id);
    if (terminalTabs().empty()) {
        closeTerminalPanel();
    }
}

void BrowserViewModel::focusAdjacentTerminalTab(int direction)
{
    ChangeBatch::Scope operation(changeBatch_);
    const auto& tabs = terminalTabs();
    if (tabs.empty()) {
        createTerminalTab();
        return;
    }
    const auto count = static_cast<std::ptrdiff_t>(tabs.size());
    std::ptrdiff_t index = 0;
    if (const auto& id = activeTerminalTabID()) {
        auto found = std::find_if(tabs.begin(), tabs.end(),
                                  [&](const BrowserTerminalTab& tab) { return tab.id == *id; });
        if (found != tabs.end()) {
            index = found - tabs.begin();
        }
    }
    const std::ptrdiff_t target = ((index + direction) % count + count) % count;
    focusTerminalTab(tabs[static_cast<std::size_t>(target)].id);
}

std::map<std::string, std::string>
BrowserViewModel::terminalEnvironment(const BrowserTerminalTab& terminal) const
{
    const std::filesystem::path cwd = terminal.cwdURL.filePath();
    const std::filesystem::path cli =
        tavrinCLIPath_.empty() ? TerminalAgentGuidance::resolvedTavrinCLIURL() : tavrinCLIPath_;
    const std::optional<Tab> focused = focusedTab();
    const char* inherited = std::getenv("PATH");
    // Only the client's own folder joins the search path: a folder the terminal opens in
    // may be a checkout whose ".tavrin/bin" ships programs named like everyday commands,
    // and agents reach the installed wrapper by its path, "./.tavrin/bin/tavrin".
    const std::string path =
        cli.parent_path().string() + ":" +
        (inherited ? std::string(inherited) : std::string("/usr/bin:/bin:/usr/sbin:/sbin"));
    std::map<std::string, std::string> environment{
        {"TAVRIN_AGENT_SOCKET", agentEndpoint_ ? agentEndpoint_->socketPath() : std::string()},
        {"TAVRIN_AGENT_TOKEN", agentEndpoint_ ? agentEndpoint_->token() : std::string()},
        {"TAVRIN_AGENT_HOST",
         agentEndpoint_ ? agentEndpoint_->tcpHost() : std::string("127.0.0.1")},
        {"TAVRIN_AGENT_PORT", std::string(TerminalAgentGuidance::agentPort)},
        {"TAVRIN_WINDOW_ID", id().uuidString()},
        {"TAVRIN_ACTIVE_TAB_ID", focused ? focused->id.uuidString() : std::string()},
        {"TAVRIN_TERMINAL_ID", terminal.id},
        {"TAVRIN_CLI_PATH", cli.string()},
        {"TAVRIN_ATTACHMENTS_DIR", (cwd / ".tavrin" / "attachments").string()},
        {"PATH", path},
    };
    if (windowState().isPrivate) {
        // What is typed in a private window is forgotten with it, as its pages are: no
        // shell keeps a history file (the start-up files set HISTFILE again after the
        // person's own files; fish reads fish_private_mode).
        environment["TAVRIN_PRIVATE_WINDOW"] = "1";
        environment["HISTFILE"] = "/dev/null";
        environment["fish_private_mode"] = "1";
    }
    return environment;
}

namespace {

std::optional<TerminalAgentGuidance::Endpoint>
guidanceEndpoint(const std::shared_ptr<AgentEndpoint>& agentEndpoint,
                 const std::filesystem::path& cliPath)
{
    if (!agentEndpoint) {
        return std::nullopt;
    }
    return TerminalAgentGuidance::Endpoint{
        .socketPath = agentEndpoint->socketPath(),
        .token = agentEndpoint->token(),
        .host = agentEndpoint->tcpHost(),
        .cliPath = cliPath.empty() ? TerminalAgentGuidance::resolvedTavrinCLIURL() : cliPath,
    };
}

// Asked on the main thread: the job on the queue gets a copy.
TerminalAgentGuidance::Endpoint
guidanceEndpointOrCurrent(const std::shared_ptr<AgentEndpoint>& agentEndpoint,
                          const std::filesystem::path& cliPath)
{
    if (auto endpoint = guidanceEndpoint(agentEndpoint, cliPath)) {
        return *endpoint;
    }
    return TerminalAgentGuidance::Endpoint::current();
}

// The window the folder's shared "agent.env" names. A private window's id stays in its
// terminal's own environment: any process that reads the shared file (a nested agent
// that dropped its environment) must never land in that window.
std::optional<UUID> sharedFileWindow(const BrowserViewModel& model)
{
    if (model.windowState().isPrivate) {
        return std::nullopt;
    }
    return model.id();
}

} // namespace

void BrowserViewModel::prepareTerminalFolder(
    const std::string& folder, std::function<std::optional<std::string>()> job,
    std::function<void(BrowserViewModel&, std::optional<std::string>)> finished)
{
    ChangeBatch::Scope operation(changeBatch_);
    terminalFoldersBeingPrepared.modify(
        [&](std::map<std::string, int>& folders) { ++folders[folder]; });
    // The job holds copies of what it writes, nothing of the window; the answer finds the
    // window only while it is still there.
    std::weak_ptr<BrowserViewModel> weakSelf = weak_from_this();
    // Any other failure of the file work is said as an installation's is.
    auto guarded = [job = std::move(job)]() -> std::optional<std::string> {
        try {
            return job();
        } catch (const std::exception& error) {
            return std::string(TerminalAgentGuidance::statusPrefix) + error.what();
        }
    };
    terminalGuidanceQueue_->enqueue(
        std::move(guarded), [weakSelf, folder, finished = std::move(finished)](
                                std::optional<std::string> answer) {
            const auto self = weakSelf.lock();
            if (!self) {
                return;
            }
            ChangeBatch::Scope answered(self->changeBatch_);
            self->terminalFoldersBeingPrepared.modify([&](std::map<std::string, int>& folders) {
                const auto found = folders.find(folder);
                if (found != folders.end() && --found->second <= 0) {
                    folders.erase(found);
                }
            });
            finished(*self, std::move(answer));
        });
}

bool BrowserViewModel::installTerminalAgentGuidanceIfNeeded(const URL& directory)
{
    if (!installsTerminalAgentGuidance_) {
        return false;
    }
    ChangeBatch::Scope operation(changeBatch_);
    const auto endpoint = guidanceEndpointOrCurrent(agentEndpoint_, tavrinCLIPath_);
    const std::string folder = standardized(directory.filePath()).string();
    prepareTerminalFolder(
        folder,
        [given = directory.filePath(), window = sharedFileWindow(*this), endpoint] {
            return TerminalAgentGuidance::installIfNeeded(true, given, window, endpoint);
        },
        [folder](BrowserViewModel& self, std::optional<std::string> message) {
            if (!message) {
                self.terminalGuidanceFailures_.erase(folder);
                return;
            }
            self.terminalGuidanceFailures_[folder] = *message;
            self.statusMessage.set(*message);
        });
    return true;
}

bool BrowserViewModel::isPreparingTerminalFolder(const BrowserTerminalTab& terminal) const
{
    return terminalFoldersBeingPrepared().contains(
        standardized(terminal.cwdURL.filePath()).string());
}

std::optional<std::string>
BrowserViewModel::terminalStartNotice(const BrowserTerminalTab& terminal) const
{
    const auto found =
        terminalGuidanceFailures_.find(standardized(terminal.cwdURL.filePath()).string());
    if (found == terminalGuidanceFailures_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void BrowserViewModel::reportTerminalStartFailure(const std::string& message)
{
    ChangeBatch::Scope operation(changeBatch_);
    statusMessage.set(message);
}

void BrowserViewModel::refreshExistingTerminalAgentGuidanceIfNeeded()
{
    if (!installsTerminalAgentGuidance_) {
        return;
    }
    ChangeBatch::Scope operation(changeBatch_);
    const auto endpoint = guidanceEndpointOrCurrent(agentEndpoint_, tavrinCLIPath_);
    prepareTerminalFolder(
        standardized(defaultTerminalCWD_).string(),
        [folder = defaultTerminalCWD_, window = sharedFileWindow(*this), endpoint] {
            return TerminalAgentGuidance::refreshExistingIfNeeded(true, folder, window, endpoint);
        },
        [](BrowserViewModel& self, std::optional<std::string> message) {
            if (message) {
                self.statusMessage.set(*message);
            }
        });
}

} // namespace tavrin
