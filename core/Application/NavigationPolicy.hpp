#pragma once

// What a tab does with a navigation before anything loads: the browser's own scheme is
// the window's business (except artifact pages, which the tab loads), schemes the
// browser cannot show belong to other applications, and content that cannot be shown
// becomes a download.
//
// Page content may not reach the window's router or another application on its own:
// a "tavrin" address or a foreign scheme asked for by a page (any frame) is followed
// only when the person's press started it. The engine's gesture flag alone does not say
// so: WebKit raises it for every script the browser or an agent runs in the page, and
// carries it into what the page's listeners do then, and into the answers of the fetches
// and requests they started, seconds later. A navigation counts as the person's only when
// the engine flags a gesture, a real button or key press reached the tab's web view, and
// either the navigation is what they pressed (a link they clicked, a form they submitted:
// the engine's own reading of the press) and came within the time a busy machine takes
// to ask, or the page's script asked for it right after the press.
//
// An address the browser cannot read (a '%' that begins no escape) is WebKit's to load
// as a page's own move, but never leaves the page: no router, no other application, no
// artifact content going out.
//
// Loads the browser starts itself (a typed or bookmarked address, history moves,
// reloads) are exempt, and so are the redirects their servers answer with: an address
// for another application is handed to it. A redirect never reaches the window's
// router, though: the server chose that address, not the person. A browser load that a
// server redirects there is refused with the error page.
//
// An agent's artifact page is the agent's output, not a site the person chose: its script
// may move within the artifacts, but it takes the tab to a web or file address, the
// router or another application only for the link the person activated: a press on the
// page that its script turns into a move is not enough. The engine does not say which
// frame asks, so a frame inside an artifact follows the same rule. The rule follows the
// tab, not the artifact's address: a document without an address of its own (about:,
// blob:, data:) that the artifact's tab moves to is the artifact's content too, however
// many such steps it takes. A window the artifact's content opens is, on the person's
// gesture, a new tab of the browser's own at that address; the artifact keeps no hold on
// it.

#include "Support/URL.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

struct NavigationPolicy {
    enum class ActionDecision {
        allow,
        download,
        routeToOwner,   // cancel; the window's router of the browser scheme takes the URL
        openExternally, // cancel; the system's default application takes the URL
        ignore,         // cancel and do nothing else
        refuse,         // cancel and show the load as failed (the error page)
    };
    enum class ResponseDecision { allow, download };

    // What the engine says the person's press was, for a navigation that follows one.
    enum class Activation {
        none,          // a script, a redirect, a refresh: nothing the person activated
        linkClicked,   // a link activated with a real button or key
        formSubmitted, // a form submitted
    };

    struct NavigationAction {
        std::optional<URL> url;          // the request's address, when it reads as one
        // The request's address as the engine gives it, read when `url` is none.
        std::string address;
        Activation activation = Activation::none;
        bool isUserGesture = false;      // the user's click or key press started it
        bool isBrowserInitiated = false; // the browser loads it (typed address, history, retry)
        bool isRedirect = false;         // the server answered the load with this address
        bool isDownloadRequested = false;
        // The address of the page the tab shows when it asks (none: not known).
        std::optional<URL> pageURL;
        // The tab shows an artifact's content: its page, or a document it led to.
        bool isArtifactContent = false;
    };

    // How long after a real button or key press in the tab the link or form it activated
    // may still count as the user's. The engine ties that navigation to the press; this
    // window only asks that the press was a real one in this tab. The engine asks from the
    // page's process, which on a busy machine does so seconds after the press: 2.6-3.4 s
    // at load 40-50.
    static constexpr double userInputWindowSeconds = 10.0;
    // How long after the press a navigation the page's script asks for may count as the
    // user's. The engine's flag also rides on the answers of requests the press started,
    // seconds later: such a move is no longer the press's.
    static constexpr double scriptedMoveWindowSeconds = 1.0;

    static ActionDecision decide(const NavigationAction& action);
    // Whether a navigation the engine flags (or not) as a gesture is the user's, given
    // what the engine says was activated and the time since the last real button or key
    // press in the tab (none: never pressed).
    static bool isUserInitiated(bool engineFlagsGesture, Activation activation,
                                std::optional<double> secondsSinceUserInput);
    // A response the tab can show is shown, unless its server sent it as an attachment:
    // a site that serves people's uploads that way relies on them never running (or
    // rendering) in its origin, whatever type they claim.
    static ResponseDecision decideResponse(bool canShowMIMEType, bool isAttachment = false);
    // Whether a Content-Disposition header value asks for the body to be saved, not shown
    // ("attachment", any case, with or without parameters).
    static bool isAttachment(std::string_view contentDisposition);

    // Whether the document a tab has just committed to, at `committedAddress` as the
    // engine spells it, is an artifact's content, given whether the document before it
    // was.
    static bool isArtifactContent(std::string_view committedAddress, bool wasArtifactContent);
    // Whether a window that an artifact's content asks to open becomes a new tab at its
    // address: only for the link the person activated, and only for a web, file or
    // artifact address that reads as one.
    static bool opensNewTabFromArtifact(const NavigationAction& action);

    // An agent's artifact page ("tavrin://artifact/..."), which the tab loads itself.
    static bool isArtifactPageURL(const URL& url);
    // A "tavrin" address other than an artifact page: the tab never loads it.
    static bool isRoutedBrowserSchemeURL(const URL& url);
    // A scheme the browser does not load itself.
    static bool shouldRouteExternally(const URL& url);
    static bool shouldRouteExternally(std::string_view scheme);
};

} // namespace tavrin
