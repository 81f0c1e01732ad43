#pragma once

// What reaches the X screen, read back from the server, for tests that must see what a
// person sees (a widget tree drawn by GSK does not show what another process, such as a
// web process, put on screen). X11's headers stay in the source.

#include <cstdint>
#include <optional>
#include <vector>

namespace tavrin::testing {

struct ScreenPixel {
    int red = 0;
    int green = 0;
    int blue = 0;

    friend bool operator==(const ScreenPixel&, const ScreenPixel&) = default;
};

class ScreenCapture {
public:
    // The whole root window of the current display now; none without a display.
    static std::optional<ScreenCapture> take();

    int width() const { return width_; }
    int height() const { return height_; }
    // All 0 outside the screen.
    ScreenPixel at(int x, int y) const;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> rgb_;
};

} // namespace tavrin::testing
