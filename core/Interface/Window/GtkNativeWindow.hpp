#pragma once

// A GTK toplevel as the window model and the coordinator see it (NativeWindow). It does
// not own the toplevel: whoever made the window calls invalidate() before it goes, and
// every operation afterwards does nothing.

#include "Application/Window/WindowPorts.hpp"

typedef struct _GtkWindow GtkWindow;

namespace tavrin {

class GtkNativeWindow final : public NativeWindow {
public:
    explicit GtkNativeWindow(GtkWindow* window) : window_(window) {}

    GtkWindow* window() const { return window_; }
    void invalidate() { window_ = nullptr; }

    bool isKeyWindow() const override;
    void present() override;
    // Asks the window to close, as its close button does (its close-request runs).
    void close() override;

    // The toplevel behind a native window made here, or nullptr.
    static GtkWindow* toplevel(const std::shared_ptr<NativeWindow>& window);

private:
    GtkWindow* window_;
};

} // namespace tavrin
