#pragma once

// Lets a middle click on a tab close it without taking any other click: only mouse button
// 2 is watched, so left and right clicks, scrolling and moves reach the row, its close
// button and its context menu as before.

#include <functional>

namespace Gtk {
class Widget;
}

namespace tavrin {

struct MiddleClickCaptureView {
    MiddleClickCaptureView() = delete;

    // The watch lives with the widget; the action runs once per press of button 2.
    static void attach(Gtk::Widget& widget, std::function<void()> onMiddleClick);
};

} // namespace tavrin
