#pragma once

// The find-in-page bar of one tab: search field, match counter, previous, next and close.
// It keeps no search state: it shows the tab's find state from the window model and hands
// every edit and button to the model, which searches the page.

#include "Application/Window/TabRegistry.hpp"
#include "Support/UUID.hpp"

#include <functional>
#include <memory>

namespace Gtk {
class Widget;
class Entry;
} // namespace Gtk

namespace tavrin {

class BrowserViewModel;

class FindBarView {
public:
    FindBarView(std::weak_ptr<BrowserViewModel> model, const UUID& tabID);
    ~FindBarView();
    FindBarView(const FindBarView&) = delete;
    FindBarView& operator=(const FindBarView&) = delete;

    Gtk::Widget& widget();
    Gtk::Entry& field();
    const UUID& tabID() const;

    // Shows the state: the field's text (left alone while it already reads the query, so
    // typing keeps its cursor), the counter and its warning colour.
    void update(const FindInPageState& state);
    // The field takes the keyboard and the model learns the find bar has it.
    void focusField();
    bool fieldHasFocus() const;
    // Keeps the bar within `width`: see FindBarAppearance::fit.
    void fitWithin(int width);

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation_;
};

// The content of a pane whose group has no tab: a globe and a "New Tab" button.
class EmptyTabView {
public:
    explicit EmptyTabView(std::function<void()> action);
    ~EmptyTabView();
    EmptyTabView(const EmptyTabView&) = delete;
    EmptyTabView& operator=(const EmptyTabView&) = delete;

    Gtk::Widget& widget();

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation_;
};

} // namespace tavrin
