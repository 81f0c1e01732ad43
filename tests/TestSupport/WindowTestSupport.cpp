#include "TestSupport/WindowTestSupport.hpp"

#include "Support/MainQueue.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

// From gdk/x11/gdkx.h, whose X11 macros clash with gtest and gtkmm.
extern "C" unsigned long gdk_x11_surface_get_xid(GdkSurface* surface);

namespace tavrin::testing {

namespace {

template <typename Match>
void collect(Gtk::Widget& widget, const Match& match, std::vector<Gtk::Widget*>& found,
             bool firstOnly)
{
    if (match(widget)) {
        found.push_back(&widget);
        if (firstOnly) {
            return;
        }
    }
    for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
        collect(*child, match, found, firstOnly);
        if (firstOnly && !found.empty()) {
            return;
        }
    }
}

} // namespace

WarningCount::WarningCount()
    : handler_(g_log_set_handler(
          nullptr, G_LOG_LEVEL_WARNING,
          +[](const gchar*, GLogLevelFlags, const gchar*, gpointer count) {
              ++*static_cast<int*>(count);
          },
          &warnings_))
{
}

WarningCount::~WarningCount()
{
    g_log_remove_handler(nullptr, handler_);
}

bool initializeGtk()
{
    static const bool initialized = [] {
        if (!gtk_init_check()) {
            return false;
        }
        Gtk::init_gtkmm_internals();
        return true;
    }();
    return initialized;
}

bool onOwnDisplay()
{
    if (const char* flag = std::getenv("TAVRIN_OWN_DISPLAY"); flag && std::string(flag) == "1") {
        return true;
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
    const std::string command =
        "xvfb-run -a -s '-screen 0 1280x1024x24' dbus-run-session -- env TAVRIN_OWN_DISPLAY=1 "
        "/proc/" +
        std::to_string(::getpid()) + "/exe --gtest_filter='" + filter + "' 2>&1";
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) {
        ADD_FAILURE() << "cannot start " << command;
        return false;
    }
    std::array<char, 4096> buffer{};
    while (const std::size_t read = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) {
        output.append(buffer.data(), read);
    }
    const int status = ::pclose(pipe.release());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        output.find("[  PASSED  ] 1 test") == std::string::npos) {
        ADD_FAILURE() << "on its own display:\n" << output;
    }
    return false;
}

WindowManager::WindowManager()
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    pid_ = child;
    // Openbox names the desktops as soon as it owns the screen, and a stopped openbox
    // leaves the current desktop on the screen: the next one answers for the desktops
    // before it has loaded its settings and handles windows. A window shown then asks
    // openbox to map it, and openbox may read that request while it still starts and
    // leave it unhandled until a later request reaches it: the window stayed unmapped. So
    // the window manager counts as running once it has mapped a window of its own (a
    // probe); a probe it leaves unmapped gives way to another, whose request makes it
    // handle what it has read.
    running_ = child > 0 && MainQueue::runUntil([] { return xdotool("get_desktop"); }, 10) &&
               mapsAProbeWindow();
}

bool WindowManager::mapsAProbeWindow()
{
    // Each probe waits a little longer than the one before, for a loaded machine.
    bool mapped = false;
    for (double wait = 1; !mapped && wait <= 5; ++wait) {
        Gtk::Window probe;
        probe.set_title("window manager probe");
        probe.set_default_size(40, 40);
        probe.present();
        // GTK lays a window out only once the X server says it is mapped, which under a
        // window manager is once the window manager has mapped it.
        mapped = MainQueue::runUntil([&] { return probe.get_mapped() && probe.get_width() > 0; },
                                     wait);
    }
    // The probe's going reaches the window manager before any window the test shows next.
    MainQueue::runUntil([] { return false; }, 0.05);
    return mapped;
}

