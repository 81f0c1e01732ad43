#pragma once

// What the gui tests of pages' dialogs read on screen (the dialogs shown, their message
// and field, the tab rows marked as waiting for one) and keys typed through the X server
// while the test's main loop runs on.

#include "Infrastructure/WebKitScriptDialogs.hpp"
#include "Interface/Tabs/TabDialogMark.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/GtkTestSupport.hpp"
#include "TestSupport/WindowChordsGuiTest.hpp"

#include <glib.h>
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::testing {

inline std::vector<GtkWindow*> visibleDialogs()
{
    std::vector<GtkWindow*> dialogs;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint index = 0; index < g_list_model_get_n_items(toplevels); ++index) {
        auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, index));
        g_object_unref(window);
        const char* name = gtk_widget_get_name(GTK_WIDGET(window));
        if (gtk_widget_get_visible(GTK_WIDGET(window)) && name &&
            std::string(name) == WebKitScriptDialogs::windowName) {
            dialogs.push_back(window);
        }
    }
    return dialogs;
}

inline std::string messageOf(GtkWindow* dialog)
{
    GtkWidget* message =
        findNamedWidget(GTK_WIDGET(dialog), WebKitScriptDialogs::messageName);
    return message ? gtk_label_get_text(GTK_LABEL(message)) : "";
}

inline std::optional<std::string> fieldTextOf(GtkWindow* dialog)
{
    GtkWidget* field =
        findNamedWidget(GTK_WIDGET(dialog), WebKitScriptDialogs::textFieldName);
    return field ? std::optional<std::string>(gtk_editable_get_text(GTK_EDITABLE(field)))
                 : std::nullopt;
}

// The titles of the tabs whose row shows the mark of a waiting dialog.
inline void collectMarkedRows(GtkWidget* widget, std::vector<std::string>& titles)
{
    const char* name = gtk_widget_get_name(widget);
    if (name && std::string(name) == TabDialogMark::widgetName && gtk_widget_get_mapped(widget)) {
        for (GtkWidget* row = widget; row; row = gtk_widget_get_parent(row)) {
            if (gtk_widget_has_css_class(row, "tab-chip") ||
                gtk_widget_has_css_class(row, "vertical-tab-row")) {
                const char* tooltip = gtk_widget_get_tooltip_text(row);
                titles.emplace_back(tooltip ? tooltip : "");
                break;
            }
        }
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child)) {
        collectMarkedRows(child, titles);
    }
}

// Keys typed through the X server while the test's main loop runs on.
class TypingInBackground {
public:
    explicit TypingInBackground(const std::vector<std::string>& arguments)
    {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>("xdotool"));
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        GPid pid = 0;
        started_ = g_spawn_async(nullptr, argv.data(), nullptr,
                                 GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                             G_SPAWN_STDOUT_TO_DEV_NULL |
                                             G_SPAWN_STDERR_TO_DEV_NULL),
                                 nullptr, nullptr, &pid, nullptr);
        if (started_) {
            g_child_watch_add(
                pid,
                +[](GPid child, gint, gpointer done) {
                    g_spawn_close_pid(child);
                    *static_cast<std::shared_ptr<bool>*>(done)->get() = true;
                    delete static_cast<std::shared_ptr<bool>*>(done);
                },
                new std::shared_ptr<bool>(done_));
        }
    }
    bool started() const { return started_; }
    bool done() const { return *done_; }

private:
    bool started_ = false;
    std::shared_ptr<bool> done_ = std::make_shared<bool>(false);
};

// A browser window of the chord tests that reads what pages' dialogs leave on it.
class ScriptDialogWindowGuiTest : public WindowChordsGuiTest {
protected:
    std::vector<std::string> markedRows()
    {
        std::vector<std::string> titles;
        if (root) {
            collectMarkedRows(GTK_WIDGET(root->gobj()), titles);
        }
        return titles;
    }

    std::string titleOf(const UUID& tabID)
    {
        const auto engine = (*harness)->engine(tabID);
        return engine ? engine->tab().title : "";
    }

    // The person's pause before a key meant for the dialog: longer than a break between
    // two keys of a word.
    static void pause()
    {
        const gint64 until = g_get_monotonic_time() + 900 * 1000;
        MainQueue::runUntil([&] { return g_get_monotonic_time() >= until; }, 5);
    }
};

} // namespace tavrin::testing
