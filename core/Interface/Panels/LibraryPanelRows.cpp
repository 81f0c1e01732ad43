/*
 * Builds GTK list rows in their constructors from a snapshot of one record, taking texts, symbols
 * and colours from helper functions and doing only the layout and wiring here. Nothing in these
 * classes refreshes a row, so a changed record needs a new row. Clicks leave through handlers that
 * hold a weak reference to the window model and their own copy of the record, so a row neither
 * keeps the model alive nor needs the caller's object after construction. The child widgets are
 * managed: the container they are appended to owns them, and the member pointers only borrow them.
 */
#include "Interface/Panels/LibraryPanelRows.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/Panels/LibraryPanelRules.hpp"
#include "Interface/Panels/PanelBuildingBlocks.hpp"
#include "Interface/Panels/PanelContents.hpp"
#include "Interface/Style/ChromeStyle.hpp"

#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>

namespace tavrin {

namespace {

// The label is managed, so the caller has to append it to a container, which then owns it. As a
// OneLineLabel it cuts a long file name or path with an ellipsis instead of widening the row.
Gtk::Label* rowLabel(const std::string& text, const std::string& css, const std::string& cssClass)
{
    auto* label = Gtk::make_managed<OneLineLabel>(text);
    label->add_css_class(cssClass);
    panelBlocks::setWidgetCSS(*label, css);
    return label;
}

} // namespace

DownloadPanelRow::DownloadPanelRow(const DownloadItem& item, const ThemeSchema& theme,
                                   const std::shared_ptr<BrowserViewModel>& model)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 8), item_(item)
{
    using namespace panelContent;
    add_css_class("download-panel-row");
    set_hexpand(true);
    chromeStyle::glassSurface(*this, GlassSurfaceRole::control, 7, true, false);
    panelBlocks::setWidgetCSS(*this, "padding: 10px;");

    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    auto* symbol = Gtk::make_managed<Gtk::Image>();
    panelBlocks::setSymbol(*symbol, downloadRow::stateSymbol(item.state));
    // The same minimum width of 22 as the icon in PanelRow, so that texts line up even when
    // symbols differ in width; -1 leaves the height to the image.
    symbol->set_size_request(22, -1);
    symbol->add_css_class("download-state-symbol");
    panelBlocks::setWidgetCSS(*symbol,
                              "color: " + downloadRow::stateColor(item.state, theme).cssText() + ";");
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
    // The texts take the spare width, which pushes the remove button, appended after them, to the
    // far end of the header.
    texts->set_hexpand(true);
    texts->append(*rowLabel(item.filename,
                            "font-size: 13px; font-weight: 600; color: " +
                                themeColor::textPrimary(theme).cssText() + ";",
                            "download-filename"));
    texts->append(*rowLabel(downloadRow::subtitle(item),
                            "font-size: 11px; color: " + themeColor::textMuted(theme).cssText() + ";",
                            "download-subtitle"));
    header->append(*symbol);
    header->append(*texts);
    append(*header);
    // Removing the row is its secondary action: a glyph in the row's corner, named by its
    // tooltip, so the labelled actions below keep the row's width.
    remove_ = labeledButton("", "xmark", ButtonStyle::destructive, "download-remove-button", false);
    remove_->set_tooltip_text("Remove");
    remove_->set_valign(Gtk::Align::START);
    header->append(*remove_);

    auto* progress = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    // The bar exists only while the download runs. In the other states progress_ stays null, so a
    // caller of progressBar() has to test the pointer.
    if (item.state == DownloadState::inProgress) {
        progress_ = Gtk::make_managed<Gtk::ProgressBar>();
        progress_->set_fraction(downloadRow::progressValue(item));
        progress_->add_css_class("download-progress");
        panelBlocks::setWidgetCSS(*progress_, "color: " + themeColor::accent(theme).cssText() + ";");
        progress->append(*progress_);
    }
    progress->append(*rowLabel(downloadRow::progressText(item),
                               "font-family: monospace; font-size: 10px; font-weight: 500; color: " +
                                   themeColor::textMuted(theme).cssText() + ";",
                               "download-progress-text"));
    append(*progress);

    std::weak_ptr<BrowserViewModel> weak = model;
    // Turns a model member function into a click handler without arguments:
    // call(&BrowserViewModel::openDownload) yields a lambda that locks the model and runs
    // openDownload on the copied item. Once the model is gone the lock fails and the click does
    // nothing. std::shared_ptr has no ->* operator, hence the raw pointer from get().
    auto call = [weak, item](void (BrowserViewModel::*operation)(const DownloadItem&)) {
        return [weak, item, operation] {
            if (auto model = weak.lock()) {
                (model.get()->*operation)(item);
            }
        };
    };
    auto* actions = Gtk::make_managed<PanelButtonRow>(8, false);
    // Every case must set primary_: it starts out null and is dereferenced below, so a new
    // DownloadState needs its own case here.
    switch (item.state) {
    case DownloadState::inProgress:
        primary_ = labeledButton("Cancel", "stop.circle", ButtonStyle::destructive,
                                 "download-cancel-button", false);
        primary_->signal_clicked().connect(call(&BrowserViewModel::cancelDownload));
        break;
    case DownloadState::failed:
    case DownloadState::cancelled:
        primary_ = labeledButton("Retry", "arrow.clockwise", ButtonStyle::bordered,
                                 "download-retry-button", false);
        // Without a retry source the button stays visible but greyed. The subtitle adds "no retry
        // source" by the same canRetry() test, so the two agree.
        primary_->set_sensitive(item.canRetry());
        primary_->signal_clicked().connect(call(&BrowserViewModel::retryDownload));
        break;
    case DownloadState::finished:
        primary_ = labeledButton("Open", "doc", ButtonStyle::bordered, "download-open-button", false);
        primary_->signal_clicked().connect(call(&BrowserViewModel::openDownload));
        break;
    }
    reveal_ = labeledButton("Reveal", "folder", ButtonStyle::bordered, "download-reveal-button", false);
    // Greyed rather than hidden, so the row keeps two labelled buttons in each state.
    reveal_->set_sensitive(item.state == DownloadState::finished);
    reveal_->signal_clicked().connect(call(&BrowserViewModel::revealDownload));
    remove_->signal_clicked().connect(call(&BrowserViewModel::removeDownload));
    actions->append(*primary_);
    actions->append(*reveal_);
    append(*actions);
}

