/*
 * Supplies the widgets that panels are assembled from: labels, section titles, empty messages,
 * icon rows, clickable rows and a button row that wraps. Styling runs through setWidgetCSS, which
 * gives a widget one private style sheet and replaces it as a whole on the next call, so a repaint
 * has to pass the complete set of declarations. Clickable rows use this to switch colours on
 * hover. The button row has its own layout: measuring and allocating both take the visible
 * children, let panelFlow place them and derive line heights from the result, and the two must
 * keep doing this alike or lines would not fit the height requested.
 */
#include "Interface/Panels/PanelBuildingBlocks.hpp"

#include "Interface/Style/SymbolIcons.hpp"
#include "Support/Text.hpp"

#include <gtkmm/cssprovider.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>
#include <cmath>

namespace tavrin {

namespace panelBlocks {

std::string sectionTitleText(std::string_view title)
{
    return text::uppercased(title);
}

// Matches anywhere in the name, so "checkmark.circle.fill" gets the accent colour just as plain
// "checkmark" does.
Color actionRowIconColor(std::string_view icon, const ThemeSchema& theme)
{
    return icon.find("checkmark") != std::string_view::npos ? themeColor::accent(theme)
                                                            : themeColor::textSecondary(theme);
}

Color rowIconColor(const ThemeSchema& theme)
{
    return themeColor::textSecondary(theme);
}

bool showsTrailingButton(bool hasSymbol, bool hasAction)
{
    return hasSymbol && hasAction;
}

Color actionRowFill(const ThemeSchema& theme, bool hovering)
{
    return hovering ? themeColor::rowHoverFill(theme) : themeColor::rowFill(theme);
}

Color actionRowStroke(const ThemeSchema& theme, bool hovering)
{
    return hovering ? themeColor::neutralSelectedBorder(theme) : themeColor::rowBorder(theme);
}

namespace {
// The key under which setWidgetCSS stores a widget's provider on the GObject itself, so a later
// call can find and remove the earlier one.
const Glib::Quark providerQuark("tavrin-widget-css");
}

// Takes bare declarations without a selector. Earlier declarations set through this function are
// dropped, not merged: setting "color: red;" and then "padding: 4px;" leaves only the padding.
void setWidgetCSS(Gtk::Widget& widget, const std::string& declarations)
{
    auto context = widget.get_style_context();
    auto* previous = static_cast<GtkCssProvider*>(
        g_object_get_qdata(G_OBJECT(widget.gobj()), providerQuark.id()));
    // Without this removal the providers would pile up with each repaint, and a declaration
    // missing from the new set would still apply from the old one.
    if (previous) {
        gtk_style_context_remove_provider(context->gobj(), GTK_STYLE_PROVIDER(previous));
    }
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data("* { " + declarations + " }");
    // The provider is added to this widget's own style context, so the "*" selector does not reach
    // its children. One step above application priority lets it win over the application's style
    // sheet.
    context->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    // The stored pointer carries its own reference, released by g_object_unref when the widget is
    // finalised or the entry is replaced. The replacement also frees the previous provider, so
    // that pointer must not be used after this call.
    g_object_set_qdata_full(G_OBJECT(widget.gobj()), providerQuark.id(),
                            g_object_ref(provider->gobj()), g_object_unref);
}

void setSymbol(Gtk::Image& image, std::string_view symbol)
{
    const auto name = freedesktopIconName(symbol);
    // A symbol without a counterpart shows the standard "image-missing" icon, which makes a gap in
    // the mapping visible instead of leaving an empty space.
    image.set_from_icon_name(name ? std::string(*name) : std::string("image-missing"));
}

} // namespace panelBlocks

namespace {

// The result ends with a semicolon, so callers can append further declarations such as padding or
// a minimum height.
std::string rowCSS(const Color& fill, const Color& stroke)
{
    return "background-color: " + fill.cssText() + "; border: 0.7px solid " + stroke.cssText() +
           "; border-radius: 7px;";
}

} // namespace

OneLineLabel::OneLineLabel(const std::string& text) : Gtk::Label(text)
{
    set_xalign(0);
    set_single_line_mode(true);
    // An ellipsised label may be given less width than its text needs, so a long text doesn't
    // dictate the panel's minimum width.
    set_ellipsize(Pango::EllipsizeMode::END);
}

// Reads the label's current layout, so it gives a right answer only after the label has been
// allocated. The holder may be another widget than the label, for instance a row that should show
// the tooltip over its whole area.
void showWholeTextInTooltipWhileCut(Gtk::Label& label, Gtk::Widget& holder)
{
    const bool isCut = pango_layout_is_ellipsized(gtk_label_get_layout(label.gobj()));
    const Glib::ustring wanted = isCut ? label.get_text() : Glib::ustring();
    // Allocation happens often, so the tooltip is touched only when it changes. Once the text fits
    // again, the empty string clears it.
    if (holder.get_tooltip_text() != wanted) {
        holder.set_tooltip_text(wanted);
    }
}

void OneLineLabel::size_allocate_vfunc(int width, int height, int baseline)
{
    Gtk::Label::size_allocate_vfunc(width, height, baseline);
    // The layout has just been cut to this width: whether it shows "…" is known now.
    showWholeTextInTooltipWhileCut(*this, *this);
}

PanelSectionTitle::PanelSectionTitle(const std::string& title, const ThemeSchema& theme)
    : Gtk::Label(panelBlocks::sectionTitleText(title))
{
    set_xalign(0);
    set_margin_top(4);
    add_css_class("panel-section-title");
    panelBlocks::setWidgetCSS(*this, "font-family: monospace; font-size: 10px; font-weight: bold; "
                                     "color: " +
                                         themeColor::textMuted(theme).cssText() + ";");
}

EmptyPanelMessage::EmptyPanelMessage(const std::string& text, const ThemeSchema& theme)
{
    add_css_class("empty-panel-message");
    set_hexpand(true);
    label_.set_text(text);
    label_.set_wrap(true);
    label_.set_xalign(0);
    label_.set_valign(Gtk::Align::CENTER);
    label_.set_hexpand(true);
    label_.set_margin_start(10);
    label_.set_margin_end(10);
    panelBlocks::setWidgetCSS(label_, "font-size: 12px; color: " +
                                          themeColor::textMuted(theme).cssText() + ";");
    // At least 42 high with its 0.7 border above and below.
    panelBlocks::setWidgetCSS(*this, rowCSS(themeColor::rowFill(theme), themeColor::rowBorder(theme)) +
                                         " min-height: 40.6px;");
    append(label_);
}

PanelRow::PanelRow(const std::string& icon, const std::string& title, const std::string& subtitle,
                   const ThemeSchema& theme)
    : PanelRow(icon, title, subtitle, theme, panelBlocks::rowIconColor(theme))
{
    // Painting is left to this constructor because the one it delegates to sets no fill or border.
    paint(themeColor::rowFill(theme), themeColor::rowBorder(theme));
}

// Fills in icon and texts but leaves the row unpainted, so whoever uses this constructor has to
// call paint(), as PanelActionRow does with its hover colours.
PanelRow::PanelRow(const std::string& icon, const std::string& title, const std::string& subtitle,
                   const ThemeSchema& theme, const Color& iconColor)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 10), texts_(Gtk::Orientation::VERTICAL, 2)
{
    add_css_class("panel-row");
    set_hexpand(true);
    panelBlocks::setSymbol(icon_, icon);
    icon_.set_size_request(22, -1);
    icon_.set_valign(Gtk::Align::CENTER);
    panelBlocks::setWidgetCSS(icon_, "color: " + iconColor.cssText() + ";");
    title_.set_text(title);
    subtitle_.set_text(subtitle);
    panelBlocks::setWidgetCSS(title_, "font-size: 13px; font-weight: 600; color: " +
                                          themeColor::textPrimary(theme).cssText() + ";");
    panelBlocks::setWidgetCSS(subtitle_, "font-size: 11px; color: " +
                                             themeColor::textMuted(theme).cssText() + ";");
    texts_.append(title_);
    texts_.append(subtitle_);
    texts_.set_hexpand(true);
    texts_.set_valign(Gtk::Align::CENTER);
    append(icon_);
    append(texts_);
}

