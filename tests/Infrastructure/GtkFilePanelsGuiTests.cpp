// The desktop's open and save panels: what they show and what they answer.

#include "Infrastructure/GtkFilePanels.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace tavrin;

// answerPendingPanel plays the person here: it answers whichever panel is open, so each request
// must be answered before the next one is made.
TEST(GtkFilePanelsGui, OpenAndSavePanelsShowTheirMessageAndAnswerOnce)
{
    gtk_init();
    GtkFilePanels panels;

    // Both panels append to this one list, so the comparison at the end checks the values, their
    // order and that neither callback ran twice.
    std::vector<std::optional<std::filesystem::path>> answers;
    panels.chooseFileToOpen({"csv", "txt"}, "Choose a file of passwords.",
                            [&](std::optional<std::filesystem::path> path) {
                                answers.push_back(std::move(path));
                            });
    GtkFileChooser* open = GtkFilePanels::pendingPanel();
    ASSERT_NE(open, nullptr);
    EXPECT_STREQ(gtk_native_dialog_get_title(GTK_NATIVE_DIALOG(open)),
                 "Choose a file of passwords.");
    EXPECT_EQ(gtk_file_chooser_get_action(open), GTK_FILE_CHOOSER_ACTION_OPEN);
    EXPECT_FALSE(gtk_file_chooser_get_select_multiple(open));
    GListModel* filters = gtk_file_chooser_get_filters(open);
    // The two extensions share a single filter, so the person sees csv and txt files together
    // without switching between filters.
    EXPECT_EQ(g_list_model_get_n_items(filters), 1u);
    // The list of filters comes with a reference that belongs to the caller, as does the name
    // string released further down.
    g_object_unref(filters);
    GtkFilePanels::answerPendingPanel(std::filesystem::path("/tmp/passwords.csv"));
    EXPECT_EQ(GtkFilePanels::pendingPanel(), nullptr);

    panels.chooseSaveLocation("tavrin-passwords.csv", "Export them.",
                              [&](std::optional<std::filesystem::path> path) {
                                  answers.push_back(std::move(path));
                              });
    GtkFileChooser* save = GtkFilePanels::pendingPanel();
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(gtk_file_chooser_get_action(save), GTK_FILE_CHOOSER_ACTION_SAVE);
    char* name = gtk_file_chooser_get_current_name(save);
    EXPECT_STREQ(name, "tavrin-passwords.csv");
    g_free(name);
    // An empty optional is the answer of a dismissed panel, and the callback still has to receive
    // it.
    GtkFilePanels::answerPendingPanel(std::nullopt);
    // If this answer reached the save callback again, the list would hold three entries instead of
    // two.
    GtkFilePanels::answerPendingPanel(std::filesystem::path("/ignored")); // none pending

    EXPECT_EQ(answers, (std::vector<std::optional<std::filesystem::path>>{
                           std::filesystem::path("/tmp/passwords.csv"), std::nullopt}));
}
