/*
 * Checks that preparing a folder for terminal agents writes a guide into AGENTS.md, a skill text,
 * an environment file and a wrapper script, without losing the person's own text. Some tests call
 * the text functions that insert, remove or judge the marked block; others install into temporary
 * folders and read the files back. AGENTS.md is handled first, so a refusal there leaves .tavrin
 * alone, while a later failure keeps the guide already written. The outcome is an optional status,
 * where nullopt means done or nothing to do. Repeated runs must settle on the same bytes.
 */
#include "Application/Window/TerminalAgentGuidance.hpp"

#include "TestSupport/TestSupport.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>
#include <string>
#include <vector>

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing::fileMode;
using testing::readFile;
using testing::runProcess;
using testing::TemporaryDirectory;
using testing::writeFile;

// Copies as std::string, so the tests can join them with + into sample files.
const std::string block(TerminalAgentGuidance::guidanceBlock());
const std::string begin(TerminalAgentGuidance::beginMarker);
const std::string end(TerminalAgentGuidance::endMarker);
const std::string legacy(TerminalAgentGuidance::legacyHeading);

// The whole line of the current guide that starts with `start`.
std::string guideLine(std::string_view start)
{
    // The line feed in front ties the match to the start of a line. The block's very first line
    // has none before it and cannot be found this way.
    const auto at = block.find("\n" + std::string(start));
    EXPECT_NE(at, std::string::npos) << start;
    // Leaves out the line feeds on both sides. In "a\n- Read x\nb" the match is at 1 and the next
    // line feed at 10, so 10 - 1 - 1 = 8 characters are taken: "- Read x".
    return block.substr(at + 1, block.find('\n', at + 1) - at - 1);
}

TerminalAgentGuidance::Endpoint plainEndpoint(const fs::path& cli = "/opt/tavrin/cli/tavrin")
{
    // Fixed values, so two installations with the same window write the same environment file. The
    // port is not given here, yet it appears in that file.
    return {"/run/Tavrin/agent.sock", "7F2C3A9E-1B4D-4E8F-9A0B-C1D2E3F4A5B6", "127.0.0.1", cli};
}

