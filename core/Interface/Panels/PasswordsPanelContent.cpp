/*
 * Builds the passwords panel: the keyring's state, CSV transfer, a form for one credential and the
 * cards of the saved ones. The constructor makes the fixed widgets once, and refresh then brings
 * them in line with the model; only the cards are torn down and built again, and only when the
 * snapshot in shown_ differs. What is typed lives in the view, written there by the fields' change
 * handlers and read from there on save. Handlers reach the model through weak pointers, and what
 * they change comes back through refresh.
 */
#include "Interface/Panels/PanelContents.hpp"

#include "Application/Window/BrowserViewModel.hpp"
#include "Interface/Panels/BrowserPanelView.hpp"
#include "Interface/Panels/PanelBuildingBlocks.hpp"
#include "Interface/Style/ChromeStyle.hpp"
#include "Support/MainQueue.hpp"

#include <algorithm>

#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/passwordentry.h>
#include <gtkmm/progressbar.h>

namespace tavrin {

namespace {

// Sets the property by name, so one function serves both Gtk::Entry and Gtk::PasswordEntry, which
// each have "placeholder-text". The closing nullptr ends the argument list.
void setPlaceholder(Gtk::Widget& entry, const char* text)
{
    g_object_set(G_OBJECT(entry.gobj()), "placeholder-text", text, nullptr);
}

// The keyring's state under its title. The state can be a sentence: it wraps rather
// than being cut off in a narrow sidebar.
class KeyringRow final : public PanelRow {
public:
    // Undoes the one-line rule of OneLineLabel for the subtitle: with single-line mode and the
    // ellipsis off, wrapping can take effect, and as the layout then never shows "…" the label
    // needs no tooltip.
    KeyringRow(const std::string& subtitle, const ThemeSchema& theme)
        : PanelRow("key.fill", "Keyring", subtitle, theme)
    {
        subtitle_.set_single_line_mode(false);
        subtitle_.set_ellipsize(Pango::EllipsizeMode::NONE);
        subtitle_.set_wrap(true);
        subtitle_.add_css_class("keyring-state");
    }
    void setSubtitle(const std::string& subtitle)
    {
        // Called on each refresh, so an unchanged state leaves the label alone and causes no new
        // layout.
        if (std::string(subtitle_.get_text()) != subtitle) {
            subtitle_.set_text(subtitle);
        }
    }
};

// CSV import and export, a form that saves one credential, and a card per saved
// credential with reveal, copy and delete. Copy is offered only on the card whose
// password is the one revealed, so a copy never carries one site's password to another.
class PasswordsContent final : public PanelContents {
public:
    PasswordsContent(Gtk::Box& box, BrowserPanelView& view,
                     const std::shared_ptr<BrowserViewModel>& model)
        : box_(box), view_(view), model_(model)
    {
        using namespace panelContent;
        const ThemeSchema theme = model->activeTheme();
        // The buttons hold the model weakly, so a widget never keeps it alive and a click after it
        // is gone does nothing.
        std::weak_ptr<BrowserViewModel> weak = model;

        keyring_ = Gtk::make_managed<KeyringRow>(
            passwordKeyringStateText(model->passwordKeyringState()), theme);
        keyring_->add_css_class("keyring-row");
        box_.append(*keyring_);

        // Side by side, each half the row, while both labels fit; one above the other in
        // a narrower sidebar.
        auto* transfer = Gtk::make_managed<PanelButtonRow>(8, true);
        importButton_ =
            labeledButton("Import CSV", "square.and.arrow.down", ButtonStyle::bordered, "import-csv-button");
        importButton_->signal_clicked().connect([weak] {
            if (auto model = weak.lock()) {
                model->importPasswordsFromCSVFile();
            }
        });
        exportButton_ =
            labeledButton("Export CSV", "square.and.arrow.up", ButtonStyle::bordered, "export-csv-button");
        exportButton_->signal_clicked().connect([weak] {
            if (auto model = weak.lock()) {
                model->exportPasswordsToCSVFile();
            }
        });
        transfer->append(*importButton_);
        transfer->append(*exportButton_);
        box_.append(*transfer);

        // While an import runs: how far it got, and a way to stop it.
        importProgress_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
        importProgress_->add_css_class("password-import-progress");
        importBar_ = Gtk::make_managed<Gtk::ProgressBar>();
        importBar_->set_show_text(true);
        importBar_->set_hexpand(true);
        auto* cancelImport = labeledButton("Cancel Import", "xmark", ButtonStyle::bordered,
                                           "cancel-import-button");
        cancelImport->signal_clicked().connect([weak] {
            if (auto model = weak.lock()) {
                model->cancelPasswordImport();
            }
        });
        importProgress_->append(*importBar_);
        importProgress_->append(*cancelImport);
        // Hidden until showImportProgress finds an import running, which may already be so when
        // the panel is built.
        importProgress_->set_visible(false);
        box_.append(*importProgress_);

        auto* form = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
        form->add_css_class("credential-form");
        origin_ = Gtk::make_managed<Gtk::Entry>();
        username_ = Gtk::make_managed<Gtk::Entry>();
        password_ = Gtk::make_managed<Gtk::PasswordEntry>();
        setPlaceholder(*origin_, "Origin");
        setPlaceholder(*username_, "Username");
        setPlaceholder(*password_, "Password");
        // The fields take the panel's width, however narrow: GTK's own minimum of a
        // field is wider than the narrowest sidebar.
        for (Gtk::Editable* field : {static_cast<Gtk::Editable*>(origin_),
                                     static_cast<Gtk::Editable*>(username_),
                                     static_cast<Gtk::Editable*>(password_)}) {
            field->set_width_chars(4);
            // Editable and Widget are separate bases of a field, so getting from one to the other
            // takes a dynamic_cast. It can't give null here, as all three fields are widgets.
            dynamic_cast<Gtk::Widget*>(field)->set_hexpand(true);
        }
        origin_->add_css_class("credential-origin");
        username_->add_css_class("credential-username");
        password_->add_css_class("credential-password");
        password_->set_show_peek_icon(false);
        // Each edit goes straight into the view, the copy that refresh compares with and
        // saveCredential reads.
        origin_->signal_changed().connect([this] { view_.credentialOrigin = origin_->get_text(); });
        username_->signal_changed().connect(
            [this] { view_.credentialUsername = username_->get_text(); });
        password_->signal_changed().connect(
            [this] { view_.credentialPassword = password_->get_text(); });
        auto* save = labeledButton("Save Credential", "key", ButtonStyle::prominent,
                                   "save-credential-button");
        save->signal_clicked().connect([this] { saveCredential(); });
        form->append(*origin_);
        form->append(*username_);
        form->append(*password_);
        form->append(*save);
        box_.append(*form);

        box_.append(*Gtk::make_managed<PanelSectionTitle>("Saved", theme));
        cards_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
        cards_->add_css_class("credential-cards");
        box_.append(*cards_);
        // Every widget pointer that refresh uses is set by now. This call also draws the first
        // cards.
        refresh();
        // The row shows what the keyring says now, not what it said when the window opened,
        // and follows a lock or unlock made in the person's keyring tool while the panel
        // is open: the keyring is asked again every few seconds while the panel is shown.
        model->refreshPasswordKeyringState();
        keyringPoll_ = Glib::signal_timeout().connect_seconds(
            [this] {
                // The timer runs on while the panel is hidden but then asks nothing; returning
                // true keeps it going until the destructor disconnects it.
                if (box_.get_mapped()) {
                    if (auto model = model_.lock()) {
                        model->refreshPasswordKeyringState();
                    }
                }
                return true;
            },
            keyringPollSeconds);
        // Asks at once when the panel comes into view, instead of waiting up to 2 seconds for the
        // next poll.
        mapped_ = box_.signal_map().connect([this] {
            if (auto model = model_.lock()) {
                model->refreshPasswordKeyringState();
            }
        });
    }
    ~PasswordsContent() override
    {
        // Both handlers use this object, and neither the main loop nor the box ends with it, so
        // they are cut here before the members go.
        keyringPoll_.disconnect();
        mapped_.disconnect();
    }

