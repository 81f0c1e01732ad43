#pragma once

#include "UpdateFramework.hpp"

#include <memory>

namespace tavrin {

// The engine this build has: the signed feed when one was configured, else updates off.
std::unique_ptr<UpdateFramework> makeUpdateFramework();

} // namespace tavrin
