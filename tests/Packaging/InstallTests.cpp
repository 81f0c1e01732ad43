// Installing the browser the way `make install` does (cmake --install), into temporary
// prefixes only. The test never runs make: its deps step may call apt-get.

#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// Drives the build tree's install step through a shell and checks what lands on disk: program,
// library, icon and desktop entry. Each command goes through run(), which folds exit status and
// output into one CommandResult, so a failed assertion can print what the tool said. install()
// composes the command line, and keyValue() picks single values out of the installed desktop
// entry. Both tests work in a temporary folder of their own and assert the install's status before
// looking at files.
struct CommandResult {
    // Stays -1 when the pipe can't be opened, so a command that never ran can't pass for a
    // success.
    int status = -1;
    std::string output; // standard output and standard error
};

// A single quote can't stand inside shell single quotes, so each one closes the string, adds an
// escaped quote and reopens it: it's becomes 'it'\''s'.
std::string quoted(const std::string& text)
{
    std::string result = "'";
    for (const char c : text) {
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return result + "'";
}

CommandResult run(const std::string& command)
{
    CommandResult result;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((command + " 2>&1").c_str(), "r"), ::pclose);
    if (!pipe) {
        return result;
    }
    std::array<char, 4096> buffer{};
    // Reads to the end before closing, so a long output can't leave the command blocked on a full
    // pipe.
    while (const std::size_t read = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) {
        result.output.append(buffer.data(), read);
    }
    // release() takes the pipe from its deleter, which would otherwise close it a second time.
    const int status = ::pclose(pipe.release());
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// An empty destdir removes DESTDIR, since one inherited from the caller would move the files away
// from the prefix.
CommandResult install(const fs::path& prefix, const std::string& destdir = {})
{
    const std::string environment =
        destdir.empty() ? "env -u DESTDIR " : "env DESTDIR=" + quoted(destdir) + " ";
    return run(environment + quoted(TAVRIN_CMAKE_COMMAND) + " --install " +
               quoted(TAVRIN_BUILD_DIR) + " --prefix " + quoted(prefix.string()));
}

// The added newline lets a key match only at a line's start, so "Exec" skips "TryExec=". A missing
// key gives an empty string, like an empty value.
std::string keyValue(const std::string& entry, const std::string& key)
{
    const std::string prefix = "\n" + key + "=";
    const std::size_t start = ("\n" + entry).find(prefix);
    if (start == std::string::npos) {
        return {};
    }
    // The offset counts the newline put before entry, hence the -1: for "Type=A\nExec=b", start 7
    // plus 6 minus 1 gives 12, the "b".
    const std::size_t valueStart = start + prefix.size() - 1;
    return entry.substr(valueStart, entry.find('\n', valueStart) - valueStart);
}

TEST(InstallTests, InstallsTheBrowserItsLibraryAndAValidDesktopEntryUnderThePrefix)
{
    testing::TemporaryDirectory folder;
    const fs::path prefix = folder / "prefix";
    const CommandResult installed = install(prefix);
    ASSERT_EQ(installed.status, 0) << installed.output;

    const fs::path browser = prefix / "bin" / "tavrin";
    ASSERT_TRUE(fs::exists(browser));
    EXPECT_NE(fs::status(browser).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_TRUE(fs::exists(prefix / "lib" / "libTavrinCore.so.0"));
    EXPECT_TRUE(fs::exists(prefix / "share/icons/hicolor/scalable/apps/app.tavrin.browser.svg"));

    // The browser finds its library beside it, wherever the prefix is.
    const CommandResult dynamic = run("readelf -d " + quoted(browser.string()));
    ASSERT_EQ(dynamic.status, 0) << dynamic.output;
    EXPECT_NE(dynamic.output.find("[$ORIGIN/../lib]"), std::string::npos) << dynamic.output;
    if (dynamic.output.find("libTavrinCore.so.0") != std::string::npos) {
        // ldd names the library through the run path as written ("bin/../lib").
        const CommandResult libraries = run("ldd " + quoted(browser.string()));
        const std::string marker = "libTavrinCore.so.0 => ";
        const auto start = libraries.output.find(marker);
        ASSERT_NE(start, std::string::npos) << libraries.output;
        const auto pathStart = start + marker.size();
        // For a library ldd reports as "not found" this yields "not"; canonical() then sets error
        // and returns an empty path, so the comparison fails without throwing.
        const fs::path found =
            libraries.output.substr(pathStart, libraries.output.find(' ', pathStart) - pathStart);
        std::error_code error;
        EXPECT_EQ(fs::canonical(found, error),
                  fs::canonical(prefix / "lib" / "libTavrinCore.so.0"))
            << libraries.output;
    }

    const fs::path entryPath = prefix / "share/applications/app.tavrin.browser.desktop";
    ASSERT_TRUE(fs::exists(entryPath));
    const CommandResult validated = run("desktop-file-validate " + quoted(entryPath.string()));
    EXPECT_EQ(validated.status, 0) << validated.output;
    // The validator can print warnings and still exit with zero.
    EXPECT_EQ(validated.output, "");

    const std::string entry = testing::readFile(entryPath);
    EXPECT_EQ(keyValue(entry, "Exec"), browser.string() + " %U");
    EXPECT_EQ(keyValue(entry, "MimeType"),
              "x-scheme-handler/tavrin;x-scheme-handler/http;x-scheme-handler/https;");
    EXPECT_EQ(keyValue(entry, "Icon"), "app.tavrin.browser");
    EXPECT_EQ(keyValue(entry, "Type"), "Application");
}

TEST(InstallTests, StagingUnderDestdirKeepsThePrefixInTheEntry)
{
    testing::TemporaryDirectory folder;
    const fs::path stage = folder / "stage";
    const CommandResult installed = install("/opt/tavrin browser", stage.string());
    ASSERT_EQ(installed.status, 0) << installed.output;

    // Relative on purpose: appending an absolute path with / would discard the stage.
    const fs::path staged = stage / "opt/tavrin browser";
    EXPECT_TRUE(fs::exists(staged / "bin" / "tavrin"));
    const fs::path entryPath = staged / "share/applications/app.tavrin.browser.desktop";
    ASSERT_TRUE(fs::exists(entryPath));
    // A prefix with a space is quoted in Exec, as the desktop entry format asks.
    EXPECT_EQ(keyValue(testing::readFile(entryPath), "Exec"),
              "\"/opt/tavrin browser/bin/tavrin\" %U");
    const CommandResult validated = run("desktop-file-validate " + quoted(entryPath.string()));
    EXPECT_EQ(validated.status, 0) << validated.output;
    EXPECT_FALSE(fs::exists("/opt/tavrin browser"));
}

} // namespace
} // namespace tavrin