void PanelRow::paint(const Color& fill, const Color& stroke)
{
    // The padding is repeated with each paint because setWidgetCSS replaces the earlier
    // declarations; left out here, it would vanish at the first hover.
    panelBlocks::setWidgetCSS(*this, rowCSS(fill, stroke) + " padding: 10px;");
}

PanelActionRow::PanelActionRow(const std::string& icon, const std::string& title,
                               const std::string& subtitle, const ThemeSchema& theme,
                               std::function<void()> primaryAction,
                               std::optional<std::string> trailingSystemImage,
                               std::function<void()> trailingAction)
    : PanelRow(icon, title, subtitle, theme, panelBlocks::actionRowIconColor(icon, theme)),
      theme_(theme), primaryAction_(std::move(primaryAction)),
      trailingAction_(std::move(trailingAction))
{
    add_css_class("panel-action-row");
    set_cursor("pointer");
    // Tests the member and not the parameter, which was moved from in the initialiser list. A
    // symbol without an action, or an action without a symbol, gives no button.
    if (panelBlocks::showsTrailingButton(trailingSystemImage.has_value(), bool(trailingAction_))) {
        trailing_ = std::make_unique<Gtk::Button>();
        auto* image = Gtk::make_managed<Gtk::Image>();
        panelBlocks::setSymbol(*image, *trailingSystemImage);
        trailing_->set_child(*image);
        trailing_->set_has_frame(false);
        trailing_->set_size_request(24, 24);
        trailing_->set_valign(Gtk::Align::CENTER);
        trailing_->add_css_class("panel-row-trailing");
        panelBlocks::setWidgetCSS(*trailing_, "min-width: 24px; min-height: 24px; padding: 0; "
                                              "background: none; box-shadow: none; color: " +
                                                  themeColor::textMuted(theme).cssText() + ";");
        trailing_->signal_clicked().connect([this] {
            if (trailingAction_) {
                trailingAction_();
            }
        });
        append(*trailing_);
    }
    paint(panelBlocks::actionRowFill(theme_, false), panelBlocks::actionRowStroke(theme_, false));

    // The trailing button claims its own clicks, so the row's click never sees them.
    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_PRIMARY);
    click->signal_released().connect([this](int, double x, double y) {
        if (trailing_) {
            // pick() returns the deepest widget under the pointer, which may be the image inside
            // the button. Walking up through the parents finds the button in that case too, and
            // the primary action is skipped.
            auto* picked = pick(x, y);
            for (auto* widget = picked; widget; widget = widget->get_parent()) {
                if (widget == trailing_.get()) {
                    return;
                }
            }
        }
        activatePrimary();
    });
    add_controller(click);
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([this](double, double) { setHovering(true); });
    motion->signal_leave().connect([this] { setHovering(false); });
    add_controller(motion);
}