ino_t inode(const fs::path& path)
{
    // A file that is replaced by a new one gets another inode number, so an equal number shows the
    // file was left in place. The zeroed struct makes a missing file read as 0.
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

// The umask for one scope, then the one before.
class Umask {
public:
    // umask() sets the new mask and returns the old one, which is kept for the destructor. The
    // mask belongs to the whole process, so leaving it changed would alter the files of later
    // tests.
    explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
    ~Umask() { ::umask(previous_); }

private:
    mode_t previous_;
};

TEST(TerminalAgentGuidanceTests, TheBlockAndSkillCarryTheirMarkersHeadingsAndFrontMatter)
{
    // The order matters to the tests that cut the block apart: marker, blank line, heading, and at
    // the other end a blank line, the END marker and one line feed.
    EXPECT_TRUE(block.starts_with(begin + "\n\n" + legacy + "\n"));
    EXPECT_TRUE(block.ends_with("\n\n" + end + "\n"));
    // Inside the block only level-two headings follow the first, so a block whose END
    // marker was lost is cleaned up whole by the legacy rule.
    EXPECT_EQ(block.find("\n# "), block.find(legacy) - 1);
    for (const char* section : {"## First Steps", "## Useful Commands", "## Environment",
                                "## Safety", "TAVRIN_ATTACHMENTS_DIR", "make test"}) {
        EXPECT_NE(block.find(section), std::string::npos) << section;
    }
    // Only the client's folder is on the terminal's search path, never a folder's own
    // ".tavrin/bin", and the text says so.
    EXPECT_EQ(block.find("`.tavrin/bin` and"), std::string::npos);
    EXPECT_NE(block.find("`.tavrin/bin/tavrin` is not on `PATH`"), std::string::npos);
    const std::string skill(TerminalAgentGuidance::skillText());
    // The front matter has to be the first thing in the text, with nothing before its opening
    // dashes.
    EXPECT_TRUE(skill.starts_with("---\nname: tavrin-browser-agent\ndescription: Use the Tavrin "
                                  "CLI from the integrated terminal"));
    EXPECT_NE(skill.find("\n---\n\n# Tavrin Browser Agent\n"), std::string::npos);
    EXPECT_TRUE(skill.ends_with("\n"));
}

TEST(TerminalAgentGuidanceTests, UpsertingKeepsTheUsersTextAndOneFreshBlock)
{
    // Ends right after the END marker without a line feed, so each case states for itself what
    // follows the block.
    const std::string oldBlock = begin + "\n\n" + legacy + "\n\nold advice\n\n" + end;
    // Real lines of the current guide. An unmarked older guide is removed only when its lines are
    // known as the guide's own, so invented text would not do in these cases.
    const std::string intro = guideLine("This workspace is used");
    const std::string rule = guideLine("- Request large HTML");
    const std::string readSkill = guideLine("- Read `.tavrin/skills");
    // A bullet an earlier build wrote, which the current guide words differently.
    const std::string earlierBullet =
        "- The local wrapper's folder `.tavrin/bin` and the command-line client's own folder come\n"
        "  first in `PATH`, so a plain `tavrin` reaches the browser even for nested coding agents\n"
        "  that drop custom environment variables.\n";
    struct Case {
        const char* name;
        std::string existing;
        std::string expected;
    };
    // The fresh block goes where the first old one stood; without one it goes to the end after a
    // blank line. The block brings its own last line feed, so of the two after an old block one is
    // left: "\n\nTheirs" becomes block and "\nTheirs". A second old block goes along with its line
    // ending, which turns "\nA\n" between two blocks into "A\n".
    const std::vector<Case> cases{
        {"empty file", "", block},
        {"notes and three line feeds", "Notes\n\n\n", "Notes\n\n\n" + block},
        // An earlier block stays where it is, between the person's texts.
        {"an old block between user texts", "Mine\n\n" + oldBlock + "\n\nTheirs\n",
         "Mine\n\n" + block + "\nTheirs\n"},
        {"two blocks", oldBlock + "\nA\n" + oldBlock + "\n", block + "A\n"},
        {"BEGIN without END, then the legacy section up to the next heading",
         "Top\n" + begin + " tail\n\n" + legacy + "\n" + intro + "\n## Safety\n" + rule +
             "\n# Next\nkept\n",
         "Top\n\n\n\n# Next\nkept\n\n" + block},
        {"the legacy section stops at the first heading it did not write",
         "Top\n\n" + legacy + "\n" + intro + "\n## First Steps\n" + readSkill +
             "\n## Kept out too\nmore\n",
         "Top\n\n" + block + "\n## Kept out too\nmore\n"},
        {"END alone stays", "Keep " + end + "\nthis", "Keep " + end + "\nthis\n\n" + block},
        {"legacy section only", legacy + "\n\n" + intro + "\n## Safety\n" + rule + "\n", block},
        {"an earlier build's wording of the guide",
         legacy + "\n\n## First Steps\n\n" + readSkill + "\n" + earlierBullet + "\n## Mine\nm",
         block + "\n## Mine\nm"},
        {"the old guide's code block",
         legacy + "\n## Useful Commands\n```bash\n./.tavrin/bin/tavrin tabs list --json\n```\n"
                  "## Mine\nm",
         block + "\n## Mine\nm"},
        {"a heading of the person's inside the old guide's code block leaves the text",
         legacy + "\n## Useful Commands\n```bash\n# list the tabs\ntavrin tabs list\n```\n## Mine\nm",
         legacy + "\n## Useful Commands\n```bash\n# list the tabs\ntavrin tabs list\n```\n## Mine\nm" +
             "\n\n" + block},
        {"legacy heading mid-line is the person's own line",
         "Intro\nSee " + legacy + " here\nbody\n# Other\nrest",
         "Intro\nSee " + legacy + " here\nbody\n# Other\nrest\n\n" + block},
        {"an old guide's end that cannot be told leaves the text",
         "Mine\n" + legacy + "\n## Safety\n- old\n## Safety\n- mine\n",
         "Mine\n" + legacy + "\n## Safety\n- old\n## Safety\n- mine\n\n" + block},
        {"only the current block", block, block},
    };
    for (const Case& testCase : cases) {
        // The text function alone, without files; the byte cases further down go through an
        // installation too.
        EXPECT_EQ(
            TerminalAgentGuidance::upsertingManagedAgentGuidanceBlock(block, testCase.existing),
            testCase.expected)
            << testCase.name;
    }
    // Every byte outside the guide stays: indents, tabs, a byte-order mark, CRLF line
    // endings (which the added block takes on too), text after a block in the middle. A
    // second installation changes nothing, and the file holds one guide.
    const auto crlf = [](std::string text) {
        // Expects text with bare line feeds. Text that already has CRLF would end up with two
        // carriage returns per line.
        std::string converted;
        for (const char c : text) {
            converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
        }
        return converted;
    };
    const std::string blockLine = block.substr(0, block.size() - 1); // without its line feed
    // The three bytes of a UTF-8 byte-order mark. They must stay at the very front, so a heading
    // right after them still has to count as the start of a line.
    const std::string mark = "\xEF\xBB\xBF";
    // What is added depends on how the text ends: "Notes\n" needs one more line feed for a blank
    // line, while "\tstep two" without an ending needs two. In a CRLF file each of these is
    // "\r\n".
    const std::vector<Case> bytes{
        {"an indented command", "    $ make test\n", "    $ make test\n\n" + block},
        {"tabs and no last line feed", "\tstep one\n\tstep two", "\tstep one\n\tstep two\n\n" + block},
        {"trailing spaces", "Notes  \n  ", "Notes  \n  \n\n" + block},
        {"a CRLF file", "Notes\r\nmore\r\n", "Notes\r\nmore\r\n\r\n" + crlf(block)},
        {"a CRLF file without its last line ending", "Notes\r\nmore",
         "Notes\r\nmore\r\n\r\n" + crlf(block)},
        {"a CRLF file with an old block in the middle",
         "A\r\n\r\n" + crlf(oldBlock) + "\r\n\r\n  B\r\n",
         "A\r\n\r\n" + crlf(blockLine) + "\r\n\r\n  B\r\n"},
        {"a byte-order mark before the older guide",
         mark + legacy + "\n\n" + intro + "\n## Safety\n" + rule + "\n", mark + block},
        {"a byte-order mark before notes", mark + "Notes\n", mark + "Notes\n\n" + block},
        {"a byte-order mark before the current block", mark + block, mark + block},
        {"an old block in the middle, indented text around it",
         "  intro\n\n" + oldBlock + "\n\n\tafter  \n",
         "  intro\n\n" + blockLine + "\n\n\tafter  \n"},
    };
    for (const Case& testCase : bytes) {
        const std::string once =
            TerminalAgentGuidance::upsertingManagedAgentGuidanceBlock(block, testCase.existing);
        EXPECT_EQ(once, testCase.expected) << testCase.name;
        // Feeding the result back in must change nothing, or the file would grow or shift at every
        // launch.
        EXPECT_EQ(TerminalAgentGuidance::upsertingManagedAgentGuidanceBlock(block, once), once)
            << testCase.name << ": a second run";
        // The installation writes the same bytes.
        const TemporaryDirectory folder;
        writeFile(folder / "AGENTS.md", testCase.existing);
        TerminalAgentGuidance::installTerminalAgentGuidanceFiles(folder.path(), UUID(),
                                                                 plainEndpoint());
        const std::string written = readFile(folder / "AGENTS.md");
        EXPECT_EQ(written, testCase.expected) << testCase.name << ": installed";
        // The title stands once in the block, so counting titles counts guides; none of these
        // texts mentions the title elsewhere.
        std::size_t guides = 0;
        for (auto at = written.find(legacy); at != std::string::npos;
             at = written.find(legacy, at + 1)) {
            ++guides;
        }
        EXPECT_EQ(guides, 1u) << testCase.name;
    }

    // Untrimmed when there is nothing to remove; only the first legacy section goes.
    EXPECT_EQ(TerminalAgentGuidance::removingLegacyTerminalGuidance("  x \n"), "  x \n");
    // The first guide goes together with the line feed before "# B", so the result starts with
    // that heading. The second guide is left although its lines are the guide's own.
    EXPECT_EQ(TerminalAgentGuidance::removingLegacyTerminalGuidance(legacy + "\n" + intro +
                                                                    "\n# B\n" + legacy + "\n" + intro),
              "# B\n" + legacy + "\n" + intro);
    // A later guide that holds a line of the person's leaves the whole text.
    EXPECT_EQ(TerminalAgentGuidance::removingLegacyTerminalGuidance(legacy + "\n" + intro +
                                                                    "\n# B\n" + legacy + "\nc"),
              legacy + "\n" + intro + "\n# B\n" + legacy + "\nc");
    // Without an END marker the removal runs to the end of the marker's line, which here is the
    // end of the text.
    EXPECT_EQ(TerminalAgentGuidance::removingManagedAgentGuidanceBlocks("a" + begin), "a");
}

TEST(TerminalAgentGuidanceTests, InstallingWritesTheFourFilesAndASecondRunLeavesTheTextsAlone)
{
    const TemporaryDirectory folder;
    const UUID window;
    TerminalAgentGuidance::installTerminalAgentGuidanceFiles(folder.path(), window,
                                                             plainEndpoint());
    const fs::path skill = folder / ".tavrin/skills/tavrin-browser-agent/SKILL.md";
    EXPECT_EQ(readFile(folder / "AGENTS.md"), block);
    EXPECT_EQ(readFile(skill), TerminalAgentGuidance::skillText());
    // The whole file is compared, including the quotes around each value and the missing line feed
    // after the last one.
    EXPECT_EQ(readFile(folder / ".tavrin/agent.env"),
              "TAVRIN_AGENT_SOCKET=\"/run/Tavrin/agent.sock\"\n"
              "TAVRIN_AGENT_TOKEN=\"7F2C3A9E-1B4D-4E8F-9A0B-C1D2E3F4A5B6\"\n"
              "TAVRIN_AGENT_HOST=\"127.0.0.1\"\n"
              "TAVRIN_AGENT_PORT=\"17654\"\n"
              "TAVRIN_CLI_PATH=\"/opt/tavrin/cli/tavrin\"\n"
              "TAVRIN_WINDOW_ID=\"" +
                  window.uuidString() + "\"");
    // The wrapper carries the client path, socket and token itself, so it still has values to use
    // when agent.env is gone.
    EXPECT_EQ(readFile(folder / ".tavrin/bin/tavrin"),
              TerminalAgentGuidance::terminalCLIWrapperTemplate(
                  "/opt/tavrin/cli/tavrin", "/run/Tavrin/agent.sock",
                  "7F2C3A9E-1B4D-4E8F-9A0B-C1D2E3F4A5B6"));

    const ino_t agents = inode(folder / "AGENTS.md");
    const ino_t skillFile = inode(skill);
    const ino_t environment = inode(folder / ".tavrin/agent.env");
    // The same window id is passed again, because another id would change the last line of
    // agent.env and the file would rightly be written anew.
    TerminalAgentGuidance::installTerminalAgentGuidanceFiles(folder.path(), window,
                                                             plainEndpoint());
    // Equal bytes are not enough here: an unchanged inode shows that the file was not replaced by
    // an identical copy.
    EXPECT_EQ(inode(folder / "AGENTS.md"), agents);
    EXPECT_EQ(inode(skill), skillFile);
    EXPECT_EQ(inode(folder / ".tavrin/agent.env"), environment);

    // An edited skill, a widened environment file and a new launch token are all mended.
    writeFile(skill, "edited");
    ::chmod((folder / ".tavrin/agent.env").c_str(), 0644);
    auto relaunched = plainEndpoint();
    // A new launch has a new token, and the wrapper must carry it, since it holds the token in its
    // own text.
    relaunched.token = "0B1C2D3E-4F50-4162-8374-95A6B7C8D9EA";
    TerminalAgentGuidance::installTerminalAgentGuidanceFiles(folder.path(), window, relaunched);
    EXPECT_EQ(readFile(skill), TerminalAgentGuidance::skillText());
    // The mode was widened to 0644 above while the content stayed the same, so the mode has to be
    // mended even when there is no new text to write.
    EXPECT_EQ(fileMode(folder / ".tavrin/agent.env"), 0600u);
    EXPECT_NE(readFile(folder / ".tavrin/bin/tavrin").find(relaunched.token), std::string::npos);
}

TEST(TerminalAgentGuidanceTests, AMissingFolderOrAFileGetsNothingAndNoError)
{
    const TemporaryDirectory folder;
    writeFile(folder / "file", "x");
    // Neither a path that does not exist nor a plain file can be prepared, and both count as
    // nothing to do rather than as an error.
    for (const fs::path& directory : {folder / "missing", folder / "file"}) {
        EXPECT_EQ(TerminalAgentGuidance::installIfNeeded(true, directory, UUID(), plainEndpoint()),
                  std::nullopt);
    }
    // One entry, the file written above, so the missing folder was not created along the way.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), {}), 1);
}

TEST(TerminalAgentGuidanceTests, SpecialCharactersAreEscapedInBothFiles)
{
    // Holds the four characters that keep a meaning inside double quotes in a shell: the quote,
    // the dollar sign, the backtick and the backslash. Each gets a backslash in front, so a\"b
    // comes from a"b, while the brace stays as it is.
    const std::string tricky = R"(/tmp/a"b$c`d\e}f$)";
    EXPECT_EQ(TerminalAgentGuidance::shellQuotedValue(tricky), R"(/tmp/a\"b\$c\`d\\e}f\$)");
    const TemporaryDirectory folder;
    // The endings sock, token and cli make the three values differ, so a value written in the
    // wrong place would be noticed.
    TerminalAgentGuidance::installTerminalAgentGuidanceFiles(
        folder.path(), UUID(), {tricky + "sock", tricky + "token", "127.0.0.1", tricky + "cli"});
    const std::string environment = readFile(folder / ".tavrin/agent.env");
    const std::string wrapper = readFile(folder / ".tavrin/bin/tavrin");
    const std::string escaped = R"(/tmp/a\"b\$c\`d\\e}f\$)";
    for (const char* line :
         {"TAVRIN_AGENT_SOCKET=\"", "TAVRIN_AGENT_TOKEN=\"", "TAVRIN_CLI_PATH=\""}) {
        EXPECT_NE(environment.find(line + escaped), std::string::npos) << line;
    }
    for (const char* name : {"sock", "token", "cli"}) {
        EXPECT_NE(wrapper.find(escaped + name + "\""), std::string::npos) << name;
    }
}

TEST(TerminalAgentGuidanceTests, TheTokenFilesHaveTheirModesWhateverTheUmask)
{
    // The two ends: 000 takes no bits away and 077 takes everything from group and others. A mode
    // that merely followed the umask would differ between the two runs.
    for (const mode_t mask : {mode_t(000), mode_t(077)}) {
        const Umask umask(mask);
        const TemporaryDirectory folder;
        TerminalAgentGuidance::installTerminalAgentGuidanceFiles(folder.path(), UUID(),
                                                                 plainEndpoint());
        // Both files hold the token, so they are closed to other users; the wrapper also needs the
        // owner's execute bit to run.
        EXPECT_EQ(fileMode(folder / ".tavrin/bin/tavrin"), 0700u) << mask;
        EXPECT_EQ(fileMode(folder / ".tavrin/agent.env"), 0600u) << mask;
        // The guidance texts get what any new file gets.
        EXPECT_EQ(fileMode(folder / "AGENTS.md"), 0666u & ~mask) << mask;
    }
}

TEST(TerminalAgentGuidanceTests, AnUnreadableAgentsFileOrABlockedFolderStopsWithTheStatus)
{
    {
        const TemporaryDirectory folder;
        // A folder in the place of AGENTS.md makes the read fail, which must end the installation
        // before .tavrin is made.
        fs::create_directory(folder / "AGENTS.md");
        const auto status =
            TerminalAgentGuidance::installIfNeeded(true, folder.path(), UUID(), plainEndpoint());
        EXPECT_EQ(status, "Terminal guidance unavailable: Could not read " +
                              (folder / "AGENTS.md").string() + ": Is a directory");
        EXPECT_FALSE(fs::exists(folder / ".tavrin"));
    }
    {
        const TemporaryDirectory folder;
        // The byte e9 opens a three-byte sequence in UTF-8, and a line feed cannot continue it, so
        // the text is not valid.
        writeFile(folder / "AGENTS.md", "caf\xe9\n");
        EXPECT_EQ(
            TerminalAgentGuidance::installIfNeeded(true, folder.path(), UUID(), plainEndpoint()),
            "Terminal guidance unavailable: Could not read " + (folder / "AGENTS.md").string() +
                ": the file is not UTF-8 text");
    }
    {
        const TemporaryDirectory folder;
        // A plain file where the folder should be lets the AGENTS.md step succeed and stops the
        // one after it, which creates the skill's folder.
        writeFile(folder / ".tavrin", "a plain file");
        const auto status =
            TerminalAgentGuidance::installIfNeeded(true, folder.path(), UUID(), plainEndpoint());
        ASSERT_TRUE(status);
        // Just the start is compared, because the reason the system gives follows after it.
        EXPECT_TRUE(status->starts_with("Terminal guidance unavailable: Could not create the "
                                        "folder " +
                                        (folder / ".tavrin/skills/tavrin-browser-agent").string()))
            << *status;
        EXPECT_EQ(readFile(folder / "AGENTS.md"), block); // the step before it stays done
    }
}

TEST(TerminalAgentGuidanceTests, TheRefreshBringsOnlyAPreparedFolderUpToDate)
{
    struct Case {
        const char* name;
        bool installs;
        std::function<void(const fs::path&)> prepare;
        bool writes;
    };
    // A folder counts as prepared when .tavrin exists or AGENTS.md holds the BEGIN marker. Text of
    // the person's alone does not count, and neither does a marked file that is not valid UTF-8,
    // which is passed over without a status.
    const std::vector<Case> cases{
        {"nothing there", true, [](const fs::path&) {}, false},
        {"user text only", true, [](const fs::path& d) { writeFile(d / "AGENTS.md", "Mine"); },
         false},
        {"a .tavrin folder", true, [](const fs::path& d) { fs::create_directory(d / ".tavrin"); },
         true},
        {"a marked AGENTS.md", true,
         [](const fs::path& d) { writeFile(d / "AGENTS.md", "Mine\n" + begin + "\n" + end); },
         true},
        {"an unreadable marked AGENTS.md", true,
         [](const fs::path& d) { writeFile(d / "AGENTS.md", "\xff" + begin); }, false},
        {"prepared, but the window installs nothing", false,
         [](const fs::path& d) { fs::create_directory(d / ".tavrin"); }, false},
    };
    for (const Case& testCase : cases) {
        const TemporaryDirectory home;
        testCase.prepare(home.path());
        EXPECT_EQ(TerminalAgentGuidance::refreshExistingIfNeeded(testCase.installs, home.path(),
                                                                 UUID(), plainEndpoint()),
                  std::nullopt)
            << testCase.name;
        // The environment file stands for the whole installation here: none of the cases creates
        // it beforehand, so its presence shows that one ran.
        EXPECT_EQ(fs::exists(home / ".tavrin/agent.env"), testCase.writes) << testCase.name;
    }

    const TemporaryDirectory home;
    // Even a plain file named .tavrin makes the folder count as prepared, so the refresh starts,
    // writes AGENTS.md and then fails at the folder, and that failure is reported.
    writeFile(home / ".tavrin", "a plain file");
    writeFile(home / "AGENTS.md", "Mine");
    const auto status =
        TerminalAgentGuidance::refreshExistingIfNeeded(true, home.path(), UUID(), plainEndpoint());
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->starts_with("Terminal guidance unavailable: ")) << *status;
    EXPECT_EQ(readFile(home / "AGENTS.md"), "Mine\n\n" + block);
    // Switched off, the installation returns before it touches the folder, so the blocked .tavrin
    // that failed above gives no status now.
    EXPECT_EQ(TerminalAgentGuidance::installIfNeeded(false, home.path(), UUID(), plainEndpoint()),
              std::nullopt);

    // The forms for the running browser never ask for its endpoint when there is no work.
    const TemporaryDirectory prepared;
    fs::create_directory(prepared / ".tavrin");
    EXPECT_EQ(TerminalAgentGuidance::refreshExistingIfNeeded(false, prepared.path(), UUID()),
              std::nullopt);
    EXPECT_EQ(TerminalAgentGuidance::installIfNeeded(false, prepared.path(), UUID()),
              std::nullopt);
    EXPECT_EQ(TerminalAgentGuidance::refreshExistingIfNeeded(true, home / "missing", UUID()),
              std::nullopt);
    // Still empty, so the calls that were switched off wrote nothing into a folder that counts as
    // prepared.
    EXPECT_TRUE(fs::is_empty(prepared / ".tavrin"));
}

TEST(TerminalAgentGuidanceTests, TheWrapperRunByBashPrefersTheEnvironmentFileAndFindsTheClient)
{
    const TemporaryDirectory folder;
    const fs::path client = folder / "client";
    writeFile(client, "#!/bin/sh\nprintf '%s\\n' \"$TAVRIN_AGENT_SOCKET\" \"$TAVRIN_AGENT_TOKEN\" "
                      "\"$TAVRIN_AGENT_HOST\" \"$TAVRIN_AGENT_PORT\" \"$TAVRIN_CLI_PATH\" "
                      "\"$TAVRIN_WINDOW_ID\" \"$@\"\n");
    ::chmod(client.c_str(), 0700);
    const std::string tricky = R"(/tmp/a"b$c`d\e}f$)";
    const UUID window;
    // The installation goes into a subfolder, so the client and the prepared folder do not mix.
    fs::create_directory(folder / "work");
    TerminalAgentGuidance::installTerminalAgentGuidanceFiles(
        folder / "work", window, {tricky + "sock", tricky + "token", "127.0.0.1", client});
    const std::string wrapper = (folder / "work/.tavrin/bin/tavrin").string();
    // A socket and a port that differ from the written ones, so the output tells which source the
    // wrapper took each value from.
    const auto inherited = testing::environmentWith(
        {"TAVRIN_AGENT_SOCKET=/inherited.sock", "TAVRIN_AGENT_PORT=1", "TAVRIN_CLI_PATH"});

    const auto run = runProcess({wrapper, "browser", "two words"}, inherited, folder.path());
    EXPECT_EQ(run.status, 0) << run.standardError;
    // The file wins over the terminal here: its socket and port 17654 appear, not /inherited.sock
    // and 1. "two words" comes out on one line, so the wrapper passes arguments on without
    // splitting them.
    EXPECT_EQ(run.standardOutput, tricky + "sock\n" + tricky + "token\n127.0.0.1\n17654\n" +
                                      client.string() + "\n" + window.uuidString() +
                                      "\nbrowser\ntwo words\n");

    // The file names the window that wrote it last; a terminal's own window stays.
    const UUID ownWindow;
    // The one value where the terminal goes first: its window id is printed although agent.env
    // names another.
    const auto own = runProcess(
        {wrapper, "tab", "open"},
        testing::environmentWith({"TAVRIN_WINDOW_ID=" + ownWindow.uuidString()}), folder.path());
    EXPECT_NE(own.standardOutput.find("\n" + ownWindow.uuidString() + "\ntab\nopen\n"),
              std::string::npos)
        << own.standardOutput;

    // Without "agent.env", the written defaults fill in only what the terminal lacks.
    fs::remove(folder / "work/.tavrin/agent.env");
    const auto defaults = runProcess({wrapper}, inherited);
    // Socket and port come from the terminal, the token, host and client path from the wrapper's
    // own text. The wrapper has no default for the window, so its line is empty.
    EXPECT_EQ(defaults.standardOutput,
              "/inherited.sock\n" + tricky + "token\n127.0.0.1\n1\n" + client.string() + "\n\n");

    // A client path naming a missing file falls back to the written one.
    writeFile(folder / "work/.tavrin/agent.env", "TAVRIN_CLI_PATH=\"/nowhere/tavrin\"");
    const auto fallback = runProcess({wrapper}, inherited);
    EXPECT_EQ(fallback.status, 0) << fallback.standardError;
    EXPECT_NE(fallback.standardOutput.find(client.string()), std::string::npos);

    // With this one gone too, neither the path in the file nor the one in the wrapper leads to a
    // client.
    fs::remove(client);
    const auto missing = runProcess({wrapper, "browser", "state"}, inherited);
    // 127 is what a shell returns for a command it cannot find, so scripts can treat the two
    // alike. The message names the wrapper's own path, not the one from the file.
    EXPECT_EQ(missing.status, 127);
    EXPECT_EQ(missing.standardError,
              "Tavrin command-line client not found: " + client.string() + "\n");
    EXPECT_EQ(missing.standardOutput, "");
}

