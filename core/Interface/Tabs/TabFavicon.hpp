#pragma once

// A tab's 14-point icon in both tab lists: a spinner while it loads, else its page's
// favicon, else a pin (pinned tabs) or a globe. The favicon is the image WebKit already
// holds for the tab's own web view (or, for a tab without one, what WebKit stored for its
// address): the chrome never fetches an address a page chose, which would leave the
// tab's network session and leak a private window's visit.

#include <memory>

namespace Gtk {
class Widget;
}
typedef struct _GdkTexture GdkTexture;

namespace tavrin {

enum class TabFaviconContent { progress, favicon, pinSymbol, globeSymbol };

TabFaviconContent tabFaviconContent(bool isLoading, bool hasFavicon, bool isPinned);

class TabFavicon {
public:
    static constexpr int size = 14;
    static constexpr int progressSize = 13;
    static constexpr int symbolSize = 11;

    TabFavicon();
    ~TabFavicon();
    TabFavicon(const TabFavicon&) = delete;
    TabFavicon& operator=(const TabFavicon&) = delete;

    Gtk::Widget& widget();

    // `favicon` may be null; the icon keeps its own reference to it.
    void update(bool isLoading, bool isPinned, GdkTexture* favicon);
    TabFaviconContent content() const;

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation_;
};

} // namespace tavrin
