/*
 * Reads the X root window back as packed 8-bit RGB. take() opens its own display connection,
 * fetches the whole window in one request, converts each pixel through the image's colour masks
 * and closes the connection before it returns, so at() works from memory and shows the screen as
 * it was at that moment.
 */
#include "TestSupport/ScreenCapture.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tavrin::testing {

namespace {

// The component of a pixel under a 24- or 32-bit visual's mask, scaled to 8 bits.
int component(unsigned long pixel, unsigned long mask)
{
    // A visual without colour masks reports 0, and the shift loop below would never find a set
    // bit.
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    while (((mask >> shift) & 1u) == 0) {
        ++shift;
    }
    // The largest value the mask can hold: 0xf800 gives shift 11 and maximum 31, so a raw 31
    // becomes 255 and a raw 16 becomes 131.
    const unsigned long maximum = mask >> shift;
    return static_cast<int>(((pixel & mask) >> shift) * 255 / maximum);
}

} // namespace

std::optional<ScreenCapture> ScreenCapture::take()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return std::nullopt;
    }
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, root, &attributes);
    XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) {
        XCloseDisplay(display);
        return std::nullopt;
    }
    ScreenCapture capture;
    capture.width_ = attributes.width;
    capture.height_ = attributes.height;
    capture.rgb_.resize(static_cast<std::size_t>(capture.width_) * capture.height_ * 3);
    for (int y = 0; y < capture.height_; ++y) {
        for (int x = 0; x < capture.width_; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // Rows follow each other without padding, three bytes a pixel: in a capture 10 wide,
            // pixel (2, 1) starts at byte 36.
            std::uint8_t* out = &capture.rgb_[(static_cast<std::size_t>(y) * capture.width_ + x) * 3];
            out[0] = static_cast<std::uint8_t>(component(pixel, image->red_mask));
            out[1] = static_cast<std::uint8_t>(component(pixel, image->green_mask));
            out[2] = static_cast<std::uint8_t>(component(pixel, image->blue_mask));
        }
    }
    XDestroyImage(image);
    XCloseDisplay(display);
    return capture;
}

ScreenPixel ScreenCapture::at(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return {};
    }
    const std::uint8_t* in = &rgb_[(static_cast<std::size_t>(y) * width_ + x) * 3];
    return {in[0], in[1], in[2]};
}

} // namespace tavrin::testing