    void refresh() override
    {
        auto model = model_.lock();
        if (!model) {
            return;
        }
        // The fields are synced ahead of the early return below, since their texts are not part of
        // the snapshot.
        syncField(*origin_, view_.credentialOrigin);
        syncField(*username_, view_.credentialUsername);
        syncField(*password_, view_.credentialPassword);
        keyring_->setSubtitle(passwordKeyringStateText(model->passwordKeyringState()));
        showImportProgress(model->passwordImportProgress());
        // An ID counts as revealed only while there is a revealed password too; otherwise the
        // snapshot holds none and each Copy button is off.
        Shown shown{model->savedCredentials(),
                    model->revealedPassword() ? model->revealedCredentialID() : std::nullopt,
                    model->activeTheme().id};
        exportButton_->set_sensitive(!shown.credentials.empty());
        if (shown_ && *shown_ == shown) {
            return;
        }
        // drawCards reads shown_, so it is replaced first. It is empty before the first draw,
        // which makes the first refresh draw even when nothing is saved.
        shown_ = shown;
        drawCards(*model);
    }

private:
    // All that the cards are drawn from. Anything new shown on a card has to be added here too, or
    // a change to it would leave the old cards standing. The theme counts because its colours are
    // applied while the cards are built.
    struct Shown {
        std::vector<PasswordCredential> credentials;
        std::optional<UUID> revealedID;
        std::string themeID;
        friend bool operator==(const Shown&, const Shown&) = default;
    };