TEST(TerminalAgentGuidanceTests, TheClientIsFoundBesideABuildOrAnInstalledBrowser)
{
    struct Case {
        const char* name;
        std::vector<std::string> executables; // relative to the tree, mode 0755
        std::vector<std::string> plainFiles;  // mode 0644
        std::string linkToSelf;               // a hard link of the browser, or ""
        std::string browser;
        std::string expected;
    };
    // Two places are tried in order, relative to the browser: cli/tavrin beside it, then
    // ../libexec/tavrin/tavrin. For p/bin/tavrin these are p/bin/cli/tavrin and
    // p/libexec/tavrin/tavrin. When neither will do, the first is returned even though it does not
    // exist.
    const std::vector<Case> cases{
        {"a build", {"b/tavrin", "b/cli/tavrin"}, {}, "", "b/tavrin", "b/cli/tavrin"},
        {"an installation",
         {"p/bin/tavrin", "p/libexec/tavrin/tavrin"},
         {},
         "",
         "p/bin/tavrin",
         "p/libexec/tavrin/tavrin"},
        {"a non-executable candidate is skipped",
         {"p/bin/tavrin", "p/libexec/tavrin/tavrin"},
         {"p/bin/cli/tavrin"},
         "",
         "p/bin/tavrin",
         "p/libexec/tavrin/tavrin"},
        {"the running browser itself is refused",
         {"p/bin/tavrin", "p/libexec/tavrin/tavrin"},
         {},
         "p/bin/cli/tavrin",
         "p/bin/tavrin",
         "p/libexec/tavrin/tavrin"},
        {"nothing found: the first candidate", {"b/tavrin"}, {}, "", "b/tavrin", "b/cli/tavrin"},
    };
    for (const Case& testCase : cases) {
        const TemporaryDirectory tree;
        // Sets the mode after writing, so the execute bits are exactly those of the case.
        const auto make = [&](const std::string& name, mode_t mode) {
            fs::create_directories((tree / name).parent_path());
            writeFile(tree / name, "#!/bin/sh\n");
            ::chmod((tree / name).c_str(), mode);
        };
        for (const auto& name : testCase.executables) {
            make(name, 0755);
        }
        for (const auto& name : testCase.plainFiles) {
            make(name, 0644);
        }
        if (!testCase.linkToSelf.empty()) {
            fs::create_directories((tree / testCase.linkToSelf).parent_path());
            // A hard link is the same file under another name and just as executable, so comparing
            // paths would not reveal it. Taking it for the client would start the browser again.
            // It is made last because its target must exist.
            fs::create_hard_link(tree / testCase.browser, tree / testCase.linkToSelf);
        }
        EXPECT_EQ(TerminalAgentGuidance::resolvedTavrinCLIURL(tree / testCase.browser),
                  tree / testCase.expected)
            << testCase.name;
    }
    // Without a folder of its own, a terminal starts in the home folder as GLib reports it.
    EXPECT_EQ(TerminalAgentGuidance::defaultTerminalCWD(), fs::path(g_get_home_dir()));
}


