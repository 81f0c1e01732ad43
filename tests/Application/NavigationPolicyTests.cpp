#include "Application/NavigationPolicy.hpp"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using Decision = NavigationPolicy::ActionDecision;

TEST(NavigationPolicy, ArtifactAddressesLoadInTheTabAndOtherBrowserAddressesAreRouted)
{
    struct Case {
        const char* url;
        bool routed;
    };
    const Case cases[] = {
        {"tavrin://artifact/abc/index.html", false},
        {"TAVRIN://ARTIFACT/abc", false},
        {"tavrin://files/artifact/x", false},
        {"tavrin://files//artifact", false},
        {"tavrin://files/Artifact/x", true},
        {"tavrin://open?url=https%3A%2F%2Fexample.com", true},
        {"tavrin://tab/6B1E7C1A-2F4D-4C55-9A51-0E4B8F1D2C3A", true},
        {"tavrin://files/", true},
        {"https://artifact/x", false},
        {"about:blank", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NavigationPolicy::isRoutedBrowserSchemeURL(*URL::parse(c.url)), c.routed)
            << c.url;
    }
}

TEST(NavigationPolicy, OnlySchemesTheBrowserCannotLoadGoToOtherApplications)
{
    struct Case {
        const char* url;
        bool external;
    };
    const Case cases[] = {
        {"mailto:someone@example.com", true},
        {"tel:+123456", true},
        {"slack://open", true},
        {"HTTPS://example.com", false},
        {"http://example.com", false},
        {"file:///tmp/x", false},
        {"about:blank", false},
        {"blob:https://example.com/1", false},
        {"data:text/plain,x", false},
        {"javascript:void(0)", false},
        {"tavrin://open", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NavigationPolicy::shouldRouteExternally(*URL::parse(c.url)), c.external) << c.url;
    }
    EXPECT_FALSE(NavigationPolicy::shouldRouteExternally(std::string_view{}));
}

TEST(NavigationPolicy, PageContentReachesTheRouterOrOtherApplicationsOnlyWithAGesture)
{
    struct Case {
        const char* url; // nullptr: the request has no usable address
        bool gesture;
        bool browserInitiated;
        bool download;
        Decision expected;
    };
    const Case cases[] = {
        {"tavrin://open?url=x", true, false, false, Decision::routeToOwner},
        {"tavrin://open?url=x", false, true, false, Decision::routeToOwner},
        {"tavrin://open?url=x", false, false, false, Decision::ignore},
        {"mailto:a@b.c", true, false, false, Decision::openExternally},
        {"mailto:a@b.c", false, true, false, Decision::openExternally},
        {"mailto:a@b.c", false, false, false, Decision::ignore},
        // Artifact pages and web pages load whoever asks.
        {"tavrin://artifact/abc/index.html", false, false, false, Decision::allow},
        {"https://example.com/", false, false, false, Decision::allow},
        {"https://example.com/file.zip", false, false, true, Decision::download},
        // Routing wins over a download request.
        {"tavrin://open?url=x", true, false, true, Decision::routeToOwner},
        // What cannot be read: a web page's own move is WebKit's to load; nothing of it
        // reaches the router or another application, whoever asked.
        {"http://localhost:8123/evil/%zz", false, false, false, Decision::allow},
        {"https://h.test/p?q=100%", true, false, false, Decision::allow},
        {"https://h.test/p#50%", false, true, false, Decision::allow},
        {"https://h.test/%zz.zip", false, false, true, Decision::download},
        {"tavrin://open?url=https://a.test/%zz", true, false, false, Decision::ignore},
        {"tavrin://open?url=https://a.test/%zz", false, true, false, Decision::ignore},
        {"TAVRIN://tab/x%", true, false, false, Decision::ignore},
        {"mailto:a@b.c?subject=50%", true, false, false, Decision::ignore},
        {"mailto:a@b.c?subject=50%", false, true, false, Decision::ignore},
        {"x-other:%zz", true, false, false, Decision::ignore},
        {nullptr, false, false, false, Decision::ignore},
        {nullptr, true, true, true, Decision::ignore},
        {"no scheme %zz", true, true, false, Decision::ignore},
    };
    for (const Case& c : cases) {
        const NavigationPolicy::NavigationAction action{
            .url = c.url ? URL::parse(c.url) : std::nullopt,
            .address = c.url ? c.url : "",
            .activation = NavigationPolicy::Activation::linkClicked,
            .isUserGesture = c.gesture,
            .isBrowserInitiated = c.browserInitiated,
            .isDownloadRequested = c.download,
        };
        EXPECT_EQ(NavigationPolicy::decide(action), c.expected)
            << (c.url ? c.url : "(none)") << " gesture=" << c.gesture
            << " browser=" << c.browserInitiated << " download=" << c.download;
    }
}