    // No value means no import is running: the progress box hides and Import is available again.
    // While one runs the button is off, so a second import can't be started from here.
    void showImportProgress(const std::optional<PasswordImportProgress>& progress)
    {
        importProgress_->set_visible(progress.has_value());
        importButton_->set_sensitive(!progress);
        if (!progress) {
            return;
        }
        // Held as a double so the division keeps its fraction: 3 of 12 gives 0.25. The floor of 1
        // covers a total of 0, where 0 / 1 gives 0 instead of a division by zero, and the clamp
        // holds the bar at 1 should the count pass the total.
        const double total = std::max(progress->totalCount, 1);
        importBar_->set_fraction(std::clamp(progress->completedCount / total, 0.0, 1.0));
        importBar_->set_text("Importing " + std::to_string(progress->completedCount) + " of " +
                             std::to_string(progress->totalCount));
    }

    // Writes only a text that differs. What the person typed has already reached the view through
    // the change handler, so it compares equal here and the cursor stays where it is.
    static void syncField(Gtk::Editable& field, const std::string& text)
    {
        if (std::string(field.get_text()) != text) {
            field.set_text(text);
        }
    }

    void saveCredential()
    {
        // One main-loop task: the fields as they are now, then the password field empties
        // once the model has the outcome, whatever it is.
        std::weak_ptr<BrowserViewModel> weak = model_;
        // This object may be gone before the model answers. The token expires with it, so the
        // callback checks it before touching the view or the field.
        std::weak_ptr<int> alive = alive_;
        const std::string origin = view_.credentialOrigin;
        const std::string username = view_.credentialUsername;
        const std::string password = view_.credentialPassword;
        MainQueue::async([this, weak, alive, origin, username, password] {
            auto model = weak.lock();
            if (!model) {
                return;
            }
            model->saveCredential(origin, username, password, std::nullopt, true, [this, alive] {
                if (alive.lock()) {
                    // The view's copy is emptied along with the field, so a later refresh has no
                    // old password to put back. Origin and username stay as they are.
                    view_.credentialPassword.clear();
                    password_->set_text("");
                }
            });
        });
    }

