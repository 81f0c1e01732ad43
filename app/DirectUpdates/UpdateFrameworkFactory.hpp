#pragma once

#include "UpdateFramework.hpp"

#include <functional>
#include <memory>
#include <string>

namespace tavrin {

// The engine this build has: the signed feed when one was configured, else updates off.
std::unique_ptr<UpdateFramework> makeUpdateFramework();

// How the application saves its windows, quits, and runs a newly installed binary once it
// has shut down; set by the application before the update driver starts.
void setUpdateRelaunchHandler(std::function<void(const std::string& binary)> handler);

} // namespace tavrin
