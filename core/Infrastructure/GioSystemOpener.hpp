#pragma once

// The window's opener port over GIO: an address goes to the desktop's default
// application for it; a file is shown selected through the file manager's D-Bus
// interface (org.freedesktop.FileManager1), else its folder is opened. Nothing here
// blocks: each answer comes on a later turn of the main loop.

#include "Application/Window/WindowPorts.hpp"

namespace tavrin {

class GioSystemOpener final : public SystemOpener {
public:
    void openURI(const URL& url, Answer answer) override;
    void revealInFileManager(const std::filesystem::path& path, Answer answer) override;
};

} // namespace tavrin
