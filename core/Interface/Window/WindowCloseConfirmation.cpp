/*
 * Asks whether a window may close and passes the choice to a callback as true or false. The entry
 * function at the end takes the tab count and theme from the model and hands them to a
 * heap-allocated object that builds and presents the prompt. Both buttons and dismissal lead to
 * the same finishing step, which hides the prompt, queues the object's deletion and then runs the
 * callback.
 */
#include "Interface/Window/WindowCloseConfirmation.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/PromptWindow.hpp"
#include "Interface/Style/ChromeStyle.hpp"
#include "Interface/Window/GtkNativeWindow.hpp"
#include "Support/MainQueue.hpp"

#include <gtkmm.h>
#include <gtkmm/init.h>

#include <utility>

namespace tavrin {

namespace {

// One question on screen. Keeps itself alive until it has answered.
class WindowCloseConfirmationWindow {
public:
    static void show(std::size_t tabCount, GtkWindow* parent, const ThemeSchema& theme,
                     WindowCloseAnswer answer)
    {
        // Nothing else keeps this pointer: the object lives until finish() queues its deletion, so
        // the handlers may capture this after show() has returned.
        auto* shown = new WindowCloseConfirmationWindow(std::move(answer));
        shown->build(tabCount, parent, theme);
    }

private:
    explicit WindowCloseConfirmationWindow(WindowCloseAnswer answer) : answer_(std::move(answer)) {}

    void build(std::size_t tabCount, GtkWindow* parent, const ThemeSchema& theme)
    {
        Gtk::init_gtkmm_internals();
        window_ = makePromptWindow(WindowCloseConfirmationNames::window,
                                   WindowCloseConfirmationText::message, 380, parent);
        // Asked over the window, in its colours.
        chromeStyle::applyTheme(*window_, theme);

        // Managed widgets belong to the container they are added to, so the whole tree goes when
        // window_ is destroyed.
        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
        content->set_margin(20);

        auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
        auto* icon = Gtk::make_managed<Gtk::Image>();
        icon->set_from_icon_name("dialog-warning-symbolic");
        icon->set_pixel_size(32);
        icon->set_valign(Gtk::Align::START);
        header->append(*icon);

        auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
        auto* heading = Gtk::make_managed<Gtk::Label>(WindowCloseConfirmationText::message);
        heading->set_xalign(0);
        heading->add_css_class("title-4");
        texts->append(*heading);
        auto* informative =
            Gtk::make_managed<Gtk::Label>(WindowCloseConfirmationText::informativeText(tabCount));
        informative->set_wrap(true);
        informative->set_max_width_chars(44);
        informative->set_xalign(0);
        texts->append(*informative);
        header->append(*texts);
        content->append(*header);

        // GTK puts the default button last, at the right.
        auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        buttons->set_halign(Gtk::Align::END);
        buttons->set_homogeneous(true);
        auto* cancel = Gtk::make_managed<Gtk::Button>(WindowCloseConfirmationText::cancelButton);
        cancel->set_name(WindowCloseConfirmationNames::cancelButton);
        cancel->signal_clicked().connect([this] { finish(false); });
        buttons->append(*cancel);
        auto* close = Gtk::make_managed<Gtk::Button>(WindowCloseConfirmationText::closeButton);
        close->set_name(WindowCloseConfirmationNames::closeButton);
        close->add_css_class("destructive-action");
        close->signal_clicked().connect([this] { finish(true); });
        buttons->append(*close);
        content->append(*buttons);

        window_->set_child(*content);
        window_->set_default_widget(*close);
        // Dismissing counts as a no, so the callback still hears an answer when neither button is
        // pressed.
        dismissOnCloseOrEscape(*window_, [this] { finish(false); });
        window_->present();
        // With Close both default and focused, Enter right after opening confirms the closing.
        close->grab_focus();
    }

    void finish(bool mayClose)
    {
        // exchange returns the old value: the first call sees false and goes on, a later one sees
        // true and returns. Without this, a second event before the queued deletion would call a
        // moved-from answer and delete the object twice.
        if (std::exchange(finished_, true)) {
            return;
        }
        window_->hide();
        // The answer may close windows; the question goes on the next turn, since this
        // runs inside one of its own handlers.
        WindowCloseAnswer answer = std::move(answer_);
        // The callback was moved to a local first, so it no longer depends on this object's
        // lifetime.
        MainQueue::async([this] { delete this; });
        answer(mayClose);
    }

    WindowCloseAnswer answer_;
    std::unique_ptr<Gtk::Window> window_;
    bool finished_ = false;
};

} // namespace

void askToCloseWindow(const std::shared_ptr<BrowserViewModel>& model,
                      const std::shared_ptr<NativeWindow>& presentingWindow,
                      WindowCloseAnswer answer)
{
    // The model must not be null. The count is taken once, so tabs opened or closed while the
    // question waits do not change its text.
    WindowCloseConfirmationWindow::show(model->windowState().allTabs().size(),
                                        GtkNativeWindow::toplevel(presentingWindow),
                                        model->activeTheme(), std::move(answer));
}

} // namespace tavrin