void PanelActionRow::setHovering(bool hovering)
{
    // Repeated events with the same state stop here, since each paint builds and parses a new
    // style provider.
    if (hovering == isHovering_) {
        return;
    }
    isHovering_ = hovering;
    paint(panelBlocks::actionRowFill(theme_, hovering),
          panelBlocks::actionRowStroke(theme_, hovering));
}

void PanelActionRow::activatePrimary()
{
    if (primaryAction_) {
        primaryAction_();
    }
}

} // namespace tavrin

namespace tavrin {

PanelButtonRow::PanelButtonRow(int spacing, bool shareEvenly)
    : spacing_(spacing), shareEvenly_(shareEvenly)
{
    add_css_class("panel-button-row");
    set_hexpand(true);
    // Children attached with set_parent are not detached by a plain Gtk::Widget, and GTK warns if
    // a widget is finalised while it still has some. The loop asks for the first child again each
    // time because unparent() removes it from the list.
    signal_destroy().connect([this] {
        while (Gtk::Widget* child = get_first_child()) {
            child->unparent();
        }
    });
}

PanelButtonRow::~PanelButtonRow()
{
    // The underlying GTK object may already be gone by now, and then there are no children left to
    // detach. Otherwise this does the same work as the destroy handler, and it finds nothing if
    // that has run.
    if (!gobj()) {
        return;
    }
    while (Gtk::Widget* child = get_first_child()) {
        child->unparent();
    }
}

void PanelButtonRow::append(Gtk::Widget& child)
{
    // The new child goes after the existing ones, and child order is the order in which the
    // buttons are placed.
    child.set_parent(*this);
    queue_resize();
}

// Hidden children are left out of both measuring and allocating, so a hidden button leaves no gap.
// The const_cast is needed because the callers measure and allocate through non-const pointers.
std::vector<Gtk::Widget*> PanelButtonRow::shownChildren() const
{
    std::vector<Gtk::Widget*> children;
    for (auto* child = const_cast<PanelButtonRow*>(this)->get_first_child(); child;
         child = child->get_next_sibling()) {
        if (child->get_visible()) {
            children.push_back(child);
        }
    }
    return children;
}

std::vector<panelFlow::Item> PanelButtonRow::items(const std::vector<Gtk::Widget*>& children) const
{
    std::vector<panelFlow::Item> result;
    for (Gtk::Widget* child : children) {
        int minimum = 0, natural = 0, ignored = 0;
        // The -1 asks for the width without a height limit. The baselines are not used here.
        child->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
        result.push_back({static_cast<double>(minimum), static_cast<double>(natural),
                          child->get_hexpand()});
    }
    return result;
}

std::vector<int> PanelButtonRow::lineHeights(const std::vector<Gtk::Widget*>& children,
                                             const std::vector<panelFlow::Placement>& placements) const
{
    std::vector<int> heights;
    for (std::size_t index = 0; index < children.size(); ++index) {
        const auto line = static_cast<std::size_t>(placements[index].line);
        if (heights.size() <= line) {
            heights.resize(line + 1, 0);
        }
        int minimum = 0, natural = 0, ignored = 0;
        children[index]->measure(Gtk::Orientation::VERTICAL,
                                 static_cast<int>(placements[index].width), minimum, natural,
                                 ignored, ignored);
        heights[line] = std::max(heights[line], natural);
    }
    return heights;
}

Gtk::SizeRequestMode PanelButtonRow::get_request_mode_vfunc() const
{
    // The number of lines depends on the width, so GTK has to settle the width first and then ask
    // for the matching height.
    return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH;
}

void PanelButtonRow::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum,
                                   int& natural, int& minimumBaseline, int& naturalBaseline) const
{
    minimumBaseline = -1;
    naturalBaseline = -1;
    const auto children = shownChildren();
    const auto flow = items(children);
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        minimum = static_cast<int>(std::ceil(panelFlow::minimumWidth(flow)));
        // Rounding up keeps a fractional width from cutting a button: 90.2 becomes 91. The max
        // keeps natural from falling below minimum, which GTK does not accept.
        natural = std::max(minimum, static_cast<int>(std::ceil(panelFlow::naturalWidth(flow, spacing_))));
        return;
    }
    // Without a width, the height of the row at its natural width (one line).
    const double width = forSize >= 0 ? forSize : panelFlow::naturalWidth(flow, spacing_);
    const auto placements = panelFlow::place(flow, width, spacing_, shareEvenly_);
    const auto heights = lineHeights(children, placements);
    int total = 0;
    for (const int height : heights) {
        total += height;
    }
    // Gaps lie between lines only: two lines of 30 with spacing 8 need 30 + 30 + 8 = 68. The count
    // is cast to int before 1 is subtracted, so a row without visible children gives 0 instead of
    // an unsigned wrap-around.
    total += spacing_ * std::max(static_cast<int>(heights.size()) - 1, 0);
    minimum = total;
    natural = total;
}

