#pragma once

// A terminal tab's login shell in a VTE terminal. The session owns the terminal widget for
// its whole life, so a panel that goes away and comes back shows the same screen; the
// shell is started once, on the first `startIfNeeded()`.
//
// TavrinLocalProcessTerminalView adds what VTE leaves to its host: a right-click menu with
// Copy and Paste, Ctrl+Shift+C / Ctrl+Shift+V / Shift+Insert, and pasting an image from
// the clipboard as a PNG file whose quoted path is typed at the prompt.

#include "Interface/Terminal/TerminalLaunch.hpp"
#include "Interface/Terminal/TerminalPTYRegistry.hpp"

#include <sigc++/signal.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _VteTerminal VteTerminal;
typedef struct _GdkTexture GdkTexture;
typedef struct _GError GError;
namespace Gtk {
class Widget;
}

namespace tavrin {

class TavrinLocalProcessTerminalView : public std::enable_shared_from_this<TavrinLocalProcessTerminalView> {
public:
    static std::shared_ptr<TavrinLocalProcessTerminalView> create();
    ~TavrinLocalProcessTerminalView();

    VteTerminal* terminal() const { return terminal_; }
    GtkWidget* widget() const;
    // Where pasted images go; none: an image is never written and text is pasted.
    std::optional<std::filesystem::path> imagePasteDirectory;

    // An image on the clipboard becomes a file and its quoted path; else the text.
    void paste();
    void copy();
    // Closes the pseudo-terminal and lets go of the widget (taken out of its container).
    void close();

private:
    TavrinLocalProcessTerminalView();
    void install();
    void pasteText();
    void pasteTexture(GdkTexture* texture);

    VteTerminal* terminal_ = nullptr;
    GtkWidget* menu_ = nullptr;
};

class TerminalPTYSession : public TerminalSessionHandle,
                           public std::enable_shared_from_this<TerminalPTYSession> {
public:
    static std::shared_ptr<TerminalPTYSession>
    create(std::string id, std::string title, const URL& cwdURL,
           std::map<std::string, std::string> additionalEnvironment);
    ~TerminalPTYSession() override;

    const std::string& id() const { return id_; }
    const std::string& title() const { return title_; }
    const std::filesystem::path& cwd() const { return cwd_; }
    const std::map<std::string, std::string>& additionalEnvironment() const { return environment_; }
    bool isStarted() const { return isStarted_; }
    // The shell's process id once it runs; -1 before, or when it could not start.
    int childPID() const { return childPID_; }

    // The terminal widget; null once the session has ended.
    Gtk::Widget* terminalWidget() const;
    TavrinLocalProcessTerminalView& terminalView() const { return *view_; }

    // First call: starts the login shell (a failure is written into the terminal and
    // announced, and the session stays started). Later calls: focus the terminal when it
    // is in a window.
    void startIfNeeded();
    void terminate() override;

    // A line shown above the shell's first output (why the folder's agent files were not
    // prepared); set before the first `startIfNeeded()`.
    std::optional<std::string> startNotice;
    // The terminal's own start-up files (see terminalLaunch::shellLaunch); empty until the
    // shell starts through them, removed when the session ends.
    const std::filesystem::path& startupFolder() const { return startupFolder_; }

    // "Could not start <shell>: <reason>", once, when the shell could not be started.
    sigc::signal<void(const std::string&)> startFailed;

private:
    TerminalPTYSession(std::string id, std::string title, std::filesystem::path cwd,
                       std::map<std::string, std::string> environment);
    void configureTerminalView();
    void focusTerminal();
    static void spawned(VteTerminal* terminal, int pid, GError* error, void* data);
    terminalLaunch::ShellLaunch prepareShellLaunch(const std::map<std::string, std::string>& parent);
    void removeStartupFolder();

    std::string id_;
    std::string title_;
    std::filesystem::path cwd_;
    std::map<std::string, std::string> environment_;
    std::shared_ptr<TavrinLocalProcessTerminalView> view_;
    std::string shell_;
    std::filesystem::path startupFolder_;
    bool isStarted_ = false;
    int childPID_ = -1;
};

} // namespace tavrin