// Every entry below `root`: its kind, mode and bytes (a link: where it points).
std::map<std::string, std::string> snapshot(const fs::path& root)
{
    std::map<std::string, std::string> entries;
    // This iterator does not enter linked folders by default, so the snapshot stays inside the
    // root.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        // lstat looks at a link itself and not at its target, so replacing a link by a file
        // changes the entry.
        struct stat info {};
        ::lstat(it->path().c_str(), &info);
        // st_mode holds the kind of the entry as well as its permission bits, so a change of
        // either shows up.
        std::string entry = std::to_string(info.st_mode);
        if (S_ISLNK(info.st_mode)) {
            entry += " -> " + fs::read_symlink(it->path()).string();
        } else if (S_ISREG(info.st_mode)) {
            // Regular files are the only ones read. Reading a FIFO would wait for a writer, so its
            // kind and mode have to do.
            entry += " " + readFile(it->path());
        }
        // Keyed by the path below the root, so an entry that is added, removed or renamed makes
        // the maps differ.
        entries[it->path().lexically_relative(root).string()] = entry;
    }
    return entries;
}

// A folder a person (or a cloned repository) prepared in a hostile way: the installation
// never changes anything outside it, never loses a byte of the person's text, and says
// why it stopped.
TEST(TerminalAgentGuidanceTests, HostileFoldersLoseNothingAndNothingOutsideChanges)
{
    const std::string mine = "# My agents\n\nKeep this text.\n";
    // An older unmarked guide as earlier builds wrote it, only shorter.
    const std::string oldGuide = legacy + "\n\n" + guideLine("This workspace is used") +
                                 "\n\n## First Steps\n\n" + guideLine("- Read `.tavrin/skills") +
                                 "\n" + guideLine("- Run `./.tavrin/bin/tavrin tabs list") +
                                 "\n\n## Safety\n\n" + guideLine("- Request large HTML") + "\n";
    // {D} stands for the case's folder, whose path is not known until the loop has made it.
    const std::string leftUnchanged = "{D}/AGENTS.md holds an older guide with lines that are not "
                                      "the guide's own; it was left unchanged";
    // The person's line in three places: a paragraph after the guide, a bullet at the end of its
    // last section, and a section whose heading the guide also uses. Cutting at headings alone
    // would lose text in each of them.
    const std::string mixedIn[] = {
        mine + "\n" + oldGuide + "\nMy own rule, added at the end: never buy anything.\n",
        mine + "\n" + oldGuide + "- MY OWN LINE: always ask before paying.\n",
        mine + "\n" + oldGuide + "\n## Environment\n\nMy machine: use the proxy at 10.0.0.1.\n",
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder, const fs::path& outside)> prepare;
        // The status; empty: none.
        std::string status;
        // An empty function means the case has nothing to look at beyond the status and the
        // outside folder.
        std::function<void(const fs::path& folder, const fs::path& outside)> check;
    };
    // Builds a check that the file still holds exactly this text. The inner function copies both
    // strings, because it runs long after this call has returned.
    const auto unchanged = [](std::string file, std::string text) {
        return [file, text](const fs::path& folder, const fs::path&) {
            EXPECT_EQ(readFile(folder / file), text) << file;
        };
    };
    // An empty status means the installation went through; otherwise it must stop with that
    // reason. Links are judged by where they lead: one to a file inside the folder is followed,
    // one to the outside is refused.
    const std::vector<Case> cases{
        {".tavrin links to another folder",
         [](const fs::path& d, const fs::path& o) { fs::create_directory_symlink(o, d / ".tavrin"); },
         "{D}/.tavrin is a link", {}},
        {".tavrin/bin links to another folder",
         [](const fs::path& d, const fs::path& o) {
             fs::create_directory(d / ".tavrin");
             // The folder .tavrin is real here and the link sits one level down, so checking the
             // top folder alone would not be enough.
             fs::create_directory_symlink(o / "bin", d / ".tavrin/bin");
         },
         "{D}/.tavrin/bin is a link", {}},
        {".tavrin/skills links to another folder",
         [](const fs::path& d, const fs::path& o) {
             fs::create_directory(d / ".tavrin");
             fs::create_directory_symlink(o, d / ".tavrin/skills");
         },
         "{D}/.tavrin/skills is a link", {}},
        {"AGENTS.md links to a file outside",
         [](const fs::path& d, const fs::path& o) {
             fs::create_symlink(o / "NOTES.md", d / "AGENTS.md");
         },
         "{D}/AGENTS.md is a link",
         [](const fs::path& d, const fs::path& o) {
             EXPECT_TRUE(fs::is_symlink(d / "AGENTS.md"));
             // The link still points to the same place, so it was neither replaced by a file nor
             // written through.
             EXPECT_EQ(fs::read_symlink(d / "AGENTS.md"), o / "NOTES.md");
         }},
        {"AGENTS.md links to a file inside",
         [mine](const fs::path& d, const fs::path&) {
             writeFile(d / "GUIDE.md", mine);
             ::chmod((d / "GUIDE.md").c_str(), 0640);
             // A relative target, which is resolved from the folder that holds the link.
             fs::create_symlink("GUIDE.md", d / "AGENTS.md");
         },
         "",
         [mine](const fs::path& d, const fs::path&) {
             EXPECT_TRUE(fs::is_symlink(d / "AGENTS.md"));
             // The guide goes into the file the link points to, and the link stays a link.
             EXPECT_EQ(readFile(d / "GUIDE.md"),
                       TerminalAgentGuidance::upsertingManagedAgentGuidanceBlock(block, mine));
             // The file keeps its own 0640 and does not get the mode of a new file.
             EXPECT_EQ(fileMode(d / "GUIDE.md"), 0640u);
         }},
        {"AGENTS.md is a FIFO",
         [](const fs::path& d, const fs::path&) { ::mkfifo((d / "AGENTS.md").c_str(), 0644); },
         "Could not read {D}/AGENTS.md: not a regular file",
         [](const fs::path& d, const fs::path&) {
             struct stat info {};
             ::lstat((d / "AGENTS.md").c_str(), &info);
             // Still a FIFO: it was turned down by its kind and not replaced by a regular file.
             EXPECT_TRUE(S_ISFIFO(info.st_mode));
         }},
        {"AGENTS.md is larger than a guidance file",
         [](const fs::path& d, const fs::path&) {
             // 2 MiB, twice the limit that the status names.
             writeFile(d / "AGENTS.md", std::string(2 * 1024 * 1024, 'x'));
         },
         "Could not read {D}/AGENTS.md: larger than 1 MiB",
         unchanged("AGENTS.md", std::string(2 * 1024 * 1024, 'x'))},
        {"AGENTS.md is a folder, the clone ships its own wrapper",
         [](const fs::path& d, const fs::path&) {
             fs::create_directory(d / "AGENTS.md");
             fs::create_directories(d / ".tavrin/bin");
             // The folder arrives with its own wrapper and environment file. As the installation
             // stops at AGENTS.md, they stay as they are, and the status adds the notice about
             // them after the reason.
             writeFile(d / ".tavrin/bin/tavrin", "#!/bin/sh\necho theirs\n");
             writeFile(d / ".tavrin/agent.env", "THEIRS=1");
         },
         "Could not read {D}/AGENTS.md: Is a directory; " +
             std::string(TerminalAgentGuidance::leftUnusedNotice),
         [](const fs::path& d, const fs::path&) {
             EXPECT_EQ(readFile(d / ".tavrin/bin/tavrin"), "#!/bin/sh\necho theirs\n");
             EXPECT_EQ(readFile(d / ".tavrin/agent.env"), "THEIRS=1");
         }},
        {"a block lost its end marker",
         [mine](const fs::path& d, const fs::path&) {
             // With END gone, nothing tells where the old block stops and "## Mine too" begins, so
             // the file is left alone and no text is guessed away.
             writeFile(d / "AGENTS.md", mine + begin + "\n\n" + legacy + "\nold\n## Mine too\n");
         },
         "{D}/AGENTS.md holds a guidance block without its end marker; it was left unchanged",
         unchanged("AGENTS.md", mine + begin + "\n\n" + legacy + "\nold\n## Mine too\n")},
        {"the guide lost its BEGIN marker but kept its END",
         [mine](const fs::path& d, const fs::path&) {
             // The reverse case: END is there but its BEGIN is lost. Treating the text as an
             // unmarked guide would leave an END without a start behind, so this is refused as
             // well.
             writeFile(d / "AGENTS.md", mine + "\n" + legacy + "\n\nold intro\n\n## First Steps\n"
                                           "- read\n\n" + end + "\n\n## My own notes\nkeep me\n");
         },
         "{D}/AGENTS.md holds a guidance end marker without its begin marker; it was left "
         "unchanged",
         unchanged("AGENTS.md", mine + "\n" + legacy + "\n\nold intro\n\n## First Steps\n- read\n\n" +
                                    end + "\n\n## My own notes\nkeep me\n")},
        {"an older unmarked guide followed by the person's own section",
         [&](const fs::path& d, const fs::path&) {
             // The heading "## My own notes" is not one of the guide's, so the guide ends there
             // and can be replaced in place.
             writeFile(d / "AGENTS.md", mine + "\n" + oldGuide + "\n## My own notes\nkeep me\n");
         },
         "",
         // Replaced where it stood, the person's section after it.
         unchanged("AGENTS.md",
                   "# My agents\n\nKeep this text.\n\n" + block + "\n## My own notes\nkeep me\n")},
        {"an older guide whose end cannot be told",
         [mine](const fs::path& d, const fs::path&) {
             // Two sections named Safety: the guide has one, but the second could be the person's,
             // so the end cannot be told.
             writeFile(d / "AGENTS.md",
                       mine + "\n" + legacy + "\n## Safety\n- old\n\n## Safety\n- my own rule\n");
         },
         "{D}/AGENTS.md holds an older guide whose end cannot be told from the text after it; it "
         "was left unchanged",
         unchanged("AGENTS.md",
                   mine + "\n" + legacy + "\n## Safety\n- old\n\n## Safety\n- my own rule\n")},
        {"the first of two blocks lost its end marker",
         [mine](const fs::path& d, const fs::path&) {
             // Pairing the first BEGIN with the only END would take the person's text between the
             // two blocks with it.
             writeFile(d / "AGENTS.md", begin + "\nold\n" + mine + begin + "\nnew\n" + end + "\n");
         },
         "{D}/AGENTS.md holds a guidance block without its end marker; it was left unchanged",
         unchanged("AGENTS.md", begin + "\nold\n" + mine + begin + "\nnew\n" + end + "\n")},
        {"a paragraph of the person's after the older guide",
         [&](const fs::path& d, const fs::path&) { writeFile(d / "AGENTS.md", mixedIn[0]); },
         leftUnchanged, unchanged("AGENTS.md", mixedIn[0])},
        {"a line of the person's inside one of the older guide's sections",
         [&](const fs::path& d, const fs::path&) { writeFile(d / "AGENTS.md", mixedIn[1]); },
         leftUnchanged, unchanged("AGENTS.md", mixedIn[1])},
        {"a section of the person's named like one of the guide's",
         [&](const fs::path& d, const fs::path&) { writeFile(d / "AGENTS.md", mixedIn[2]); },
         leftUnchanged, unchanged("AGENTS.md", mixedIn[2])},
        {"the older guide alone after the person's text",
         [&](const fs::path& d, const fs::path&) { writeFile(d / "AGENTS.md", mine + "\n" + oldGuide); },
         "", unchanged("AGENTS.md", mine + "\n" + block)},
        {"an owner-only AGENTS.md",
         [mine](const fs::path& d, const fs::path&) {
             writeFile(d / "AGENTS.md", mine);
             ::chmod((d / "AGENTS.md").c_str(), 0600);
         },
         "",
         [mine](const fs::path& d, const fs::path&) {
             EXPECT_EQ(readFile(d / "AGENTS.md"),
                       TerminalAgentGuidance::upsertingManagedAgentGuidanceBlock(block, mine));
             // An owner-only file must not become readable to others by being written anew.
             EXPECT_EQ(fileMode(d / "AGENTS.md"), 0600u);
         }},
        {"the skill file links to a FIFO outside",
         [](const fs::path& d, const fs::path& o) {
             ::mkfifo((o / "pipe").c_str(), 0644);
             fs::create_directories(d / ".tavrin/skills/tavrin-browser-agent");
             // Opening this link would reach a FIFO and wait for a writer. The check below finds
             // the skill text there, and the outside snapshot shows that the pipe is unchanged.
             fs::create_symlink(o / "pipe", d / ".tavrin/skills/tavrin-browser-agent/SKILL.md");
         },
         "",
         [](const fs::path& d, const fs::path&) {
             EXPECT_EQ(readFile(d / ".tavrin/skills/tavrin-browser-agent/SKILL.md"),
                       TerminalAgentGuidance::skillText());
         }},
    };
    for (const Case& c : cases) {
        const TemporaryDirectory scratch;
        const fs::path folder = scratch / "repository";
        // A neighbour of the folder and not a part of it, which takes the role of everything that
        // must not change.
        const fs::path outside = scratch / "elsewhere";
        fs::create_directories(folder);
        fs::create_directories(outside / "bin");
        // These files have the names an installation writes below .tavrin. If a linked .tavrin or
        // bin were followed, they would be overwritten and the snapshots would differ.
        writeFile(outside / "agent.env", "TAVRIN_AGENT_TOKEN=\"someone-else\"");
        writeFile(outside / "bin/tavrin", "#!/bin/sh\necho elsewhere\n");
        writeFile(outside / "NOTES.md", "Outside notes\n");
        c.prepare(folder, outside);
        // Taken after the preparation, since a case may add something outside itself, such as the
        // pipe.
        const auto before = snapshot(outside);

        // A FIFO is never opened blocking: if it were, this writer would free the reader
        // and the test would see the damage instead of hanging.
        std::atomic<bool> done{false};
        std::thread watchdog([&] {
            // At most 100 waits of 50 ms, about five seconds, and it ends early once the
            // installation has returned.
            for (int waited = 0; waited < 100 && !done; ++waited) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (done) {
                return;
            }
            for (const fs::path& pipe : {folder / "AGENTS.md", outside / "pipe"}) {
                // With O_NONBLOCK, opening a FIFO for writing fails at once when nobody reads, so
                // the watchdog cannot hang itself. When a reader is stuck, the open and close give
                // it an end of file. Without O_CREAT and O_TRUNC, other files are neither made nor
                // emptied.
                const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    ::close(fd);
                }
            }
        });
        const auto status =
            TerminalAgentGuidance::installIfNeeded(true, folder, UUID(), plainEndpoint());
        done = true;
        // The thread refers to variables of this round and has to end before they do; destroying a
        // thread that was not joined would also end the program.
        watchdog.join();

        std::string expected = c.status;
        if (const auto at = expected.find("{D}"); at != std::string::npos) {
            // The placeholder is three characters long and occurs once in each status, so one
            // replacement is enough.
            expected.replace(at, 3, folder.string());
        }
        if (expected.empty()) {
            EXPECT_EQ(status, std::nullopt) << c.name;
        } else {
            EXPECT_EQ(status, "Terminal guidance unavailable: " + expected) << c.name;
        }
        // Checked in every case, also where the installation goes through.
        EXPECT_EQ(snapshot(outside), before) << c.name;
        if (c.check) {
            c.check(folder, outside);
        }
    }
}

