/*
 * Draws the downloads, permissions and ad blocking panels through one shared cycle. Each content
 * class reads what it shows from the model into a plain value; RedrawnContent compares that with
 * the value drawn last and, if they differ, empties the box and has the class build its widgets
 * again. Button handlers defined here reach the model through weak pointers and change no widgets
 * themselves, so new state appears on a later refresh. The box is held by reference and must
 * outlive the contents.
 */
#include "Interface/Panels/PanelContents.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "Infrastructure/WebKitContentBlocker.hpp"
#include "Interface/Panels/LibraryPanelRows.hpp"
#include "Interface/Panels/LibraryPanelRules.hpp"
#include "Interface/Panels/PanelBuildingBlocks.hpp"
#include "Support/MainQueue.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/scrolledwindow.h>

namespace tavrin {

namespace {

using namespace panelContent;

// Redraws the whole box whenever what it shows differs from what it showed last.
template <typename Shown>
class RedrawnContent : public PanelContents {
public:
    // Does not draw: read and draw are still pure virtual while the base is being built. Each
    // derived constructor calls refresh itself once its base is ready.
    RedrawnContent(Gtk::Box& box, const std::shared_ptr<BrowserViewModel>& model)
        : box_(box), model_(model)
    {
    }

    // Cheap to call after any model change, since widgets are touched only when the snapshot
    // differs. If the model is gone, the box keeps what it last showed.
    void refresh() override
    {
        auto model = model_.lock();
        if (!model) {
            return;
        }
        Shown shown = read(*model);
        // shown_ starts empty, so the first call draws even when there is nothing to list. Later,
        // a change that does not alter the snapshot leaves the existing widgets in place, along
        // with their scroll position and focus.
        if (shown_ && *shown_ == shown) {
            return;
        }
        shown_ = std::move(shown);
        // The draw methods only append, so without this step the old rows would remain above the
        // new ones.
        removeAll(box_);
        draw(*model, *shown_, model->activeTheme());
    }

protected:
    // Whatever draw takes from the model to display belongs in the returned value, because a
    // difference in that value is the only thing that causes a redraw.
    virtual Shown read(const BrowserViewModel& model) const = 0;
    // Starts from an emptied box, and shown refers to the stored snapshot. That snapshot is
    // replaced at the next redraw, so handlers that run later must copy what they need from it.
    virtual void draw(BrowserViewModel& model, const Shown& shown, const ThemeSchema& theme) = 0;

    // Turns a model operation into a click handler that runs it directly, inside the click. The
    // handler owns only a weak pointer, so a button does not keep the model alive, and a click
    // after the model is gone does nothing.
    std::function<void()> call(std::function<void(BrowserViewModel&)> operation) const
    {
        return [weak = model_, operation] {
            if (auto model = weak.lock()) {
                operation(*model);
            }
        };
    }

    Gtk::Box& box_;
    std::weak_ptr<BrowserViewModel> model_;
    std::optional<Shown> shown_;
};

// Returns the outer scrolled window for the caller to append, and hands back the inner box through
// list for the rows. Both are managed, so they belong to their parent widgets once added.
Gtk::ScrolledWindow* scrollingList(Gtk::Box*& list)
{
    auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroll->set_vexpand(true);
    // Lets the window ask for the height of its rows instead of a small default, so a short list
    // is not squeezed.
    scroll->set_propagate_natural_height(true);
    list = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    scroll->set_child(*list);
    return scroll;
}

// The theme's id is part of the comparison because widgets are built with the theme: a switch of
// theme with the same downloads must still compare unequal and redraw.
struct DownloadsShown {
    std::vector<DownloadItem> downloads;
    std::string themeID;
    std::optional<std::string> readProblem;
    friend bool operator==(const DownloadsShown&, const DownloadsShown&) = default;
};

class DownloadsContent final : public RedrawnContent<DownloadsShown> {
public:
    DownloadsContent(Gtk::Box& box, const std::shared_ptr<BrowserViewModel>& model)
        : RedrawnContent(box, model)
    {
        // The class is final and its base is complete, so the virtual calls inside refresh land on
        // the methods below and the box is filled before the constructor returns.
        refresh();
    }

private:
    DownloadsShown read(const BrowserViewModel& model) const override
    {
        // The values are matched to the struct's fields by position, so their order must follow
        // the declaration.
        return {model.downloads(), model.activeTheme().id, model.libraryReadProblem()};
    }

