// The snapshot rows come from a page's script, and a page can answer anything in its
// place. The fast reader of the rows promises to answer only what the general decoder
// answers for the same text: the two must agree on every input, the fallback included.

#include "FuzzCheck.hpp"

#include "Application/Agent/BrowserAgentService.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = tavrin::fuzz::textOf(data, size);
    const tavrin::BrowserAgentValue read = tavrin::BrowserAgentService::snapshot(text);
    const tavrin::BrowserAgentValue reference = tavrin::BrowserAgentService::snapshotFromTree(text);
    FUZZ_CHECK(read == reference);
    return 0;
}
