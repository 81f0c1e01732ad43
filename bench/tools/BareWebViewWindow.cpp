// The yardstick of the start-up benchmark: a plain GTK window holding one WebKit web view
// at the browser window's default size, loading the address it is given. When the load
// has finished it writes "loaded" on a line of its standard output, which a benchmark
// reads as the bare engine's own moment of a finished load.
//   tavrin-bare-webview URL

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// With TAVRIN_TRACE_START, the same marks as the browser's start trace, from the moment
// the variable gives (CLOCK_MONOTONIC nanoseconds), for reading the two side by side.
void mark(const char* what)
{
    static const char* origin = std::getenv("TAVRIN_TRACE_START");
    if (!origin || !origin[0]) {
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double milliseconds =
        (double(now.tv_sec) * 1e9 + double(now.tv_nsec) - std::strtod(origin, nullptr)) / 1e6;
    std::fprintf(stderr, "bare-start %9.1f %s\n", milliseconds, what);
}

void processLaunches(WebKitWebContext*, gpointer)
{
    mark("a web process launches");
}

void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer)
{
    static constexpr const char* names[] = {"load started", "load redirected", "load committed",
                                            "load finished"};
    mark(names[event]);
    if (event == WEBKIT_LOAD_FINISHED) {
        std::fputs("loaded\n", stdout);
        std::fflush(stdout);
    }
}

void activate(GtkApplication* application, gpointer address)
{
    mark("activate");
    g_signal_connect(webkit_web_context_get_default(), "initialize-web-process-extensions",
                     G_CALLBACK(processLaunches), nullptr);
    GtkWidget* window = gtk_application_window_new(application);
    gtk_window_set_default_size(GTK_WINDOW(window), 1180, 760);
    GtkWidget* view = webkit_web_view_new();
    gtk_window_set_child(GTK_WINDOW(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(loadChanged), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), static_cast<const char*>(address));
    gtk_window_present(GTK_WINDOW(window));
    mark("window presented");
}

} // namespace

int main(int argc, char** argv)
{
    mark("main");
    if (argc < 2) {
        g_printerr("usage: %s URL\n", argv[0]);
        return 2;
    }
    GtkApplication* application =
        gtk_application_new("app.tavrin.bench.bareview", G_APPLICATION_NON_UNIQUE);
    g_signal_connect(application, "activate", G_CALLBACK(activate), argv[1]);
    char* arguments[] = {argv[0], nullptr};
    const int status = g_application_run(G_APPLICATION(application), 1, arguments);
    g_object_unref(application);
    return status;
}
