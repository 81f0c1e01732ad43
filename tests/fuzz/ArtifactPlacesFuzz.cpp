// The file that keeps where each artifact was made is read at every restart, and whatever
// stands at its place is read. What the reader promises for any bytes: every place it
// answers names an artifact id and an absolute path of plain names, and the places written
// again read back the same.

#include "FuzzCheck.hpp"

#include "Application/Artifacts/TavrinArtifactRegistry.hpp"

#include <string>

using namespace tavrin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto places = TavrinArtifactRegistry::decodedPlaces(tavrin::fuzz::textOf(data, size));
    for (const auto& [id, base] : places) {
        FUZZ_CHECK(TavrinArtifactRegistry::isArtifactID(id));
        const std::string& path = base.native();
        FUZZ_CHECK(path.starts_with('/'));
        FUZZ_CHECK(path.find('\0') == std::string::npos);
        FUZZ_CHECK(path.find("/./") == std::string::npos && !path.ends_with("/."));
        FUZZ_CHECK(path.find("/../") == std::string::npos && !path.ends_with("/.."));
        FUZZ_CHECK(path.find("//") == std::string::npos);
        FUZZ_CHECK(TavrinArtifactRegistry::baseOfIndexFile(
                       TavrinArtifactRegistry::artifactFolder(base, id) / "index.md", id) == base);
    }
    FUZZ_CHECK(TavrinArtifactRegistry::decodedPlaces(TavrinArtifactRegistry::encodedPlaces(places)) == places);
    return 0;
}
