#include "Interface/Window/BrowserContentSlot.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Interface/Prompts/PasswordPromptViews.hpp"
#include "Interface/WebViewContainer.hpp"
#include "Interface/Window/SplitBrowserContent.hpp"

#include <gtkmm.h>

#include <algorithm>

namespace tavrin {

namespace {

// The split panes, owned by the managed box that shows them.
class SplitContentHolder final : public Gtk::Box {
public:
    explicit SplitContentHolder(const std::shared_ptr<BrowserViewModel>& model)
        : content_(std::make_unique<SplitBrowserContent>(model))
    {
        add_css_class("browser-content");
        set_hexpand(true);
        set_vexpand(true);
        append(content_->widget());
        content_->setPasswordPromptBuilder(passwordPromptBuilder(model));
    }

private:
    std::unique_ptr<SplitBrowserContent> content_;
};

} // namespace

Gtk::Widget* makeBrowserContent(const std::shared_ptr<BrowserViewModel>& model)
{
    return Gtk::make_managed<SplitContentHolder>(model);
}

void wireWebViewFocus(WebViewContainer& container, const std::weak_ptr<BrowserViewModel>& model)
{
    container.onRestoreFocus = [model](const UUID& tabID, const BrowserFocusTarget& target) {
        if (auto window = model.lock()) {
            window->applyWebFocusRestoration(tabID, target);
        }
    };
    container.onContentFocus = [model](const UUID& tabID) {
        auto window = model.lock();
        if (!window) {
            return;
        }
        const BrowserWindowState& state = window->windowState();
        std::int64_t index = 0;
        if (auto found = state.groupIndexContaining(tabID)) {
            index = *found;
        } else if (!state.groups.empty()) {
            index = std::clamp<std::int64_t>(state.focusedGroupIndex, 0,
                                             static_cast<std::int64_t>(state.groups.size()) - 1);
        }
        window->focusWebContent(tabID, index);
    };
}

} // namespace tavrin
