/*
 * Builds one work panel as a vertical box: an optional header and divider, then either the
 * terminal or a box that a PanelContents object fills. The panel kind picks the container once, in
 * the constructor, and the terminal takes no part in the refresh cycle. For the others, a model
 * change goes through scheduleRefresh to one idle callback, which calls refreshContents. Being
 * mapped goes through appeared, which updates the model's focus first and then refreshes at once.
 * After construction the view itself holds the model only weakly.
 */
#include "Interface/Panels/BrowserPanelView.hpp"

#include "Interface/Panels/PanelBuildingBlocks.hpp"
#include "Interface/Panels/PanelContents.hpp"
#include "Interface/Terminal/BrowserTerminalPanel.hpp"

#include <glibmm/main.h>

namespace tavrin {

// The model must not be null, since its theme is read at once. Header and divider colours are
// written into CSS here from that one reading, so a later refresh does not recolour them.
BrowserPanelView::BrowserPanelView(BrowserPanel panel,
                                   const std::shared_ptr<BrowserViewModel>& model, bool embedded,
                                   bool showsHeader,
                                   std::shared_ptr<TerminalPTYRegistry> terminalRegistry)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), panel_(panel), model_(model), embedded_(embedded),
      showsHeader_(showsHeader)
{
    const ThemeSchema theme = model->activeTheme();
    add_css_class("browser-panel");
    set_vexpand(true);
    set_hexpand(true);
    set_overflow(Gtk::Overflow::HIDDEN);

    if (showsHeader_) {
        header_ = std::make_unique<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
        header_->add_css_class("browser-panel-header");
        header_->set_size_request(-1, static_cast<int>(panelFrame::headerHeight));
        auto* image = Gtk::make_managed<Gtk::Image>();
        panelBlocks::setSymbol(*image, icon());
        auto* label = Gtk::make_managed<Gtk::Label>(std::string(title()));
        label->set_single_line_mode(true);
        label->set_xalign(0);
        label->add_css_class("browser-panel-title");
        const std::string text = themeColor::textPrimary(theme).cssText();
        panelBlocks::setWidgetCSS(*image, "color: " + text + ";");
        panelBlocks::setWidgetCSS(*label, "font-size: 13px; font-weight: 600; color: " + text + ";");
        header_->append(*image);
        header_->append(*label);
        panelBlocks::setWidgetCSS(*header_, "background-color: " +
                                                themeColor::rowFill(theme).cssText() +
                                                "; padding: 0 14px;");
        divider_ = std::make_unique<Gtk::Separator>(Gtk::Orientation::HORIZONTAL);
        divider_->add_css_class("browser-panel-divider");
        panelBlocks::setWidgetCSS(*divider_,
                                  "min-height: 1px; background-color: " +
                                      themeColor::glassBorder(theme, GlassSurfaceRole::panel).cssText() +
                                      ";");
        append(*header_);
        append(*divider_);
    }

    const int padding = static_cast<int>(panelFrame::contentPadding(panel_));
    switch (panelFrame::contentContainer(panel_)) {
    case panelFrame::ContentContainer::terminal:
        terminal_ = std::make_unique<BrowserTerminalPanel>(model, std::move(terminalRegistry));
        append(*terminal_);
        break;
    case panelFrame::ContentContainer::scrollingLeadingStack:
        content_ = std::make_unique<Gtk::Box>(Gtk::Orientation::VERTICAL,
                                              static_cast<int>(panelFrame::contentSpacing));
        content_->set_halign(Gtk::Align::FILL);
        content_->set_valign(Gtk::Align::START);
        content_->set_margin(padding);
        scroll_ = std::make_unique<Gtk::ScrolledWindow>();
        // With no horizontal scrolling the content is laid out to the panel's width, and only its
        // height may exceed the viewport.
        scroll_->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        scroll_->set_vexpand(true);
        scroll_->set_child(*content_);
        append(*scroll_);
        break;
    case panelFrame::ContentContainer::centredStack:
    case panelFrame::ContentContainer::leadingStack:
        content_ = std::make_unique<Gtk::Box>(Gtk::Orientation::VERTICAL,
                                              static_cast<int>(panelFrame::contentSpacing));
        content_->set_valign(Gtk::Align::START);
        content_->set_vexpand(true);
        content_->set_margin(padding);
        append(*content_);
        break;
    }
    // The terminal case leaves content_ null, so that panel gets no contents_ and no subscription
    // to model changes. For the rest, the contents are made before the signal is connected.
    if (content_) {
        content_->add_css_class("browser-panel-content");
        contents_ = makePanelContents(*this, model);
        model->changed.connect(sigc::mem_fun(*this, &BrowserPanelView::scheduleRefresh));
    }

    // GTK emits map each time the widget becomes visible on screen, so hiding and showing the
    // panel runs appeared again.
    signal_map().connect([this] { appeared(); });
}

BrowserPanelView::~BrowserPanelView()
{
    // The idle callback captures a bare this, which sigc cannot track through a lambda, so it must
    // be cancelled before the view goes.
    pendingRefresh_.disconnect();
}

void BrowserPanelView::scheduleRefresh()
{
    // One waiting callback serves a whole burst: three changes before the loop turns idle give one
    // refresh, which reads the model as it stands then.
    if (pendingRefresh_.connected()) {
        return;
    }
    // Before the next redraw, so the frame shows the change; not starved by animations.
    pendingRefresh_ = Glib::signal_idle().connect(
        [this] {
            refreshContents();
            return false;
        },
        Glib::PRIORITY_HIGH_IDLE);
}

void BrowserPanelView::refreshContents()
{
    // A direct call takes the place of a waiting refresh, so the same change is not handled twice.
    // Disconnecting an empty connection does nothing.
    pendingRefresh_.disconnect();
    if (contents_) {
        contents_->refresh();
    }
}

void BrowserPanelView::appeared()
{
    auto model = model_.lock();
    if (!model) {
        return;
    }
    model->rememberFocus(BrowserFocusTarget::panel(panel_), std::nullopt, false,
                         TabFocusRecording::automatic);
    // Filled only while empty, so an origin already entered survives hiding and showing the panel.
    // If no page or origin is available the text stays empty, and the next appearance tries again.
    if (credentialOrigin.empty()) {
        if (const auto tab = model->focusedTab(); tab && tab->url) {
            // The page's origin rather than its host alone: a host reads as https, and
            // the credential must match the page it was saved for.
            credentialOrigin = tab->url->origin().value_or("");
        }
    }
    // Comes last, so contents refreshed here can already read the pre-filled origin.
    refreshContents();
}

} // namespace tavrin