WindowManager::~WindowManager()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool xdotool(const std::string& arguments)
{
    return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

unsigned long xWindowID(Gtk::Window& window)
{
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    const GType x11Surface = g_type_from_name("GdkX11Surface");
    if (!surface || !x11Surface || !G_TYPE_CHECK_INSTANCE_TYPE(surface, x11Surface)) {
        return 0;
    }
    return gdk_x11_surface_get_xid(surface);
}

bool presentAndWait(Gtk::Window& window, double timeoutSeconds)
{
    window.present();
    const bool shown = MainQueue::runUntil(
        [&] { return window.get_mapped() && window.get_width() > 0 && window.get_height() > 0; },
        timeoutSeconds);
    // One more turn lets the first frame's layout settle.
    MainQueue::runUntil([] { return false; }, 0.05);
    return shown;
}

Gtk::Widget* findByClass(Gtk::Widget& root, std::string_view cssClass)
{
    std::vector<Gtk::Widget*> found;
    collect(
        root,
        [&](Gtk::Widget& widget) {
            return widget.has_css_class(Glib::ustring(std::string(cssClass)));
        },
        found, true);
    return found.empty() ? nullptr : found.front();
}

std::vector<Gtk::Widget*> findAllByClass(Gtk::Widget& root, std::string_view cssClass)
{
    std::vector<Gtk::Widget*> found;
    collect(
        root,
        [&](Gtk::Widget& widget) {
            return widget.has_css_class(Glib::ustring(std::string(cssClass)));
        },
        found, false);
    return found;
}

Gtk::Widget* findByTooltip(Gtk::Widget& root, std::string_view tooltip)
{
    std::vector<Gtk::Widget*> found;
    collect(
        root, [&](Gtk::Widget& widget) { return widget.get_tooltip_text().raw() == tooltip; },
        found, true);
    return found.empty() ? nullptr : found.front();
}

bool Bounds::intersects(const Bounds& other) const
{
    return x < other.maxX() && other.x < maxX() && y < other.maxY() && other.y < maxY();
}

std::optional<Bounds> boundsIn(Gtk::Widget& widget, Gtk::Widget& ancestor)
{
    graphene_rect_t rect;
    if (!gtk_widget_compute_bounds(widget.gobj(), ancestor.gobj(), &rect)) {
        return std::nullopt;
    }
    return Bounds{rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
}

Gtk::Widget* settledWidget(Gtk::Widget& ancestor, const std::function<Gtk::Widget*()>& find,
                           double timeoutSeconds)
{
    const auto slidesEnded = [&](Gtk::Widget& widget) {
        for (Gtk::Widget* above = widget.get_parent(); above && above != &ancestor;
             above = above->get_parent()) {
            if (auto* revealer = dynamic_cast<Gtk::Revealer*>(above);
                revealer && !(revealer->get_reveal_child() && revealer->get_child_revealed())) {
                return false;
            }
        }
        return true;
    };
    // A tick callback keeps the frame clock drawing while nothing else asks it to.
    GtkWidget* ticking = ancestor.gobj();
    const guint tick = gtk_widget_add_tick_callback(
        ticking, [](GtkWidget*, GdkFrameClock*, gpointer) -> gboolean { return G_SOURCE_CONTINUE; },
        nullptr, nullptr);
    Gtk::Widget* found = nullptr;
    std::optional<Bounds> held;
    gint64 heldSince = 0;
    const bool settled = MainQueue::runUntil(
        [&] {
            found = find();
            GdkFrameClock* clock = gtk_widget_get_frame_clock(ticking);
            const auto now = found && found->get_mapped() && slidesEnded(*found)
                                 ? boundsIn(*found, ancestor)
                                 : std::nullopt;
            if (!clock || !now || now->width <= 0 || now->height <= 0) {
                held.reset();
                return false;
            }
            const gint64 frame = gdk_frame_clock_get_frame_counter(clock);
            if (!held || held->x != now->x || held->y != now->y || held->width != now->width ||
                held->height != now->height) {
                held = now;
                heldSince = frame;
                return false;
            }
            return frame >= heldSince + 2;
        },
        timeoutSeconds);
    gtk_widget_remove_tick_callback(ticking, tick);
    return settled ? found : nullptr;
}

Glib::RefPtr<Gdk::Texture> renderWidget(Gtk::Widget& widget)
{
    const int width = widget.get_width();
    const int height = widget.get_height();
    if (width <= 0 || height <= 0 || !widget.get_native()) {
        return {};
    }
    GdkPaintable* paintable = gtk_widget_paintable_new(widget.gobj());
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    g_object_unref(paintable);
    if (!node) {
        return {};
    }
    GskRenderer* renderer = gtk_native_get_renderer(gtk_widget_get_native(widget.gobj()));
    const graphene_rect_t viewport =
        GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
    gsk_render_node_unref(node);
    return Glib::wrap(texture);
}

void savePNG(const Glib::RefPtr<Gdk::Texture>& texture, const std::filesystem::path& path)
{
    // A widget not drawn yet renders to nothing; there is then nothing to keep.
    if (!texture) {
        return;
    }
    gdk_texture_save_to_png(texture->gobj(), path.c_str());
}

PixelMap::PixelMap(const Glib::RefPtr<Gdk::Texture>& texture)
{
    if (!texture) {
        return;
    }
    width_ = texture->get_width();
    height_ = texture->get_height();
    data_.resize(static_cast<std::size_t>(width_) * height_ * 4);
    // The default memory format: B, G, R, A, premultiplied.
    gdk_texture_download(texture->gobj(), data_.data(), static_cast<gsize>(width_) * 4);
}

Pixel PixelMap::at(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return {};
    }
    const std::uint8_t* p = data_.data() + (static_cast<std::size_t>(y) * width_ + x) * 4;
    const int alpha = p[3];
    const auto straight = [alpha](int component) {
        return alpha == 0 ? 0 : (component * 255 + alpha / 2) / alpha;
    };
    return {straight(p[2]), straight(p[1]), straight(p[0]), alpha};
}

Pixel pixelAt(const Glib::RefPtr<Gdk::Texture>& texture, int x, int y)
{
    if (!texture || x < 0 || y < 0 || x >= texture->get_width() || y >= texture->get_height()) {
        return {};
    }
    return PixelMap(texture).at(x, y);
}

} // namespace tavrin::testing
