#pragma once

// One of the chrome's small square icon buttons: a symbol in a 28-point square whose fill
// and border follow its style (ToolbarIconButtonStyle) through the theme's style sheet.
// Its tooltip is its only label, for pointer and screen reader alike.

#include "Interface/Style/ToolbarIconButtonStyle.hpp"

#include <functional>
#include <memory>
#include <string_view>

namespace Gtk {
class Button;
}

namespace tavrin {

class ToolbarIconButton {
public:
    ToolbarIconButton(std::string_view symbol, std::string_view tooltip,
                      ToolbarIconButtonStyle style = {});
    ~ToolbarIconButton();
    ToolbarIconButton(const ToolbarIconButton&) = delete;
    ToolbarIconButton& operator=(const ToolbarIconButton&) = delete;

    Gtk::Button& widget();

    // A symbol without a freedesktop icon shows the desktop's missing-icon image.
    void setSymbol(std::string_view symbol);
    void setTooltip(std::string_view tooltip);
    void setStyle(const ToolbarIconButtonStyle& style);
    const ToolbarIconButtonStyle& style() const;
    // Replaces the click action.
    void setAction(std::function<void()> action);

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation_;
};

} // namespace tavrin