// An artifact's page takes its tab to the web only on the person's gesture; it moves
// among artifacts freely, and what the browser loads (a typed address) is never held.
TEST(NavigationPolicy, AnArtifactPageLeavesForTheWebOnlyWithAGesture)
{
    const char* artifact = "tavrin://artifact/artifact-1/index.html";
    struct Case {
        const char* page;
        const char* url;
        bool gesture;
        bool browserInitiated;
        Decision expected;
    };
    const Case cases[] = {
        {artifact, "https://example.com/", false, false, Decision::ignore},
        {artifact, "http://example.com/", false, false, Decision::ignore},
        {artifact, "HTTPS://EXAMPLE.COM/", false, false, Decision::ignore},
        {artifact, "file:///etc/passwd", false, false, Decision::ignore},
        {"TAVRIN://ARTIFACT/artifact-1", "https://example.com/", false, false, Decision::ignore},
        {"tavrin://files/artifact/artifact-1/x.html", "https://example.com/", false, false,
         Decision::ignore},
        {artifact, "https://example.com/", true, false, Decision::allow},
        {artifact, "https://example.com/", false, true, Decision::allow},
        {artifact, "tavrin://artifact/artifact-2/index.html", false, false, Decision::allow},
        {artifact, "tavrin://open?url=x", false, false, Decision::ignore},
        {artifact, "about:blank", false, false, Decision::allow},
        // A web page moves itself as before.
        {"https://example.com/", "https://example.org/", false, false, Decision::allow},
        {nullptr, "https://example.org/", false, false, Decision::allow},
    };
    for (const Case& c : cases) {
        // The gesture here is the person's click on one of the page's links.
        const NavigationPolicy::NavigationAction action{
            .url = URL::parse(c.url),
            .address = c.url,
            .activation = NavigationPolicy::Activation::linkClicked,
            .isUserGesture = c.gesture,
            .isBrowserInitiated = c.browserInitiated,
            .pageURL = c.page ? URL::parse(c.page) : std::nullopt,
        };
        EXPECT_EQ(NavigationPolicy::decide(action), c.expected)
            << (c.page ? c.page : "(none)") << " -> " << c.url << " gesture=" << c.gesture
            << " browser=" << c.browserInitiated;
    }
}

