/*
 * Fills a panel's box with a bookmark button, the bookmark list and a short history, all read from
 * the window model. refresh() gathers what would be drawn into a snapshot and calls draw() only
 * when it differs from the last one, so an unchanged model leaves the widgets alone. The click
 * handlers only call the model; their effect shows here once refresh() runs again.
 */
#include "Interface/Panels/PanelContents.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/Panels/PanelBuildingBlocks.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>

namespace tavrin {

namespace {

// The window's bookmarks, a button for the focused page, and the newest history records.
class BookmarksContent final : public PanelContents {
public:
    static constexpr std::size_t shownHistoryCount = 12;

    BookmarksContent(Gtk::Box& box, const std::shared_ptr<BrowserViewModel>& model)
        : box_(box), model_(model)
    {
        // shown_ is still empty here, so the first call cannot stop at the comparison and the box
        // is filled at once.
        refresh();
    }

    void refresh() override
    {
        // Once the model is gone, the rows drawn last simply stay in the box.
        auto model = model_.lock();
        if (!model) {
            return;
        }
        const std::vector<BookmarkRecord>& bookmarks = model->bookmarks();
        const std::vector<HistoryRecord>& allHistory = model->recentHistory();
        // Copies at most shownHistoryCount records: 12 out of 30, but all 5 out of 5. Without the
        // min, the end iterator would run past a shorter list.
        std::vector<HistoryRecord> history(
            allHistory.begin(),
            allHistory.begin() + static_cast<std::ptrdiff_t>(
                                     std::min(allHistory.size(), shownHistoryCount)));
        // The theme's id is included because the rows are built with the theme, so a theme change
        // alone must redraw them.
        Shown shown{bookmarks, history, model->isFocusedTabBookmarked(), model->activeTheme().id,
                    model->libraryReadProblem()};
        if (shown_ && *shown_ == shown) {
            return;
        }
        // Stored before drawing, because draw() reads the snapshot through shown_ and needs it
        // set.
        shown_ = shown;
        draw(*model);
    }

private:
    struct Shown {
        std::vector<BookmarkRecord> bookmarks;
        std::vector<HistoryRecord> history;
        bool isBookmarked = false;
        std::string themeID;
        std::optional<std::string> readProblem;
        // Compares every field, so one added to the struct joins the redraw check by itself.
        friend bool operator==(const Shown&, const Shown&) = default;
    };

    void draw(BrowserViewModel& model)
    {
        using namespace panelContent;
        removeAll(box_);
        const ThemeSchema theme = model.activeTheme();
        const Shown& shown = *shown_;
        // Handlers hold the model weakly: the widgets do not keep it alive, and a click after it
        // is gone does nothing.
        std::weak_ptr<BrowserViewModel> weak = model_;

        auto* toggle = shown.isBookmarked
                           ? labeledButton("Remove Current Page", "bookmark.slash",
                                           ButtonStyle::prominent, "bookmark-toggle-button")
                           : labeledButton("Bookmark Current Page", "bookmark",
                                           ButtonStyle::prominent, "bookmark-toggle-button");
        toggle->signal_clicked().connect([weak] {
            if (auto model = weak.lock()) {
                model->toggleBookmarkForFocusedTab();
            }
        });
        box_.append(*toggle);

        box_.append(*Gtk::make_managed<PanelSectionTitle>("Bookmarks", theme));
        // A read problem replaces only the empty text; when there are rows to list, it is not
        // shown.
        if (shown.bookmarks.empty()) {
            box_.append(*Gtk::make_managed<EmptyPanelMessage>(
                shown.readProblem.value_or("No bookmarks yet"), theme));
        }
        for (const BookmarkRecord& bookmark : shown.bookmarks) {
            // Both handlers copy the bookmark, since the loop's reference points into the snapshot
            // that a later refresh() replaces.
            auto* row = Gtk::make_managed<PanelActionRow>(
                "bookmark.fill", bookmark.title, bookmark.url.absoluteString(), theme,
                [weak, bookmark] {
                    if (auto model = weak.lock()) {
                        model->openBookmark(bookmark);
                    }
                },
                std::string("trash"),
                [weak, bookmark] {
                    if (auto model = weak.lock()) {
                        model->deleteBookmark(bookmark);
                    }
                });
            row->add_css_class("bookmark-row");
            box_.append(*row);
        }

        box_.append(*Gtk::make_managed<PanelSectionTitle>("History", theme));
        if (shown.history.empty()) {
            box_.append(*Gtk::make_managed<EmptyPanelMessage>(
                shown.readProblem.value_or("No history yet"), theme));
            // With no records the clear button is left out too.
            return;
        }
        for (const HistoryRecord& record : shown.history) {
            auto* row = Gtk::make_managed<PanelActionRow>(
                "clock", record.title, record.url.absoluteString(), theme, [weak, record] {
                    if (auto model = weak.lock()) {
                        model->openHistory(record);
                    }
                });
            row->add_css_class("history-row");
            box_.append(*row);
        }
        auto* clear = labeledButton("Clear History", "trash", ButtonStyle::destructive,
                                    "clear-history-button");
        clear->signal_clicked().connect([weak] {
            if (auto model = weak.lock()) {
                model->clearHistory();
            }
        });
        box_.append(*clear);
    }

    // Kept by reference, so the box must outlive this object.
    Gtk::Box& box_;
    std::weak_ptr<BrowserViewModel> model_;
    std::optional<Shown> shown_;
};

} // namespace

std::unique_ptr<PanelContents> panelContent::makeBookmarks(Gtk::Box& box,
                                                           const std::shared_ptr<BrowserViewModel>& model)
{
    return std::make_unique<BookmarksContent>(box, model);
}

} // namespace tavrin
