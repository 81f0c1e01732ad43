#pragma once

// Where a tab's favicon comes from: the icon WebKit holds for the tab's own web view,
// followed as it changes; for a tab without a web view yet, in a normal window, the icon
// WebKit stored for its address. Nothing is ever fetched from the network here: a page's
// icon address belongs to the page's session, and asking it from the chrome would leak a
// private window's visit.

#include "Domain/BrowserModels.hpp"

#include <functional>
#include <memory>

typedef struct _GdkTexture GdkTexture;

namespace tavrin {

class BrowserViewModel;

class TabFaviconSource {
public:
    // `onChange` runs whenever the icon changes after a follow() (never inside it).
    explicit TabFaviconSource(std::function<void()> onChange);
    ~TabFaviconSource();
    TabFaviconSource(const TabFaviconSource&) = delete;
    TabFaviconSource& operator=(const TabFaviconSource&) = delete;

    // Follows the tab as the window shows it now; repeating it for the same tab and web
    // view changes nothing.
    void follow(const BrowserViewModel& model, const Tab& tab);

    // The icon now; none shows the fallback.
    GdkTexture* favicon() const;

private:
    struct Implementation;
    std::shared_ptr<Implementation> implementation_;
};

} // namespace tavrin