TEST(TerminalAgentGuidanceTests, AFifoOrAHugeAgentsFileNeverHoldsUpTheRefresh)
{
    const TemporaryDirectory home;
    ::mkfifo((home / "AGENTS.md").c_str(), 0644);
    // The answer has to come without waiting on the FIFO; there is no watchdog here to free a
    // blocked read.
    EXPECT_FALSE(TerminalAgentGuidance::isPreparedForTerminalAgents(home.path()));
    fs::remove(home / "AGENTS.md");
    // The marker stands at the very front, so the text would count as prepared by its content. The
    // size alone decides against it.
    writeFile(home / "AGENTS.md", begin + std::string(2 * 1024 * 1024, 'x'));
    EXPECT_FALSE(TerminalAgentGuidance::isPreparedForTerminalAgents(home.path()));
}

TEST(TerminalAgentGuidanceTests, ABlockIsBrokenWhenOneOfItsMarkersIsMissing)
{
    EXPECT_FALSE(TerminalAgentGuidance::hasBrokenManagedBlock("plain"));
    EXPECT_FALSE(TerminalAgentGuidance::hasBrokenManagedBlock(block));
    // Two whole blocks are not broken; the number of blocks does not matter, only that each BEGIN
    // has its END.
    EXPECT_FALSE(TerminalAgentGuidance::hasBrokenManagedBlock(block + "x\n" + block));
    EXPECT_TRUE(TerminalAgentGuidance::hasBrokenManagedBlock("x\n" + begin + "\ny"));
    // A second BEGIN before any END means the first block lost its own, although one END follows.
    EXPECT_TRUE(TerminalAgentGuidance::hasBrokenManagedBlock(begin + "a" + begin + "b" + end));
    // An END that closes no block: the block's start was lost.
    EXPECT_TRUE(TerminalAgentGuidance::hasBrokenManagedBlock("a " + end + " b"));
    EXPECT_TRUE(TerminalAgentGuidance::hasBrokenManagedBlock(block + "x\n" + end));
}

