/*
 * Runs one terminal tab's shell in a VTE widget and ends it again. The view owns the widget and
 * handles copy, paste and the menu; the session owns the view and the shell's start.
 * startIfNeeded() picks the shell, writes its start-up files, merges the environment and asks VTE
 * to spawn; the answer comes later in spawned(), which records the process id or reports the
 * failure. terminate() signals the shell, closes the view and removes the files. The clipboard,
 * spawn and idle callbacks hold weak pointers because their owner may be gone by then, and the
 * widget is null after close().
 */
#include "Interface/Terminal/TerminalPTYSession.hpp"

#include "Interface/Terminal/TerminalLaunch.hpp"
#include "Support/AppPaths.hpp"
#include "Support/AtomicFile.hpp"

#include <gtkmm.h>
#include <vte/vte.h>

#include <csignal>
#include <sys/types.h>

namespace tavrin {

namespace {

GdkRGBA rgba(double red, double green, double blue)
{
    return GdkRGBA{static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue), 1};
}

// The widget out of whatever holds it: a stack's page or a plain child.
void detach(GtkWidget* widget)
{
    GtkWidget* parent = gtk_widget_get_parent(widget);
    if (!parent) {
        return;
    }
    // A stack or a box keeps its own record of its children, so each is asked to remove the widget
    // itself; a bare unparent is left for other parents.
    if (GTK_IS_STACK(parent)) {
        gtk_stack_remove(GTK_STACK(parent), widget);
    } else if (GTK_IS_BOX(parent)) {
        gtk_box_remove(GTK_BOX(parent), widget);
    } else {
        gtk_widget_unparent(widget);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// TavrinLocalProcessTerminalView
// ---------------------------------------------------------------------------

std::shared_ptr<TavrinLocalProcessTerminalView> TavrinLocalProcessTerminalView::create()
{
    // install() needs weak_from_this(), which is empty until a shared pointer owns the object, so
    // it cannot run in the constructor.
    std::shared_ptr<TavrinLocalProcessTerminalView> view(new TavrinLocalProcessTerminalView());
    view->install();
    return view;
}

TavrinLocalProcessTerminalView::TavrinLocalProcessTerminalView()
{
    // A new widget has a floating reference. Sinking it makes this object an owner, so the
    // terminal survives being taken out of one container and put into another, until close() gives
    // the reference up.
    terminal_ = VTE_TERMINAL(g_object_ref_sink(vte_terminal_new()));
}

TavrinLocalProcessTerminalView::~TavrinLocalProcessTerminalView()
{
    close();
}

GtkWidget* TavrinLocalProcessTerminalView::widget() const
{
    return terminal_ ? GTK_WIDGET(terminal_) : nullptr;
}

void TavrinLocalProcessTerminalView::install()
{
    GtkWidget* widget = GTK_WIDGET(terminal_);
    // The widget owns the actions and this object owns the widget, so a strong pointer in the
    // actions would form a cycle and neither would be freed.
    std::weak_ptr<TavrinLocalProcessTerminalView> weak = weak_from_this();

    auto actions = Gio::SimpleActionGroup::create();
    actions->add_action("copy", [weak] {
        if (auto view = weak.lock()) {
            view->copy();
        }
    });
    actions->add_action("paste", [weak] {
        if (auto view = weak.lock()) {
            view->paste();
        }
    });
    // The group's name is the prefix in "terminal.copy" and "terminal.paste", which the shortcuts
    // and the menu below use to find the actions from this widget.
    gtk_widget_insert_action_group(widget, "terminal", G_ACTION_GROUP(actions->gobj()));

    // The keys are taken before VTE sees them, so they never reach the shell.
    auto* shortcuts = gtk_shortcut_controller_new();
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(shortcuts), GTK_PHASE_CAPTURE);
    const std::pair<const char*, const char*> keys[] = {
        {"<Control><Shift>v", "terminal.paste"},
        {"<Shift>Insert", "terminal.paste"},
        {"<Control><Shift>c", "terminal.copy"},
    };
    for (const auto& [trigger, action] : keys) {
        gtk_shortcut_controller_add_shortcut(
            GTK_SHORTCUT_CONTROLLER(shortcuts),
            gtk_shortcut_new(gtk_shortcut_trigger_parse_string(trigger),
                             gtk_named_action_new(action)));
    }
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(shortcuts));

    // VTE has no menu of its own: a right click offers Copy and Paste.
    auto menuModel = Gio::Menu::create();
    menuModel->append("Copy", "terminal.copy");
    menuModel->append("Paste", "terminal.paste");
    menu_ = gtk_popover_menu_new_from_model(G_MENU_MODEL(menuModel->gobj()));
    // The popover is attached by hand, not through a container, so it must also be unparented by
    // hand before the terminal goes; close() does that.
    gtk_widget_set_parent(menu_, widget);
    gtk_popover_set_has_arrow(GTK_POPOVER(menu_), FALSE);
    auto* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_SECONDARY);
    using Pressed = void (*)(GtkGestureClick*, int, double, double, gpointer);
    const Pressed pressed = [](GtkGestureClick*, int, double x, double y, gpointer data) {
        auto* menu = static_cast<GtkWidget*>(data);
        // The gesture sits on the widget that is also the menu's parent, so the click's
        // coordinates can be used as they are; the 1 by 1 rectangle makes the menu open at the
        // pointer.
        const GdkRectangle point{static_cast<int>(x), static_cast<int>(y), 1, 1};
        gtk_popover_set_pointing_to(GTK_POPOVER(menu), &point);
        gtk_popover_popup(GTK_POPOVER(menu));
    };
    g_signal_connect(click, "pressed", G_CALLBACK(pressed), menu_);
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(click));
}

