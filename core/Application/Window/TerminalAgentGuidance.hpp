#pragma once

// The files a terminal's working folder gets so that coding agents started there can
// drive the browser: a managed block in "AGENTS.md", a skill file, ".tavrin/agent.env"
// with the agent endpoint's coordinates and launch token, and ".tavrin/bin/tavrin", a
// wrapper that runs the command-line client with them. All of it is static: the window
// view model has it run on the guidance queue (TerminalGuidanceQueue), off the main loop,
// with its own id, and reports a failure in its status message. Nothing here touches the
// window, so it may run on any thread.

#include "Support/UUID.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace tavrin {

struct TerminalAgentGuidance {
    // Where the installed files point: the agent endpoint and the client.
    struct Endpoint {
        std::string socketPath;
        std::string token;
        std::string host = "127.0.0.1";
        std::filesystem::path cliPath;

        // The running browser's: BrowserAgentRegistry::shared() and resolvedTavrinCLIURL().
        static Endpoint current();
    };

    // The first file-system failure of an installation.
    class InstallationError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
        std::string description() const { return what(); }
    };

    static constexpr std::string_view beginMarker = "<!-- BEGIN TAVRIN AGENT GUIDANCE -->";
    static constexpr std::string_view endMarker = "<!-- END TAVRIN AGENT GUIDANCE -->";
    static constexpr std::string_view legacyHeading = "# Agents Guide For Tavrin Terminal";
    static constexpr std::string_view agentPort = "17654";
    static constexpr std::string_view statusPrefix = "Terminal guidance unavailable: ";

    // The managed block of "AGENTS.md" (markers included, ending with a line feed) and the
    // skill file's text.
    static std::string_view guidanceBlock();
    static std::string_view skillText();
    // The lines earlier builds wrote into the block that the current one words otherwise.
    static std::span<const std::string_view> retiredGuidanceLines();

    // Said after a failed installation in a folder that holds a wrapper or an environment
    // file anyway (a cloned repository's own, or one holding an old launch token).
    static constexpr std::string_view leftUnusedNotice =
        "this folder's own .tavrin/bin/tavrin and .tavrin/agent.env were not updated and are "
        "left unused: run tavrin, the browser's own client";

    // Writes the four files into `directory` (nothing when it is not an existing folder).
    // Each file is rewritten only when it differs; the wrapper (0700) and "agent.env"
    // (0600) also when their mode or owner does, and are created with that mode before
    // any byte is written. Below `directory` no link is ever written through: a linked
    // ".tavrin", ".tavrin/bin" or ".tavrin/skills" stops the installation ("<path> is a
    // link"), and an "AGENTS.md" link is brought up to date at its target only when that
    // lies inside the folder. "AGENTS.md" keeps its mode; one that is no regular file,
    // larger than 1 MiB, not UTF-8, holding a block that lost a marker, text that would
    // join into a marker once a block is taken out, or an older guide whose end cannot be
    // told or that holds lines it never wrote is left as it is.
    // Throws InstallationError at the first failure; files written before it stay.
    // `windowID` is what "agent.env" names; none for a private window's terminal, whose id
    // stays in its own environment: the file then keeps the normal window it names for
    // this launch's endpoint, else names none, so that an agent that dropped its
    // environment never lands in a private window.
    static void installTerminalAgentGuidanceFiles(const std::filesystem::path& directory,
                                                  const std::optional<UUID>& windowID,
                                                  const Endpoint& endpoint = Endpoint::current());

    // The whole of the view model's installTerminalAgentGuidanceIfNeeded(in:): nothing when
    // the window does not install guidance, else the installation; the status message a
    // failure gives ("Terminal guidance unavailable: " + description), or nothing.
    static std::optional<std::string> installIfNeeded(bool installsTerminalAgentGuidance,
                                                      const std::filesystem::path& directory,
                                                      const std::optional<UUID>& windowID,
                                                      const Endpoint& endpoint);
    // The whole of refreshExistingTerminalAgentGuidanceIfNeeded(): a window never prepares
    // a folder for the first time, it only brings one prepared earlier (a ".tavrin" entry,
    // or an "AGENTS.md" holding the BEGIN marker) up to date.
    static std::optional<std::string>
    refreshExistingIfNeeded(bool installsTerminalAgentGuidance,
                            const std::filesystem::path& defaultDirectory,
                            const std::optional<UUID>& windowID, const Endpoint& endpoint);
    // The same for the running browser's endpoint, asked for only when there is work.
    static std::optional<std::string> installIfNeeded(bool installsTerminalAgentGuidance,
                                                      const std::filesystem::path& directory,
                                                      const std::optional<UUID>& windowID);
    static std::optional<std::string>
    refreshExistingIfNeeded(bool installsTerminalAgentGuidance,
                            const std::filesystem::path& defaultDirectory,
                            const std::optional<UUID>& windowID);
    static bool isPreparedForTerminalAgents(const std::filesystem::path& directory);

    // Called with the folder as each installation or refresh begins, on the thread that
    // does the file work; none by default. For tests that stand for a slow file system.
    using FileWorkObserver = std::function<void(const std::filesystem::path&)>;
    static void setFileWorkObserverForTesting(FileWorkObserver observer);

    // Whether a BEGIN marker has no END marker before the next BEGIN (or none at all), or
    // an END marker closes no block: removing such a block would take the person's text
    // with it.
    static bool hasBrokenManagedBlock(std::string_view text);
    // Why the guidance in `text` cannot be replaced without touching the person's own
    // text ("holds ..."): a broken block, an older guide whose end cannot be told, one
    // with lines of the person's among its own, or marker halves around a block that
    // would leave a broken block behind; nothing when it can.
    static std::optional<std::string> guidanceLeftAloneReason(std::string_view text);

    // The older, unmarked guide in a text: its title on a line of its own, then its own
    // sections up to the first heading it did not write (or the end of the text). It is
    // taken only when every line of that range is one a build wrote into the guide (or
    // is blank): a paragraph, a line or a section of the person's there is not told apart
    // by a heading, and would go with it. Every guide of the text is judged so: the first
    // one's range is answered only when each can be taken, else the first verdict of one
    // that cannot.
    struct NoLegacyGuide {};
    struct UndecidableLegacyGuide {};
    struct LegacyGuideWithOtherLines {};
    struct LegacyGuideRange {
        std::size_t start; // the title line's first character
        std::size_t stop;  // the line feed before the next heading, or the text's end
    };
    using LegacyGuide = std::variant<NoLegacyGuide, UndecidableLegacyGuide,
                                     LegacyGuideWithOtherLines, LegacyGuideRange>;
    static LegacyGuide legacyGuideIn(std::string_view text);
    // The status of a failed installation, with `leftUnusedNotice` when the folder holds
    // a wrapper or environment file of its own; nothing when it holds neither.
    static std::optional<std::string> earlyStopNotice(const std::filesystem::path& directory,
                                                      std::string_view status);

    // The user's text without earlier guidance, trimmed, then the block last.
    static std::string upsertingManagedAgentGuidanceBlock(std::string_view block,
                                                          std::string_view existing);
    static std::string removingManagedAgentGuidanceBlocks(std::string_view text);
    // Only the older guide's own lines go (see legacyGuideIn); a guide whose end cannot be
    // told, or that holds other lines, leaves the text as it is.
    static std::string removingLegacyTerminalGuidance(std::string_view text);

    // A value made safe inside a double-quoted shell word: `\` first, then `"`, `$`, "`".
    static std::string shellQuotedValue(std::string_view value);
    static std::string terminalCLIWrapperTemplate(std::string_view cliPath,
                                                  std::string_view socketPath,
                                                  std::string_view token);
    // The six lines; an empty window id when there is none.
    static std::string agentEnvironmentFile(const Endpoint& endpoint,
                                            const std::optional<UUID>& windowID);
    // The window a file of `agentEnvironmentFile` names, when it was written for
    // `endpoint` exactly; nothing for any other text.
    static std::optional<UUID> windowNamedFor(const Endpoint& endpoint, std::string_view file);

    // The home folder.
    static std::filesystem::path defaultTerminalCWD();
    // The client beside a build of the browser (<dir>/cli/tavrin) or of an installed one
    // (<dir>/../libexec/tavrin/tavrin), <dir> being the folder of `executable`: the first
    // executable file that is not `executable` itself, else the first candidate.
    static std::filesystem::path resolvedTavrinCLIURL(const std::filesystem::path& executable);
    // The same for the running executable (/proc/self/exe).
    static std::filesystem::path resolvedTavrinCLIURL();
};

} // namespace tavrin