    void draw(BrowserViewModel& model, const DownloadsShown& shown, const ThemeSchema& theme) override
    {
        if (shown.downloads.empty()) {
            // A read problem takes the place of the usual empty text. When there are downloads the
            // list is drawn and the problem text is not used.
            box_.append(*Gtk::make_managed<EmptyPanelMessage>(
                shown.readProblem.value_or("No downloads yet"), theme));
            return;
        }
        auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
        auto* title = Gtk::make_managed<PanelSectionTitle>("Recent", theme);
        title->set_hexpand(true);
        auto* clear = labeledButton("Clear", "trash", ButtonStyle::destructive,
                                    "clear-downloads-button", false);
        clear->signal_clicked().connect(call([](BrowserViewModel& m) { m.clearDownloads(); }));
        header->append(*title);
        header->append(*clear);
        box_.append(*header);
        Gtk::Box* list = nullptr;
        box_.append(*scrollingList(list));
        // The rows take a shared pointer while draw receives a reference. This works because the
        // model is already owned by one, which refresh holds locked during the draw.
        const auto shared = model.shared_from_this();
        for (const DownloadItem& item : shown.downloads) {
            list->append(*Gtk::make_managed<DownloadPanelRow>(item, theme, shared));
        }
    }
};

struct PermissionsShown {
    std::vector<PermissionGrant> grants;
    std::string themeID;
    friend bool operator==(const PermissionsShown&, const PermissionsShown&) = default;
};

class PermissionsContent final : public RedrawnContent<PermissionsShown> {
public:
    PermissionsContent(Gtk::Box& box, const std::shared_ptr<BrowserViewModel>& model)
        : RedrawnContent(box, model)
    {
        refresh();
    }

private:
    PermissionsShown read(const BrowserViewModel& model) const override
    {
        return {model.permissionGrants(), model.activeTheme().id};
    }

    void draw(BrowserViewModel& model, const PermissionsShown& shown, const ThemeSchema& theme) override
    {
        // The heading is left out along with the rows, so an empty panel shows the message alone.
        if (shown.grants.empty()) {
            box_.append(
                *Gtk::make_managed<EmptyPanelMessage>("No site permissions requested", theme));
            return;
        }
        box_.append(*Gtk::make_managed<PanelSectionTitle>("Site Permissions", theme));
        const auto shared = model.shared_from_this();
        for (const PermissionGrant& grant : shown.grants) {
            box_.append(*Gtk::make_managed<PermissionPanelRow>(grant, theme, shared));
        }
    }
};

// An absent domain means the focused tab gives no site to act on, which turns the site button off
// in draw.
struct AdBlockShown {
    bool isEnabled = false;
    std::optional<std::string> domain;
    bool isExempt = false;
    std::vector<AdBlockDomainExemption> exemptions;
    std::string themeID;
    friend bool operator==(const AdBlockShown&, const AdBlockShown&) = default;
};

class AdBlockContent final : public RedrawnContent<AdBlockShown> {
public:
    AdBlockContent(Gtk::Box& box, const std::shared_ptr<BrowserViewModel>& model)
        : RedrawnContent(box, model)
    {
        refresh();
    }

private:
    AdBlockShown read(const BrowserViewModel& model) const override
    {
        return {model.isAdBlockEnabled(), model.focusedTabAdBlockDomain(),
                model.isFocusedTabAdBlockExempt(), model.adBlockExemptions(),
                model.activeTheme().id};
    }

