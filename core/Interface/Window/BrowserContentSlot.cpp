#include "Interface/Window/BrowserContentSlot.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/WebKitTabController.hpp"
#include "Interface/WebViewContainer.hpp"

#include <gtkmm.h>

#include <algorithm>

namespace tavrin {

namespace {

// The focused tab's page filling the content area: the stand-in for the split panes.
class FocusedTabContent final : public Gtk::Box {
public:
    explicit FocusedTabContent(const std::shared_ptr<BrowserViewModel>& model) : model_(model)
    {
        add_css_class("browser-content");
        add_css_class("split-pane");
        set_hexpand(true);
        set_vexpand(true);
        host_ = WebViewContainer{}.makeView();
        Gtk::Widget& page = host_->widget();
        page.set_hexpand(true);
        page.set_vexpand(true);
        append(page);
        subscription_ = model->changed.connect([this] { update(); });
        update();
    }

    ~FocusedTabContent() override { subscription_.disconnect(); }

private:
    void update()
    {
        // Making a tab's engine reports a change of its own; that one finds it made.
        if (updating_) {
            return;
        }
        auto model = model_.lock();
        if (!model) {
            return;
        }
        updating_ = true;
        WebViewContainer container;
        auto tab = model->focusedTab();
        // A page element shown fullscreen keeps its web view in the fullscreen view.
        if (tab && model->elementFullscreenTab() && model->elementFullscreenTab()->id == tab->id) {
            updating_ = false;
            return;
        }
        if (tab) {
            auto engine = model->engine(tab->id);
            if (!engine) {
                engine = model->controller(*tab);
            }
            container.controller = std::dynamic_pointer_cast<WebKitTabController>(engine);
        }
        container.focusRequest = model->focusRestorationRequest();
        wireWebViewFocus(container, model_);
        container.updateView(*host_);
        updating_ = false;
    }

    std::weak_ptr<BrowserViewModel> model_;
    std::unique_ptr<WebViewHostView> host_;
    sigc::connection subscription_;
    bool updating_ = false;
};

} // namespace

Gtk::Widget* makeBrowserContent(const std::shared_ptr<BrowserViewModel>& model)
{
    return Gtk::make_managed<FocusedTabContent>(model);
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
