#pragma once

// The password offers laid over a web pane: the save (or update) card and the autofill
// card, both in the shared key-badge shell, and the container that stands the card next
// to the page's password field. The container covers the whole pane but takes no clicks
// of its own: only the card does, so the page beside it keeps its clicks.

#include "Domain/PasswordModels.hpp"
#include "Interface/Prompts/PromptRules.hpp"
#include "Interface/Window/SplitBrowserContent.hpp"

#include <gtkmm/box.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavrin {

class BrowserViewModel;
class ToolbarIconButton;

// The shared card: the key badge, then the given items, in a glass frame at most 440 wide
// with 12 points of room around it. `wholeItemsWidth` gives the items' least width at which
// every title in them reads whole; in a narrower pane the room at the card's sides gives
// way first, down to none, and only then do titles break inside a word or end in "…".
Gtk::Widget* passwordPromptShell(const std::vector<Gtk::Widget*>& items,
                                 std::function<int()> wholeItemsWidth = {});

// Buttons of the prompt cards that must outlive a click which removes the card.
class PasswordPromptView : public Gtk::Box {
public:
    ~PasswordPromptView() override;

protected:
    PasswordPromptView();
    std::vector<std::shared_ptr<ToolbarIconButton>> buttons_;
};

// "Save password?" / "Update password?" with the user name and origin; the dismiss button
// drops the offer, the confirm button starts the save and returns.
class PasswordSavePromptView final : public PasswordPromptView {
public:
    PasswordSavePromptView(const PasswordSavePrompt& prompt,
                           const std::shared_ptr<BrowserViewModel>& model);
};

// The saved logins for the page: title and origin text for every candidate, one "Fill"
// row for each of the first four, and "Passwords" and "Not now" buttons.
class PasswordAutofillPromptView final : public PasswordPromptView {
public:
    PasswordAutofillPromptView(const std::vector<AutofillCandidate>& candidates,
                               const std::shared_ptr<BrowserViewModel>& model);
};

class PasswordPromptOverlayContainer final : public Gtk::Overlay {
public:
    // `content` is managed; the container places it at promptPlacement() for its own size.
    PasswordPromptOverlayContainer(std::optional<PasswordFieldAnchor> anchor,
                                   Gtk::Widget* content);

    PasswordPromptPlacement placement() const;
    Gtk::Widget* content() const { return content_; }

protected:
    // Only the card takes the pointer: the rest of the pane belongs to the page.
    bool contains_vfunc(double x, double y) const override;

private:
    std::optional<PasswordFieldAnchor> anchor_;
    Gtk::Widget* content_ = nullptr;
};

// What a pane shows for its password offer: the save card, else the autofill card, in
// the container placed by the tab's password-field anchor.
SplitBrowserContent::PasswordPromptBuilder
passwordPromptBuilder(const std::weak_ptr<BrowserViewModel>& model);

} // namespace tavrin