void TavrinLocalProcessTerminalView::copy()
{
    if (terminal_) {
        vte_terminal_copy_clipboard_format(terminal_, VTE_FORMAT_TEXT);
    }
}

void TavrinLocalProcessTerminalView::paste()
{
    if (!terminal_) {
        return;
    }
    GdkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(terminal_));
    GdkContentFormats* formats = gdk_clipboard_get_formats(clipboard);
    // An image wins when the clipboard offers both image and text; without a folder to save it in,
    // the paste is plain text.
    if (!imagePasteDirectory || !gdk_content_formats_contain_gtype(formats, GDK_TYPE_TEXTURE)) {
        pasteText();
        return;
    }
    // The C callback takes only a raw pointer, so the weak pointer travels on the heap, and the
    // callback's unique_ptr frees it on each path. The view may be closed or destroyed while the
    // clipboard is being read.
    auto* weak = new std::weak_ptr<TavrinLocalProcessTerminalView>(weak_from_this());
    gdk_clipboard_read_texture_async(
        clipboard, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::weak_ptr<TavrinLocalProcessTerminalView>> held(
                static_cast<std::weak_ptr<TavrinLocalProcessTerminalView>*>(data));
            // The finish call hands over a reference, released below even when the view is gone.
            // Null means the read failed, and the view then tries the text.
            GdkTexture* texture =
                gdk_clipboard_read_texture_finish(GDK_CLIPBOARD(source), result, nullptr);
            if (auto view = held->lock()) {
                if (texture) {
                    view->pasteTexture(texture);
                } else {
                    view->pasteText();
                }
            }
            if (texture) {
                g_object_unref(texture);
            }
        },
        weak);
}

void TavrinLocalProcessTerminalView::pasteText()
{
    if (terminal_) {
        vte_terminal_paste_clipboard(terminal_);
    }
}