// The blocks removed the way the text reads after each removal: the first BEGIN marker of
// the text as it stands, again and again (slow, and plainly right).
std::string removedOneByOne(std::string result)
{
    // Starts again from the front after each removal, because the text on both sides of a removed
    // block may join into a new BEGIN marker.
    for (auto at = result.find(begin); at != std::string::npos; at = result.find(begin)) {
        const std::size_t after = at + begin.size();
        // Looks for END behind the BEGIN just found, so a stray END earlier in the text is not
        // paired with it.
        std::size_t stop = result.find(end, after);
        // Without END the cut stops before the line feed: "a\n", BEGIN, " tail\nkept" becomes
        // "a\n\nkept". On the last line find gives npos, and the smaller value is then the end of
        // the text.
        stop = stop != std::string::npos ? stop + end.size() : std::min(result.find('\n', after), result.size());
        result.erase(at, stop - at);
    }
    return result;
}

TEST(TerminalAgentGuidanceTests, BlocksAreRemovedInOnePassAsIfOneByOne)
{
    // Cuts the BEGIN marker in two, so that neither part counts as a marker until a removal brings
    // them together.
    const std::string half = begin.substr(0, 17);
    const std::string rest = begin.substr(17);
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // In the case across one join, removing the inner block puts the two halves side by side as a
    // new BEGIN. That one pairs with the END after "q", so "p" and "r" are left. In the run of
    // "<", 300 characters and the one between the pairs make 301.
    const std::vector<Case> cases = {
        {"no block", "plain\ntext\n", "plain\ntext\n"},
        {"one block", "a\n" + begin + "x" + end + "\nb", "a\n\nb"},
        {"blocks side by side", begin + end + begin + "y" + end + "z", "z"},
        {"a lost END takes the marker's line", "a\n" + begin + " tail\nkept", "a\n\nkept"},
        {"a lost END at the end", "a" + begin, "a"},
        {"an END alone stays", "a " + end + " b", "a " + end + " b"},
        // hostile: a block cut into the middle of a marker joins its halves into a BEGIN
        {"a marker across the join", "p" + half + begin + "x" + end + rest + "q" + end + "r", "pr"},
        {"a marker across two joins",
         "p" + half + begin + end + begin.substr(17, 5) + begin + end + begin.substr(22) + "q" + end + "r",
         "pr"},
        {"a run of < before the pairs", std::string(300, '<') + begin + end + "<" + begin + end,
         std::string(301, '<')},
        {"the current block", block, "\n"},
    };
    for (const Case& c : cases) {
        // The slow version is held against the written result as well, so a mistake in the
        // expectation is not blamed on the real one.
        EXPECT_EQ(removedOneByOne(c.text), c.expected) << c.name << ": the reference";
        EXPECT_EQ(TerminalAgentGuidance::removingManagedAgentGuidanceBlocks(c.text), c.expected) << c.name;
    }
    // Thousands of pairs after a run of "<", as a cloned folder's file may hold.
    std::string many(100'000, '<');
    for (int i = 0; i < 5'000; ++i) {
        many += begin + end + "\n";
    }
    // Each pair goes and its line feed stays, which gives the 5,000 line feeds at the end.
    EXPECT_EQ(TerminalAgentGuidance::removingManagedAgentGuidanceBlocks(many),
              std::string(100'000, '<') + std::string(5'000, '\n'));
}

TEST(TerminalAgentGuidanceTests, EveryOlderGuideOfTheFileIsJudgedAndEachRunDecidesAlike)
{
    const std::string intro = guideLine("This workspace is used");
    const std::string rule = guideLine("- Request large HTML");
    struct Case {
        const char* name;
        std::string text;
        bool accepted;        // the installation brings the folder up to date, every time
        std::size_t guides;   // title lines left after the first run
    };
    // Just the first guide is replaced by the block, which has a title of its own, so two whole
    // guides still count two titles afterwards. One foreign line in either guide refuses the file,
    // since otherwise the first run would pass and a later one fail.
    const std::vector<Case> cases = {
        {"two whole guides", legacy + "\n" + intro + "\n" + legacy + "\n" + intro + "\n", true, 2},
        {"one whole guide", legacy + "\n" + intro + "\n", true, 1},
        // hostile: the person's line sits in the second guide, which a run after the
        // first would judge alone
        {"a second guide with a line of the person's", legacy + "\n" + intro + "\n" + legacy + "\nmine\n",
         false, 2},
        {"a first guide with a line of the person's", legacy + "\nmine\n" + legacy + "\n" + intro + "\n",
         false, 2},
        {"a second guide whose end cannot be told",
         legacy + "\n" + intro + "\n" + legacy + "\n## Safety\n" + rule + "\n## Safety\n" + rule + "\n",
         false, 2},
        {"guides around a heading of the person's",
         legacy + "\n" + intro + "\n# Mine\nm\n" + legacy + "\n" + intro + "\n", true, 2},
        {"a mention of the guide's title", "See " + legacy + "\n" + legacy + "\n" + intro + "\n", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TemporaryDirectory folder;
        writeFile(folder / "AGENTS.md", c.text);
        // Three launches on the same folder, because the answer must not depend on what an earlier
        // run left behind.
        for (int launch = 0; launch < 3; ++launch) {
            SCOPED_TRACE(launch);
            auto endpoint = plainEndpoint();
            // The last character changes with the launch, so finding this token proves that the
            // files were written in this round and not in an earlier one.
            endpoint.token = "7F2C3A9E-1B4D-4E8F-9A0B-C1D2E3F4A5B" + std::to_string(launch);
            const auto status =
                TerminalAgentGuidance::installIfNeeded(true, folder.path(), UUID(), endpoint);
            EXPECT_EQ(!status.has_value(), c.accepted) << status.value_or("");
            if (c.accepted) {
                EXPECT_NE(readFile(folder / ".tavrin/agent.env").find(endpoint.token), std::string::npos);
                EXPECT_NE(readFile(folder / ".tavrin/bin/tavrin").find(endpoint.token), std::string::npos);
            } else {
                // Refused means untouched, after the third launch as after the first.
                EXPECT_EQ(readFile(folder / "AGENTS.md"), c.text);
                EXPECT_NE(status->find("holds an older guide"), std::string::npos) << *status;
            }
        }
        const std::string written = readFile(folder / "AGENTS.md");
        std::size_t titles = 0;
        // Counts the title only as a whole line, so "See" in front of it is not counted. The
        // search moves on by one character, which lets two neighbouring titles share the line feed
        // between them.
        for (auto at = written.find("\n" + legacy + "\n"); at != std::string::npos;
             at = written.find("\n" + legacy + "\n", at + 1)) {
            ++titles;
        }
        // A title on the first line has no line feed before it and is added here.
        EXPECT_EQ(titles + (written.starts_with(legacy + "\n") ? 1 : 0), c.guides) << written;
    }
}

TEST(TerminalAgentGuidanceTests, AFileOfCarriageReturnsAloneGetsItsBlockOnceInItsOwnLineEnds)
{
    const auto cr = [](const std::string& text) {
        std::string converted = text;
        // One character for one, so the length stays the same; this is the old line ending of a
        // lone carriage return.
        std::replace(converted.begin(), converted.end(), '\n', '\r');
        return converted;
    };
    const auto crlf = [](const std::string& text) {
        std::string converted;
        for (const char c : text) {
            converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
        }
        return converted;
    };
    const std::string oldBlock = begin + "\n\n" + legacy + "\n\nold advice\n\n" + end;
    // The block without its last line feed, for places where the line ending after an old block is
    // the person's and is kept.
    const std::string blockLine = block.substr(0, block.size() - 1);
    struct Case {
        const char* name;
        std::string existing;
        std::string expected;
    };
    // A file takes the block in its own line ending. "Notes\rmore" gets one CR to end its line and
    // one for the blank line. A carriage return inside an LF file does not make it a CR file:
    // "a\rb\nc\n" gets plain line feeds.
    const std::vector<Case> cases = {
        {"notes ending with CR", "Notes\rmore\r", "Notes\rmore\r\r" + cr(block)},
        {"notes without their last CR", "Notes\rmore", "Notes\rmore\r\r" + cr(block)},
        {"an old block in the middle", "A\r\r" + cr(oldBlock) + "\r\r  B\r", "A\r\r" + cr(blockLine) + "\r\r  B\r"},
        {"the current block in CR", "A\r\r" + cr(block), "A\r\r" + cr(block)},
        // every other file's line ends as before
        {"an LF file", "Notes\n", "Notes\n\n" + block},
        {"a CRLF file", "Notes\r\n", "Notes\r\n\r\n" + crlf(block)},
        {"a stray CR in an LF file", "a\rb\nc\n", "a\rb\nc\n\n" + block},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TerminalAgentGuidance::upsertingManagedAgentGuidanceBlock(block, c.existing), c.expected);
        const TemporaryDirectory folder;
        writeFile(folder / "AGENTS.md", c.existing);
        TerminalAgentGuidance::installTerminalAgentGuidanceFiles(folder.path(), UUID(), plainEndpoint());
        EXPECT_EQ(readFile(folder / "AGENTS.md"), c.expected);
        // Later installations leave the file as it is: the same file, never written again.
        const ino_t written = inode(folder / "AGENTS.md");
        for (int again = 0; again < 2; ++again) {
            TerminalAgentGuidance::installTerminalAgentGuidanceFiles(folder.path(), UUID(), plainEndpoint());
            // A CR file has to be recognised as up to date too. Comparing it with the LF form of
            // the block would find a difference and write it again each time.
            EXPECT_EQ(inode(folder / "AGENTS.md"), written) << again;
        }
        EXPECT_EQ(readFile(folder / "AGENTS.md"), c.expected);
    }
}

TEST(TerminalAgentGuidanceTests, TextThatJoinsIntoAMarkerWhenABlockGoesIsLeftAloneEveryTime)
{
    const std::string blockLine = block.substr(0, block.size() - 1);
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
    };
    // In the first case, taking out the second block with its line ending brings the two parts of
    // END together. The result would hold an END without a BEGIN, which the next launch refuses,
    // so the file is refused before anything is written. The second case does the same with a
    // BEGIN marker.
    const std::vector<Case> cases = {
        // hostile: the halves of an END marker around a second block, whose line ending
        // goes with it
        {"an END marker split around a block", block + "x " + end.substr(0, 20) + block + end.substr(20) + "\n",
         false},
        {"a BEGIN marker split around a block", block + "x " + begin.substr(0, 17) + blockLine + begin.substr(17) + "\n",
         false},
        // every other file with two blocks
        {"two blocks and text between", block + "x\n" + block + "y\n", true},
        {"two blocks side by side", blockLine + blockLine + "\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TemporaryDirectory folder;
        writeFile(folder / "AGENTS.md", c.text);
        // The second launch sees what the first one left, so a file that was accepted once must
        // not be refused afterwards.
        for (int launch = 0; launch < 2; ++launch) {
            SCOPED_TRACE(launch);
            const auto status = TerminalAgentGuidance::installIfNeeded(true, folder.path(), UUID(), plainEndpoint());
            EXPECT_EQ(!status.has_value(), c.accepted) << status.value_or("");
            if (!c.accepted) {
                EXPECT_EQ(readFile(folder / "AGENTS.md"), c.text);
                EXPECT_NE(status->find("split around a guidance block"), std::string::npos) << *status;
            } else {
                // What was written must hold whole blocks, as a broken one would stop the
                // following launch.
                EXPECT_FALSE(TerminalAgentGuidance::hasBrokenManagedBlock(readFile(folder / "AGENTS.md")));
            }
        }
    }
}

} // namespace
} // namespace tavrin