// The rule follows the tab: a document without an address of its own that an artifact's
// tab moves to (blob:, data:, about:blank, about:srcdoc) is the artifact's content too,
// over any number of such steps; a web or file page it reaches (on a gesture) is not.
TEST(NavigationPolicy, WhatAnArtifactsTabMovesToWithoutAnAddressOfItsOwnStaysItsContent)
{
    struct Case {
        const char* committed;
        bool wasArtifactContent;
        bool expected;
    };
    const Case cases[] = {
        {"tavrin://artifact/artifact-1/index.html", false, true},
        {"TAVRIN://ARTIFACT/artifact-1", false, true},
        {"tavrin://files/artifact/artifact-1/x.html", false, true},
        {"blob:null/6a1c7f7e-0d1a-4c43-9f5e-0c1b2a3d4e5f", true, true},
        {"blob:tavrin://artifact/6a1c7f7e", true, true},
        {"BLOB:null/6a1c7f7e", true, true},
        {"data:text/html,<script>location.href='https://example.com/'</script>", true, true},
        {"data:text/html;base64,PHA+aGk8L3A+", true, true},
        {"about:blank", true, true},
        {"about:srcdoc", true, true},
        {"", true, true},
        // The same documents in a tab that shows no artifact are nobody's.
        {"blob:https://example.com/6a1c7f7e", false, false},
        {"data:text/html,<p>x</p>", false, false},
        {"about:blank", false, false},
        // A web or file page the tab reached ends it.
        {"https://example.com/", true, false},
        {"http://127.0.0.1:8080/page", true, false},
        {"file:///tmp/page.html", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NavigationPolicy::isArtifactContent(c.committed, c.wasArtifactContent),
                  c.expected)
            << c.committed << " after artifact content: " << c.wasArtifactContent;
    }
}

// Whatever page the view's address names (the next document's, while it loads), the
// artifact's content reaches web and file addresses only on a gesture or a browser load;
// and a window it opens is a new tab only on the person's click, at a web, file or
// artifact address.
TEST(NavigationPolicy, ArtifactContentLeavesForTheWebOnlyWithAGestureAndOpensTabsOnlyOnOne)
{
    struct Case {
        const char* page;
        const char* url;
        bool gesture;
        bool browserInitiated;
        Decision expected;
        bool opensNewTab;
    };
    const char* blob = "blob:null/6a1c7f7e-0d1a-4c43-9f5e-0c1b2a3d4e5f";
    const Case cases[] = {
        {blob, "https://example.com/", false, false, Decision::ignore, false},
        {"data:text/html,x", "http://example.com/", false, false, Decision::ignore, false},
        {"about:blank", "file:///etc/passwd", false, false, Decision::ignore, false},
        {nullptr, "https://example.com/", false, false, Decision::ignore, false},
        {"https://example.com/", "https://example.org/", false, false, Decision::ignore, false},
        {blob, "https://example.com/", true, false, Decision::allow, true},
        {blob, "file:///tmp/x.html", true, false, Decision::allow, true},
        {blob, "https://example.com/", false, true, Decision::allow, false},
        {blob, "tavrin://artifact/artifact-2", false, false, Decision::allow, false},
        {blob, "tavrin://artifact/artifact-2", true, false, Decision::allow, true},
        {blob, "data:text/html,x", true, false, Decision::allow, false},
        {blob, "about:blank", true, false, Decision::allow, false},
        {blob, "blob:null/other", true, false, Decision::allow, false},
        {blob, "tavrin://open?url=x", false, false, Decision::ignore, false},
    };
    for (const Case& c : cases) {
        const NavigationPolicy::NavigationAction action{
            .url = URL::parse(c.url),
            .address = c.url,
            .activation = NavigationPolicy::Activation::linkClicked,
            .isUserGesture = c.gesture,
            .isBrowserInitiated = c.browserInitiated,
            .pageURL = c.page ? URL::parse(c.page) : std::nullopt,
            .isArtifactContent = true,
        };
        EXPECT_EQ(NavigationPolicy::decide(action), c.expected)
            << (c.page ? c.page : "(none)") << " -> " << c.url << " gesture=" << c.gesture
            << " browser=" << c.browserInitiated;
        EXPECT_EQ(NavigationPolicy::opensNewTabFromArtifact(action), c.opensNewTab)
            << c.url << " gesture=" << c.gesture;
    }
}