void TavrinLocalProcessTerminalView::pasteTexture(GdkTexture* texture)
{
    if (!terminal_ || !imagePasteDirectory) {
        return;
    }
    GBytes* png = gdk_texture_save_to_png_bytes(texture);
    if (!png) {
        pasteText();
        return;
    }
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(png, &size));
    const std::filesystem::path path =
        *imagePasteDirectory /
        terminalLaunch::pastedImageFileName(std::chrono::system_clock::now());
    bool written = false;
    // This runs from a GTK callback, and an exception must not unwind through C code. A flag
    // carries the result, so the bytes are released once on success and on failure alike.
    try {
        std::filesystem::create_directories(*imagePasteDirectory);
        AtomicFile::write(path, std::string_view(bytes, size));
        written = true;
    } catch (const std::exception&) {
        written = false;
    }
    g_bytes_unref(png);
    if (!written) {
        gtk_widget_error_bell(GTK_WIDGET(terminal_));
        pasteText();
        return;
    }
    // vte_terminal_feed_child() sends bytes to the shell as if typed. No line end is sent, so the
    // path waits at the prompt for the person to go on.
    const std::string typed = terminalLaunch::quotedPastePath(path.string());
    vte_terminal_feed_child(terminal_, typed.data(), static_cast<gssize>(typed.size()));
}

void TavrinLocalProcessTerminalView::close()
{
    if (!terminal_) {
        return;
    }
    // Cleared before the teardown, so anything it sets off finds the view already closed, and a
    // second close(), as from the destructor after terminate(), returns at once.
    VteTerminal* terminal = terminal_;
    terminal_ = nullptr;
    if (menu_) {
        gtk_widget_unparent(menu_);
        menu_ = nullptr;
    }
    // The parent holds a reference too, and it has to go first for the unref below to be the last.
    detach(GTK_WIDGET(terminal));
    // The last reference: the terminal goes, and with it the pseudo-terminal, whose
    // hang-up ends a shell that ignored SIGTERM. (vte_terminal_set_pty(nullptr) crashes in
    // VTE 0.70 on a terminal that is no longer realized.)
    g_object_unref(terminal);
}

// ---------------------------------------------------------------------------
// TerminalPTYSession
// ---------------------------------------------------------------------------

std::shared_ptr<TerminalPTYSession>
TerminalPTYSession::create(std::string id, std::string title, const URL& cwdURL,
                           std::map<std::string, std::string> additionalEnvironment)
{
    // The path is tidied as text without touching the disk: /a/./b/../c becomes /a/c.
    const std::filesystem::path cwd = cwdURL.filePath().lexically_normal();
    std::shared_ptr<TerminalPTYSession> session(new TerminalPTYSession(
        std::move(id), std::move(title), cwd, std::move(additionalEnvironment)));
    session->configureTerminalView();
    return session;
}

TerminalPTYSession::TerminalPTYSession(std::string id, std::string title,
                                       std::filesystem::path cwd,
                                       std::map<std::string, std::string> environment)
    : id_(std::move(id)), title_(std::move(title)), cwd_(std::move(cwd)),
      environment_(std::move(environment)), view_(TavrinLocalProcessTerminalView::create())
{
    // For a tab in /work/site, images go to /work/site/.tavrin/attachments; the folder is created
    // only when an image is pasted.
    view_->imagePasteDirectory = cwd_ / ".tavrin" / "attachments";
}

TerminalPTYSession::~TerminalPTYSession()
{
    // Covers a session dropped without terminate(); after terminate() the path is empty and this
    // does nothing.
    removeStartupFolder();
}

Gtk::Widget* TerminalPTYSession::terminalWidget() const
{
    GtkWidget* widget = view_->widget();
    return widget ? Glib::wrap(widget) : nullptr;
}

void TerminalPTYSession::configureTerminalView()
{
    VteTerminal* terminal = view_->terminal();
    const GdkRGBA foreground = rgba(0.86, 0.86, 0.86);
    const GdkRGBA background = rgba(0.08, 0.08, 0.09);
    // No palette is given, so the sixteen basic colours stay VTE's defaults and only text and
    // background change.
    vte_terminal_set_colors(terminal, &foreground, &background, nullptr, 0);
    vte_terminal_set_cursor_blink_mode(terminal, VTE_CURSOR_BLINK_OFF);
    vte_terminal_set_cursor_shape(terminal, VTE_CURSOR_SHAPE_BLOCK);
    PangoFontDescription* font = pango_font_description_from_string("Monospace 11.5");
    vte_terminal_set_font(terminal, font);
    pango_font_description_free(font);
    gtk_widget_set_hexpand(GTK_WIDGET(terminal), TRUE);
    gtk_widget_set_vexpand(GTK_WIDGET(terminal), TRUE);
    gtk_widget_add_css_class(GTK_WIDGET(terminal), "tavrin-terminal");
}

