/*
 * Picks and builds the content that fills a panel's content box, by the panel kind the view
 * reports, and holds two helpers that content builders use. Each builder gets the box and the
 * model; passwords and settings also get the view, because they keep state there. A null result
 * means there is nothing to refresh.
 */
#include "Interface/Panels/PanelContents.hpp"

#include "Interface/Panels/BrowserPanelView.hpp"
#include "Interface/Panels/PanelBuildingBlocks.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

namespace tavrin {

std::unique_ptr<PanelContents> makePanelContents(BrowserPanelView& view,
                                                 const std::shared_ptr<BrowserViewModel>& model)
{
    // A view without a content box has nothing to fill, so the caller must expect null here as
    // well as for the terminal.
    Gtk::Box* box = view.contentBox();
    if (!box) {
        return nullptr;
    }
    switch (view.panel()) {
    case BrowserPanel::bookmarks:
        return panelContent::makeBookmarks(*box, model);
    case BrowserPanel::passwords:
        return panelContent::makePasswords(*box, view, model);
    case BrowserPanel::downloads:
        return panelContent::makeDownloads(*box, model);
    case BrowserPanel::permissions:
        return panelContent::makePermissions(*box, model);
    case BrowserPanel::adblock:
        return panelContent::makeAdBlock(*box, model);
    case BrowserPanel::settings:
        return panelContent::makeSettings(*box, view, model);
    case BrowserPanel::terminal:
        return nullptr;
    }
    // Reached only by a value outside the cases above; without a default label the compiler can
    // warn when a new panel has no case.
    return nullptr;
}

namespace panelContent {

Gtk::Button* labeledButton(std::string_view text, std::string_view symbol, ButtonStyle style,
                           const std::string& cssClass, bool stretched)
{
    auto* button = Gtk::make_managed<Gtk::Button>();
    auto* label = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    label->set_halign(Gtk::Align::CENTER);
    // An empty symbol or text adds no child at all, so a button with only a symbol stays centred
    // without a stray 6 px gap.
    if (!symbol.empty()) {
        auto* image = Gtk::make_managed<Gtk::Image>();
        panelBlocks::setSymbol(*image, symbol);
        label->append(*image);
    }
    if (!text.empty()) {
        auto* words = Gtk::make_managed<Gtk::Label>(std::string(text));
        words->add_css_class("panel-button-label");
        // A narrow sidebar breaks a long label between its words, never inside one and
        // never into "…": the label always reads whole.
        words->set_wrap(true);
        words->set_wrap_mode(Pango::WrapMode::WORD);
        words->set_justify(Gtk::Justification::CENTER);
        label->append(*words);
    }
    button->set_child(*label);
    button->add_css_class("panel-button");
    switch (style) {
    case ButtonStyle::bordered:
        break;
    case ButtonStyle::prominent:
        button->add_css_class("suggested-action");
        break;
    case ButtonStyle::destructive:
        button->add_css_class("destructive-action");
        break;
    }
    if (!cssClass.empty()) {
        button->add_css_class(cssClass);
    }
    if (stretched) {
        button->set_hexpand(true);
    }
    return button;
}

void removeAll(Gtk::Box& box)
{
    // Asks for the first child afresh each time, since removing one changes the list. Pointers the
    // caller kept to the children must be dropped.
    while (Gtk::Widget* child = box.get_first_child()) {
        box.remove(*child);
    }
}

} // namespace panelContent

} // namespace tavrin
