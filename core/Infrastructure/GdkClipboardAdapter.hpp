#pragma once

// The window's clipboard port over the desktop's clipboard (GdkClipboard of the default
// display).

#include "Application/Window/WindowPorts.hpp"

namespace tavrin {

class GdkClipboardAdapter final : public Clipboard {
public:
    // The text replaces whatever the clipboard held; nothing when no display is open.
    void setString(const std::string& text) override;
};

} // namespace tavrin