void TerminalPTYSession::focusTerminal()
{
    GtkWidget* widget = view_->widget();
    // A widget outside a window or not yet mapped cannot usefully take the keyboard, so the call
    // does nothing then; startIfNeeded() on a started session tries again.
    if (widget && gtk_widget_get_root(widget) && gtk_widget_get_mapped(widget)) {
        gtk_widget_grab_focus(widget);
    }
}

void TerminalPTYSession::startIfNeeded()
{
    if (isStarted_) {
        focusTerminal();
        return;
    }
    // Set before the attempt, not after the answer, so a second call made while the spawn is
    // pending does not start another shell.
    isStarted_ = true;
    VteTerminal* terminal = view_->terminal();
    if (!terminal) {
        return;
    }

    if (startNotice) {
        // Shown above whatever the shell prints, so it is the line before the prompt.
        const std::string line = "\x1b[33m" + *startNotice + "\x1b[0m\r\n";
        // vte_terminal_feed() writes to the display, not to the shell, so it works before a shell
        // exists; the escape codes turn the line yellow and then reset the colour.
        vte_terminal_feed(terminal, line.data(), static_cast<gssize>(line.size()));
    }

    // Must come before prepareShellLaunch(), which reads shell_ to choose the kind of launch.
    shell_ = terminalLaunch::currentShell();
    const auto parent = terminalLaunch::processEnvironment();
    terminalLaunch::ShellLaunch launch = prepareShellLaunch(parent);
    // Three layers, the later one winning: the defaults, then the variables given to this session,
    // then those of the launch. The launch comes last because its ENV or ZDOTDIR must point at the
    // terminal's own files, whatever the session was given.
    std::vector<std::string> environment = terminalLaunch::mergedEnvironment(
        terminalLaunch::defaultEnvironment(parent), environment_);
    environment = terminalLaunch::mergedEnvironment(std::move(environment), launch.environment);

    // With FILE_AND_ARGV_ZERO the first entry is the program and the second its argv[0].
    std::vector<char*> argv{const_cast<char*>(shell_.c_str())};
    // For bash the list becomes /bin/bash, bash, --rcfile, the file, -i and null. The entries only
    // point into shell_ and launch.arguments, so neither may change before the spawn call.
    for (auto& argument : launch.arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envv;
    envv.reserve(environment.size() + 1);
    for (const auto& entry : environment) {
        envv.push_back(const_cast<char*>(entry.c_str()));
    }
    envv.push_back(nullptr);

    // The spawn answers on a later turn, when the session may be gone; spawned() takes this
    // pointer over and frees it.
    auto* weak = new std::weak_ptr<TerminalPTYSession>(weak_from_this());
    // VTE_SPAWN_NO_PARENT_ENVV keeps this process's own variables out, so the shell gets those in
    // envv and not the rest of the browser's environment. The -1 asks for the default timeout.
    vte_terminal_spawn_async(
        terminal, VTE_PTY_DEFAULT, cwd_.c_str(), argv.data(), envv.data(),
        static_cast<GSpawnFlags>(G_SPAWN_FILE_AND_ARGV_ZERO | VTE_SPAWN_NO_PARENT_ENVV), nullptr,
        nullptr, nullptr, -1, nullptr, &TerminalPTYSession::spawned, weak);

    // Focus once the terminal has found its place in the window.
    // Ahead of drawing: on a busy machine a frame is always pending, and an idle step of
    // the default priority might never run.
    Glib::signal_idle().connect_once(
        [weakSession = weak_from_this()] {
            if (auto session = weakSession.lock()) {
                session->focusTerminal();
            }
        },
        Glib::PRIORITY_HIGH_IDLE);
}

terminalLaunch::ShellLaunch
TerminalPTYSession::prepareShellLaunch(const std::map<std::string, std::string>& parent)
{
    // The client's folder, as the window named it; without one the shell starts plainly.
    std::filesystem::path clientFolder;
    if (const auto cli = environment_.find("TAVRIN_CLI_PATH"); cli != environment_.end()) {
        // /opt/app/bin/tavrin gives /opt/app/bin; a bare file name has an empty parent and so
        // leads to a plain start.
        clientFolder = std::filesystem::path(cli->second).parent_path();
    }
    std::optional<std::filesystem::path> folder;
    if (!clientFolder.empty()) {
        if (const auto application = AppPaths::applicationFolder()) {
            const auto terminals = *application / "terminals";
            // The outer folder is prepared first, then one named after the tab, so that two
            // terminals do not write over each other's start-up files.
            if (AppPaths::prepareOwnerOnlyFolder(terminals) &&
                AppPaths::prepareOwnerOnlyFolder(terminals / id_)) {
                folder = terminals / id_;
            }
        }
    }
    if (!folder) {
        return terminalLaunch::shellLaunch(shell_, {}, {}, parent);
    }
    terminalLaunch::ShellLaunch launch =
        terminalLaunch::shellLaunch(shell_, clientFolder, *folder, parent);
    try {
        for (const auto& [name, text] : launch.files) {
            // Mode 0600 lets only the owner read or change a file that the shell is going to run.
            AtomicFile::write(*folder / name, text, 0600);
        }
        startupFolder_ = *folder;
    } catch (const std::exception&) {
        // A shell that starts plainly beats one that does not start.
        return terminalLaunch::shellLaunch(shell_, {}, {}, parent);
    }
    return launch;
}

void TerminalPTYSession::removeStartupFolder()
{
    if (startupFolder_.empty()) {
        return;
    }
    std::error_code error;
    // The overload with an error code reports failure without throwing, which matters because the
    // destructor calls this.
    std::filesystem::remove_all(startupFolder_, error);
    startupFolder_.clear();
}

void TerminalPTYSession::spawned(VteTerminal*, int pid, GError* error, void* data)
{
    std::unique_ptr<std::weak_ptr<TerminalPTYSession>> held(
        static_cast<std::weak_ptr<TerminalPTYSession>*>(data));
    auto session = held->lock();
    // The shell may have started after its session went away; nothing else holds its process id
    // then, so it is told to end here.
    if (!session) {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
        }
        return;
    }
    if (!error && pid > 0) {
        // A positive id tells terminate() whom to signal, and TerminalKeyHold waits for it before
        // it writes the held keys.
        session->childPID_ = pid;
        return;
    }
    const std::string message = "Could not start " + session->shell_ + ": " +
                                (error && error->message ? error->message : "unknown error");
    // The view may be closed by now, so the message is shown only if there is still a terminal;
    // the signal is sent either way.
    if (VteTerminal* terminal = session->view_->terminal()) {
        const std::string shown = message + "\r\n";
        vte_terminal_feed(terminal, shown.data(), static_cast<gssize>(shown.size()));
    }
    session->startFailed.emit(message);
}

void TerminalPTYSession::terminate()
{
    // The check matters beyond saving a call: kill() with 0 signals the whole process group of the
    // browser, and with -1 every process it may signal.
    if (childPID_ > 0) {
        ::kill(childPID_, SIGTERM);
    }
    // An interactive bash ignores SIGTERM; the hang-up of the closed terminal ends it.
    view_->close();
    removeStartupFolder();
}

const std::shared_ptr<TerminalPTYRegistry>& TerminalPTYRegistry::shared()
{
    // Built on the first call and kept for the life of the process. The lambda is what ties the
    // general registry to real sessions; it creates the session but does not start its shell,
    // which waits for startIfNeeded().
    static const std::shared_ptr<TerminalPTYRegistry> registry =
        std::make_shared<TerminalPTYRegistry>(
            [](const std::string& id, const std::string& title, const URL& cwdURL,
               const std::map<std::string, std::string>& environment)
                -> std::shared_ptr<TerminalSessionHandle> {
                return TerminalPTYSession::create(id, title, cwdURL, environment);
            });
    return registry;
}

} // namespace tavrin