PermissionPanelRow::PermissionPanelRow(const PermissionGrant& grant, const ThemeSchema& theme,
                                       const std::shared_ptr<BrowserViewModel>& model)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 8)
{
    using namespace panelContent;
    add_css_class("permission-panel-row");
    append(*Gtk::make_managed<PanelRow>(std::string(permissionRow::kindSymbol(grant.kind)),
                                        permissionRow::title(grant),
                                        grant.origin.absoluteString(), theme));
    auto* actions = Gtk::make_managed<PanelButtonRow>(8, false);
    allow_ = labeledButton("Allow", "checkmark", ButtonStyle::bordered, "permission-allow-button", false);
    deny_ = labeledButton("Deny", "xmark", ButtonStyle::destructive, "permission-deny-button", false);
    std::weak_ptr<BrowserViewModel> weak = model;
    // Works like the download row's handler factory, but the two buttons differ in the status they
    // pass rather than in the operation. Neither button looks at the grant's present status, so
    // Allow on a granted permission sends the same status again.
    auto decide = [weak, grant](PermissionStatus status) {
        return [weak, grant, status] {
            if (auto model = weak.lock()) {
                model->setPermission(grant.origin, grant.kind, status);
            }
        };
    };
    allow_->signal_clicked().connect(decide(PermissionStatus::granted));
    deny_->signal_clicked().connect(decide(PermissionStatus::denied));
    actions->append(*allow_);
    actions->append(*deny_);
    append(*actions);
}

} // namespace tavrin
