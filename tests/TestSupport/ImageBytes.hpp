#pragma once

// Image files for pages that load one, made by GDK so no fixture file is needed.

#include <string>

namespace tavrin::testing {

// The bytes of a small PNG (2 x 2 pixels: red, green, blue, white).
std::string pngImage();

} // namespace tavrin::testing