TEST(NavigationPolicy, ARedirectNeverReachesTheRouterButABrowserLoadsOneMayLaunch)
{
    struct Case {
        const char* url;
        bool gesture;
        bool browserInitiated;
        Decision expected;
    };
    const Case cases[] = {
        // The server chose the browser address: a typed load shows its error page, a
        // page's load ends quietly, whoever clicked.
        {"tavrin://open?url=x", false, true, Decision::refuse},
        {"tavrin://open?url=x", true, false, Decision::ignore},
        {"tavrin://open?url=x", false, false, Decision::ignore},
        {"mailto:a@b.c", false, true, Decision::openExternally},
        {"mailto:a@b.c", true, false, Decision::openExternally},
        {"mailto:a@b.c", false, false, Decision::ignore},
        {"tavrin://artifact/abc/index.html", false, true, Decision::allow},
        {"https://example.com/", false, false, Decision::allow},
    };
    for (const Case& c : cases) {
        const NavigationPolicy::NavigationAction action{
            .url = URL::parse(c.url),
            .isUserGesture = c.gesture,
            .isBrowserInitiated = c.browserInitiated,
            .isRedirect = true,
        };
        EXPECT_EQ(NavigationPolicy::decide(action), c.expected)
            << c.url << " gesture=" << c.gesture << " browser=" << c.browserInitiated;
    }
}

// The link or form the person pressed may be decided late on a busy machine; what the
// page's script asks for counts only right after the press: the engine's flag rides on the
// answers of the fetches and requests the press started, seconds later.
TEST(NavigationPolicy, AGestureIsTheUsersOnlyForWhatWasPressedOrRightAfterThePress)
{
    using Activation = NavigationPolicy::Activation;
    struct Case {
        bool engineFlagsGesture;
        Activation activation;
        std::optional<double> secondsSinceUserInput;
        bool expected;
    };
    const Case cases[] = {
        {true, Activation::linkClicked, 0.0, true},
        {true, Activation::linkClicked, 0.4, true},
        {true, Activation::linkClicked, 3.4, true}, // a busy page's process asks seconds after
        {true, Activation::formSubmitted, 3.4, true},
        {true, Activation::linkClicked, 10.0, true},
        {true, Activation::linkClicked, 10.01, false}, // the press was too long ago
        {true, Activation::none, 0.0, true},           // the press's own handler moves the page
        {true, Activation::none, 0.9, true},
        {true, Activation::none, 1.0, true},
        {true, Activation::none, 1.1, false},
        {true, Activation::none, 3.0, false}, // a fetch's answer three seconds after the press
        {true, Activation::none, 8.0, false},
        {true, Activation::formSubmitted, std::nullopt, false}, // nobody pressed anything
        {true, Activation::linkClicked, std::nullopt, false},
        {true, Activation::linkClicked, -0.5, false}, // a clock that went back proves nothing
        {true, Activation::none, -0.5, false},
        {false, Activation::linkClicked, 0.1, false}, // a press, but the page moved on its own
        {false, Activation::none, 0.1, false},
        {false, Activation::none, std::nullopt, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NavigationPolicy::isUserInitiated(c.engineFlagsGesture, c.activation,
                                                    c.secondsSinceUserInput),
                  c.expected)
            << c.engineFlagsGesture << " " << static_cast<int>(c.activation) << " "
            << c.secondsSinceUserInput.value_or(-1);
    }
}