void PanelButtonRow::size_allocate_vfunc(int width, int /*height*/, int /*baseline*/)
{
    const auto children = shownChildren();
    const auto placements = panelFlow::place(items(children), width, spacing_, shareEvenly_);
    const auto heights = lineHeights(children, placements);
    std::vector<int> tops(heights.size(), 0);
    for (std::size_t line = 1; line < heights.size(); ++line) {
        tops[line] = tops[line - 1] + heights[line - 1] + spacing_;
    }
    for (std::size_t index = 0; index < children.size(); ++index) {
        const auto& placement = placements[index];
        const auto line = static_cast<std::size_t>(placement.line);
        // Both edges are rounded, and the width is their difference, so rounding errors don't add
        // up along the line. Widths of 50.5 with spacing 8 give edges 0 to 51 and, from 58.5, a
        // next left edge of 59, which keeps the gap at 8.
        const int left = static_cast<int>(std::lround(placement.x));
        const int right = static_cast<int>(std::lround(placement.x + placement.width));
        Gtk::Allocation allocation(left, tops[line], right - left, heights[line]);
        children[index]->size_allocate(allocation, -1);
    }
    // Reflects the latest allocation, so it is current only after the row has been laid out;
    // without visible children it is 0.
    lineCount_ = static_cast<int>(heights.size());
}

} // namespace tavrin
