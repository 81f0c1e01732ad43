/*
 * Hands out the split panes as one managed widget and connects a web view container's focus
 * callbacks to the window model. The panes object belongs to the box that shows it, so the two go
 * together when GTK releases the box. The callbacks hold the model weakly and do nothing once it
 * is gone.
 */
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
    SplitContentHolder(const std::shared_ptr<BrowserViewModel>& model, std::function<void()> laidOut)
        : content_(std::make_unique<SplitBrowserContent>(model)), laidOut_(std::move(laidOut))
    {
        add_css_class("browser-content");
        set_hexpand(true);
        set_vexpand(true);
        append(content_->widget());
        content_->setPasswordPromptBuilder(passwordPromptBuilder(model));
    }

protected:
    void size_allocate_vfunc(int width, int height, int baseline) override
    {
        // The base class lays out the panes first, so the callback runs when they already have
        // their new sizes.
        Gtk::Box::size_allocate_vfunc(width, height, baseline);
        if (laidOut_) {
            laidOut_();
        }
    }

private:
    std::unique_ptr<SplitBrowserContent> content_;
    std::function<void()> laidOut_;
};

} // namespace

Gtk::Widget* makeBrowserContent(const std::shared_ptr<BrowserViewModel>& model,
                                std::function<void()> laidOut)
{
    return Gtk::make_managed<SplitContentHolder>(model, std::move(laidOut));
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
        // A tab found in no group falls back to the focused index, held in range: with two groups,
        // 5 becomes 1 and -1 becomes 0. With no groups the index stays 0; the clamp is skipped
        // because its upper bound would be -1, below the lower one, which std::clamp does not
        // allow.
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