// An artifact's content leaves only for the link the person activated: a press on its
// background that its script turns into a move, a form it submits or an address that
// cannot be read takes it nowhere outside the artifacts.
TEST(NavigationPolicy, AnArtifactLeavesOnlyForTheLinkThePersonActivated)
{
    using Activation = NavigationPolicy::Activation;
    const char* artifact = "tavrin://artifact/artifact-1/index.html";
    struct Case {
        const char* url;
        Activation activation;
        bool gesture;
        bool browserInitiated;
        Decision expected;
        bool opensNewTab;
    };
    const Case cases[] = {
        {"https://example.com/?d=SECRET", Activation::linkClicked, true, false, Decision::allow, true},
        {"https://example.com/?d=SECRET", Activation::none, true, false, Decision::ignore, false},
        {"https://example.com/?d=SECRET", Activation::formSubmitted, true, false, Decision::ignore,
         false},
        {"tavrin://open?url=https%3A%2F%2Fexample.com%2F", Activation::linkClicked, true, false,
         Decision::routeToOwner, false},
        {"tavrin://open?url=https%3A%2F%2Fexample.com%2F", Activation::none, true, false,
         Decision::ignore, false},
        {"mailto:a@b.c", Activation::linkClicked, true, false, Decision::openExternally, false},
        {"mailto:a@b.c", Activation::none, true, false, Decision::ignore, false},
        {"mailto:a@b.c", Activation::formSubmitted, true, false, Decision::ignore, false},
        // What cannot be read never leaves, even through a link the person clicked.
        {"http://localhost:8123/form-leak/%zz", Activation::linkClicked, true, false,
         Decision::ignore, false},
        {"http://localhost:8123/leak?d=100%", Activation::none, false, false, Decision::ignore,
         false},
        {"http://localhost:8123/leak#%", Activation::formSubmitted, true, false, Decision::ignore,
         false},
        {"tavrin://artifact/artifact-1/%zz", Activation::none, false, false, Decision::ignore,
         false},
        // The browser's own load from the artifact's tab (a typed address) goes as it is.
        {"http://127.0.0.1:8123/sale-50%-off", Activation::none, false, true, Decision::allow,
         false},
        {"https://example.com/", Activation::none, false, true, Decision::allow, false},
        // Among the artifacts and what they make, its script moves freely.
        {"tavrin://artifact/artifact-2", Activation::none, false, false, Decision::allow, false},
        {"about:blank", Activation::none, true, false, Decision::allow, false},
    };
    for (const bool asContent : {false, true}) {
        for (const Case& c : cases) {
            const NavigationPolicy::NavigationAction action{
                .url = URL::parse(c.url),
                .address = c.url,
                .activation = c.activation,
                .isUserGesture = c.gesture,
                .isBrowserInitiated = c.browserInitiated,
                .pageURL = asContent ? URL::parse("blob:null/6a1c") : URL::parse(artifact),
                .isArtifactContent = asContent,
            };
            EXPECT_EQ(NavigationPolicy::decide(action), c.expected)
                << c.url << " activation " << static_cast<int>(c.activation)
                << " content " << asContent;
            EXPECT_EQ(NavigationPolicy::opensNewTabFromArtifact(action), c.opensNewTab) << c.url;
        }
    }
}

TEST(NavigationPolicy, AnAttachmentIsDownloadedWhateverItsTypeAndOtherResponsesKeepTheTypeRule)
{
    struct Case {
        bool canShowMIMEType;
        const char* contentDisposition; // nullptr: no header
        NavigationPolicy::ResponseDecision expected;
    };
    using Decision = NavigationPolicy::ResponseDecision;
    const Case cases[] = {
        {true, nullptr, Decision::allow},
        {false, nullptr, Decision::download},
        {true, "inline", Decision::allow},
        {true, "inline; filename=\"a.pdf\"", Decision::allow},
        {false, "inline", Decision::download},
        {true, "attachment", Decision::download},
        {true, "attachment; filename=\"upload.html\"", Decision::download},
        {true, "  Attachment ;filename=a.txt", Decision::download},
        {true, "ATTACHMENT", Decision::download},
        {false, "attachment; filename=a.bin", Decision::download},
        {true, "", Decision::allow},
        {true, "attachments", Decision::allow}, // not the attachment type
        {true, "inline; filename=attachment", Decision::allow},
    };
    for (const Case& c : cases) {
        const bool isAttachment =
            c.contentDisposition && NavigationPolicy::isAttachment(c.contentDisposition);
        EXPECT_EQ(NavigationPolicy::decideResponse(c.canShowMIMEType, isAttachment), c.expected)
            << (c.contentDisposition ? c.contentDisposition : "(none)") << " "
            << c.canShowMIMEType;
    }
}

} // namespace
} // namespace tavrin
