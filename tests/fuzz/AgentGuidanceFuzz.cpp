// A cloned folder's "AGENTS.md" is someone else's text, read whenever a terminal opens
// there. What the guidance parser promises for any text: removing the managed blocks
// leaves no BEGIN marker and matches removing them one at a time from the text as it
// stands; a text that is not left alone takes the block, and what it becomes is neither
// left alone at the next installation nor changed by it.

#include "FuzzCheck.hpp"

#include "Application/Window/TerminalAgentGuidance.hpp"
#include "Support/Text.hpp"

#include <algorithm>
#include <string>
#include <variant>

using namespace tavrin;

namespace {

using Guidance = TerminalAgentGuidance;

std::string removedOneByOne(std::string result)
{
    const std::string_view begin = Guidance::beginMarker;
    const std::string_view end = Guidance::endMarker;
    for (auto at = result.find(begin); at != std::string::npos; at = result.find(begin)) {
        const std::size_t after = at + begin.size();
        std::size_t stop = result.find(end, after);
        stop = stop != std::string::npos ? stop + end.size() : std::min(result.find('\n', after), result.size());
        result.erase(at, stop - at);
    }
    return result;
}

// Short inputs reach the markers far more often when a byte can stand for one.
std::string expanded(std::string_view input)
{
    std::string text;
    for (const char c : input) {
        switch (c) {
        case '\x01': text += Guidance::beginMarker; break;
        case '\x02': text += Guidance::endMarker; break;
        case '\x03': text += Guidance::legacyHeading; break;
        case '\x04': text += Guidance::guidanceBlock(); break;
        default: text += c;
        }
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text = expanded(tavrin::fuzz::textOf(data, size));

    const std::string removed = Guidance::removingManagedAgentGuidanceBlocks(text);
    FUZZ_CHECK(removed.find(Guidance::beginMarker) == std::string::npos);
    FUZZ_CHECK(removed == removedOneByOne(text));

    const auto guide = Guidance::legacyGuideIn(text);
    if (const auto* range = std::get_if<Guidance::LegacyGuideRange>(&guide)) {
        FUZZ_CHECK(range->start < range->stop && range->stop <= text.size());
        FUZZ_CHECK(std::string_view(text).substr(range->start).starts_with(Guidance::legacyHeading));
    }
    const std::string withoutGuide = Guidance::removingLegacyTerminalGuidance(text);
    FUZZ_CHECK(withoutGuide.size() <= text.size());

    if (!text::isValidUTF8(text) || Guidance::guidanceLeftAloneReason(text)) {
        return 0;
    }
    // What the installation does with a file it takes.
    const std::string once = Guidance::upsertingManagedAgentGuidanceBlock(Guidance::guidanceBlock(), text);
    FUZZ_CHECK(once.find(Guidance::beginMarker) != std::string::npos);
    FUZZ_CHECK(!Guidance::hasBrokenManagedBlock(once));
    FUZZ_CHECK(!Guidance::guidanceLeftAloneReason(once));
    FUZZ_CHECK(Guidance::upsertingManagedAgentGuidanceBlock(Guidance::guidanceBlock(), once) == once);
    return 0;
}