    // Builds the cards anew from shown_, which must hold a value; refresh sets it just before the
    // call. The handlers capture their credential by value, because they outlast the loop and
    // shown_ may be replaced meanwhile.
    void drawCards(BrowserViewModel& model)
    {
        using namespace panelContent;
        removeAll(*cards_);
        const ThemeSchema theme = model.activeTheme();
        if (shown_->credentials.empty()) {
            cards_->append(*Gtk::make_managed<EmptyPanelMessage>("No saved credentials", theme));
            return;
        }
        std::weak_ptr<BrowserViewModel> weak = model_;
        for (const PasswordCredential& credential : shown_->credentials) {
            auto* card = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
            card->add_css_class("credential-card");
            card->set_margin(0);
            chromeStyle::glassSurface(*card, GlassSurfaceRole::control, 7, true, false);
            panelBlocks::setWidgetCSS(*card, "padding: 10px;");
            card->append(*Gtk::make_managed<PanelRow>("person.crop.circle", credential.username,
                                                      credential.origin, theme));
            auto* actions = Gtk::make_managed<PanelButtonRow>(6, false);
            auto* reveal = labeledButton("Reveal", "eye", ButtonStyle::bordered,
                                         "reveal-password-button", false);
            reveal->signal_clicked().connect([weak, credential] {
                // Queued as a task of its own, which looks the model up again when it runs, since
                // the model may be gone by then.
                MainQueue::async([weak, credential] {
                    if (auto model = weak.lock()) {
                        model->revealPassword(credential);
                    }
                });
            });
            auto* copy = labeledButton("Copy", "doc.on.doc", ButtonStyle::bordered,
                                       "copy-password-button", false);
            // With no password revealed the empty optional equals no ID, so the button is off. A
            // reveal changes the snapshot, and the redraw that follows turns on the button of that
            // one card.
            copy->set_sensitive(shown_->revealedID == credential.id);
            copy->signal_clicked().connect([weak, credential] {
                auto model = weak.lock();
                // Only the revealed credential's own password is ever copied.
                if (model && model->revealedCredentialID() == credential.id) {
                    model->copyRevealedPassword();
                }
            });
            auto* remove = labeledButton("", "trash", ButtonStyle::destructive,
                                         "delete-credential-button", false);
            // The button has no text, so the tooltip is what names it.
            remove->set_tooltip_text("Delete");
            remove->signal_clicked().connect([weak, credential] {
                if (auto model = weak.lock()) {
                    model->deleteCredential(credential);
                }
            });
            actions->append(*reveal);
            actions->append(*copy);
            actions->append(*remove);
            card->append(*actions);
            cards_->append(*card);
        }
    }

    static constexpr unsigned keyringPollSeconds = 2;

    // The box and the view belong to the caller and must outlive this object.
    Gtk::Box& box_;
    BrowserPanelView& view_;
    sigc::connection keyringPoll_;
    sigc::connection mapped_;
    // Weak, so the panel doesn't prolong the model's life; each use locks it first.
    std::weak_ptr<BrowserViewModel> model_;
    // Its value is never read: only its lifetime counts, as the sign that this object still
    // exists.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // The widgets from here on are managed: their containers own them, and the pointers hold good
    // while box_ keeps its children.
    KeyringRow* keyring_ = nullptr;
    Gtk::Button* importButton_ = nullptr;
    Gtk::Button* exportButton_ = nullptr;
    Gtk::Box* importProgress_ = nullptr;
    Gtk::ProgressBar* importBar_ = nullptr;
    Gtk::Entry* origin_ = nullptr;
    Gtk::Entry* username_ = nullptr;
    Gtk::PasswordEntry* password_ = nullptr;
    Gtk::Box* cards_ = nullptr;
    // What the present cards were drawn from; empty until the first draw.
    std::optional<Shown> shown_;
};

} // namespace

std::unique_ptr<PanelContents> panelContent::makePasswords(Gtk::Box& box, BrowserPanelView& view,
                                                           const std::shared_ptr<BrowserViewModel>& model)
{
    return std::make_unique<PasswordsContent>(box, view, model);
}

} // namespace tavrin
