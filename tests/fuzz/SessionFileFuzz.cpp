// The session file is read at every start, and whatever stands at its place is read: an
// older build's file, a damaged one, another program's. What the reader promises: it
// never crashes; what it restores it writes again, and that reads back as the same
// session.

#include "FuzzCheck.hpp"

#include "Application/SessionService.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace tavrin;

namespace {

// One folder for the run, in the temporary folder the test's environment gives.
const std::filesystem::path& folder()
{
    static const std::filesystem::path made = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-session-fuzz-XXXXXX").string();
        const char* created = ::mkdtemp(pattern.data());
        FUZZ_CHECK(created != nullptr);
        return std::filesystem::path(created);
    }();
    return made;
}

std::optional<BrowserWorkspace> load(const std::filesystem::path& file)
{
    try {
        return JSONFileSessionStore(file).loadWorkspace();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A fresh folder each time: a damaged file leaves its copy beside it.
    std::filesystem::remove_all(folder() / "run");
    std::filesystem::create_directories(folder() / "run");
    const auto given = folder() / "run" / "session.json";
    {
        std::ofstream stream(given, std::ios::binary);
        stream.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const auto restored = load(given);
    if (!restored) {
        return 0;
    }
    const auto first = folder() / "run" / "first.json";
    try {
        JSONFileSessionStore(first).saveWorkspace(*restored);
    } catch (const std::exception&) {
        // A number JSON cannot hold is refused, touching nothing.
        FUZZ_CHECK(!std::filesystem::exists(first));
        return 0;
    }
    const auto again = load(first);
    FUZZ_CHECK(again.has_value());
    const auto second = folder() / "run" / "second.json";
    JSONFileSessionStore(second).saveWorkspace(*again);
    const auto bytesOf = [](const std::filesystem::path& file) {
        std::ifstream stream(file, std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(stream), {}};
    };
    FUZZ_CHECK(bytesOf(first) == bytesOf(second));
    return 0;
}
