#pragma once

// The bar above the page that shows the window model's start notice (what of the saved
// session could not be read, why nothing is kept, a refused search engine) until the
// person closes it, with its × or Escape while the bar has the keyboard. It stands apart
// from the status bubble, so the window's replies to the person's actions show at once
// beside it and never hide it.

#include <memory>
#include <string>

namespace Gtk {
class Widget;
} // namespace Gtk

namespace tavrin {

class BrowserViewModel;

class StartNoticeBar {
public:
    // Holds the model weakly: the window owns it.
    explicit StartNoticeBar(const std::shared_ptr<BrowserViewModel>& model);
    ~StartNoticeBar();
    StartNoticeBar(const StartNoticeBar&) = delete;
    StartNoticeBar& operator=(const StartNoticeBar&) = delete;

    Gtk::Widget& widget();
    // The notice on show; empty while the bar is hidden.
    std::string shownText() const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

} // namespace tavrin