    // The model parameter is unnamed because everything shown comes from the snapshot or a static
    // count, and the handlers go through model_.
    void draw(BrowserViewModel&, const AdBlockShown& shown, const ThemeSchema& theme) override
    {
        const bool isProtected =
            adBlockPanel::isSiteProtected(shown.domain, shown.isExempt, shown.isEnabled);
        box_.append(*Gtk::make_managed<PanelRow>(shown.isEnabled ? "shield.fill" : "shield.slash",
                                                 "Global Protection",
                                                 shown.isEnabled ? "Enabled" : "Disabled", theme));
        box_.append(*Gtk::make_managed<PanelRow>(
            isProtected ? "shield.lefthalf.filled" : "shield.slash", "Current Site",
            adBlockPanel::currentSiteStatus(shown.domain, shown.isExempt, shown.isEnabled), theme));
        box_.append(*Gtk::make_managed<PanelRow>(
            "list.bullet.rectangle", "Compiled Rules",
            std::to_string(WebKitContentBlocker::defaultRuleCount()), theme));

        // The label follows the exemption alone, whatever the global switch says. Both forms share
        // one CSS class or name argument and one handler, since the handler toggles the state.
        auto* site = shown.isExempt
                         ? labeledButton("Enable for This Site", "shield.fill",
                                         ButtonStyle::bordered, "adblock-site-button")
                         : labeledButton("Disable for This Site", "shield.slash",
                                         ButtonStyle::bordered, "adblock-site-button");
        site->set_sensitive(shown.domain.has_value());
        // The toggle is handed to MainQueue instead of running in the click as call would do. The
        // weak pointer is locked only when the queued work runs, so a model destroyed in between
        // is skipped.
        site->signal_clicked().connect([weak = model_] {
            MainQueue::async([weak] {
                if (auto model = weak.lock()) {
                    model->toggleAdBlockForFocusedDomain();
                }
            });
        });
        box_.append(*site);
        auto* global = labeledButton(shown.isEnabled ? "Disable Globally" : "Enable Globally",
                                     "power", ButtonStyle::prominent, "adblock-global-button");
        // The model's command runner reports a thrown command as "Command failed: ...".
        global->signal_clicked().connect(
            call([](BrowserViewModel& m) { m.execute(BrowserCommandID::toggleAdBlock); }));
        box_.append(*global);

        if (shown.exemptions.empty()) {
            return;
        }
        box_.append(*Gtk::make_managed<PanelSectionTitle>("Allowed Sites", theme));
        Gtk::Box* list = nullptr;
        box_.append(*scrollingList(list));
        for (const AdBlockDomainExemption& exemption : shown.exemptions) {
            // Copied because the handler runs after this loop, when a later redraw may have
            // replaced the snapshot that exemption refers to.
            const std::string domain = exemption.domain;
            // The first callback is empty, so only the one paired with the xmark symbol acts.
            auto* row = Gtk::make_managed<PanelActionRow>(
                "globe", domain, "AdBlock disabled on this domain", theme, [] {},
                std::string("xmark"), [weak = model_, domain] {
                    MainQueue::async([weak, domain] {
                        if (auto model = weak.lock()) {
                            // The entry is named by its domain and not by its place in the list,
                            // so other exemptions coming or going between click and removal do not
                            // matter.
                            model->removeAdBlockExemption(domain);
                        }
                    });
                });
            row->add_css_class("adblock-exemption-row");
            list->append(*row);
        }
    }
};

} // namespace

// The box already holds its first drawing when this returns. The caller owns the result and calls
// refresh for later changes; the two factories below work the same way.
std::unique_ptr<PanelContents> panelContent::makeDownloads(Gtk::Box& box,
                                                           const std::shared_ptr<BrowserViewModel>& model)
{
    return std::make_unique<DownloadsContent>(box, model);
}

std::unique_ptr<PanelContents> panelContent::makePermissions(Gtk::Box& box,
                                                             const std::shared_ptr<BrowserViewModel>& model)
{
    return std::make_unique<PermissionsContent>(box, model);
}

std::unique_ptr<PanelContents> panelContent::makeAdBlock(Gtk::Box& box,
                                                         const std::shared_ptr<BrowserViewModel>& model)
{
    return std::make_unique<AdBlockContent>(box, model);
}

} // namespace tavrin
