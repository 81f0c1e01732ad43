/*
 * Converts work panels to and from their stored names through one shared table.
 */
#include "Domain/BrowserFocusModels.hpp"

namespace tavrin {

std::string_view rawValue(BrowserPanel panel)
{
    return enumName(panel, browserPanelNames);
}

std::optional<BrowserPanel> browserPanelFromRawValue(std::string_view text)
{
    return enumValue(text, browserPanelNames);
}

} // namespace tavrin
