#pragma once

// The desktop's open and save panels (GtkFileChooserNative: through the file-chooser
// portal when there is one), modal over the application's active window.

#include "Application/Window/WindowPorts.hpp"

typedef struct _GtkFileChooser GtkFileChooser;

namespace tavrin {

class GtkFilePanels final : public FilePanels {
public:
    void chooseFileToOpen(const std::vector<std::string>& allowedExtensions,
                          const std::string& message, Choice choice) override;
    void chooseSaveLocation(const std::string& suggestedName, const std::string& message,
                            Choice choice) override;

    // The panel last shown and not yet answered (for tests); null when none.
    static GtkFileChooser* pendingPanel();
    // Answers the pending panel as the person would: with `path`, or cancelled.
    static void answerPendingPanel(const std::optional<std::filesystem::path>& path);
};

} // namespace tavrin
