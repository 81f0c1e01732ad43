// A tab whose page answered a form comes back (from the session, or reopened after its
// close) without a request its page never made: a local page stands in at its address,
// says that the answer is not kept and loads the address only when the person asks.
// Every other page comes back by loading its address, once.

#include "Infrastructure/WebKitTabController.hpp"

#include "Infrastructure/WebKitTabControllerGuiFixture.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

using namespace tavrin;

namespace {

// What the server was asked, "METHOD target", in order; shared with its thread.
struct RequestLog {
    std::mutex mutex;
    std::vector<std::string> requests;

    void add(const std::string& request)
    {
        std::lock_guard lock(mutex);
        requests.push_back(request);
    }
    // The requests of pages (not of icons), taken out of the log.
    std::vector<std::string> take()
    {
        std::lock_guard lock(mutex);
        std::vector<std::string> pages;
        for (const std::string& request : requests) {
            if (request.find("favicon") == std::string::npos) {
                pages.push_back(request);
            }
        }
        requests.clear();
        return pages;
    }
    // Every request, icons too, taken out of the log.
    std::vector<std::string> takeAll()
    {
        std::lock_guard lock(mutex);
        return std::exchange(requests, {});
    }
    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return requests.size();
    }
};

using Response = tavrin::testing::LocalHTTPServer::Response;

Response page(const std::string& title, const std::string& more = "")
{
    return {.status = 200,
            .contentType = "text/html; charset=utf-8",
            .body = "<!doctype html><title>" + title + "</title><p>" + title + more};
}

class WebKitTabControllerFormAnswerGuiTests
    : public tavrin::testing::WebKitTabControllerGuiFixture {
protected:
    void SetUp() override
    {
        WebKitTabControllerGuiFixture::SetUp();
        // Every request is logged, the icon's too: the stand-in asks the site for nothing.
        server_.fallback([log = log_](const tavrin::testing::LocalHTTPServer::Request& request) {
            log->add(request.method + " " + request.target);
            const std::string path = request.target.substr(0, request.target.find('?'));
            const bool posted = request.method == "POST";
            if (path == "/form") {
                return Response{
                    .status = 200,
                    .contentType = "text/html; charset=utf-8",
                    .body = "<!doctype html><title>Order</title>"
                            "<form id='post' method='post' action='/sent'>"
                            "<input name='item' value='book'></form>"
                            "<form id='redirect' method='post' action='/redirect'>"
                            "<input name='item' value='book'></form>"
                            "<form id='get' method='get' action='/search'>"
                            "<input name='q' value='book'></form>"
                            "<iframe id='frame' src='/framed'></iframe>"};
            }
            if (path == "/framed") {
                return page("Framed", "<form id='post' method='post' action='/sent'>"
                                      "<input name='item' value='pen'></form>");
            }
            if (path == "/sent") {
                return page(posted ? "Ordered" : "Order Status",
                            "<a id='next' href='/other'>next</a>");
            }
            if (path == "/redirect" && posted) {
                return Response{.status = 303, .headers = {{"Location", "/done"}}};
            }
            if (path == "/done") {
                return page("Done");
            }
            if (path == "/search") {
                return page("Results");
            }
            if (path == "/other") {
                return page("Other");
            }
            return Response{.status = 404, .body = "not found"};
        });
    }

    // The controller goes as a window's tab goes at a quit or a close.
    void closeController()
    {
        controller_->releaseFocusTracking();
        controller_->stop();
        controller_->callbacks = {};
        controller_.reset();
        gtk_window_destroy(GTK_WINDOW(window_));
        window_ = nullptr;
    }

    // The tab as the session file keeps it, read back by the next start.
    Tab saved() const
    {
        return tabFromJSON(toJSON(controller_->tab(), DateCoding::iso8601), DateCoding::iso8601);
    }

    // The page the tab shows once it stands at `address`, done.
    void waitUntilShown(const std::string& address)
    {
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                return controller_->navigationPhase() == NavigationPhase::finished &&
                       !controller_->tab().isLoading && controller_->tab().url &&
                       controller_->tab().url->absoluteString() == address;
            },
            20))
            << address << " phase " << rawValue(controller_->navigationPhase()) << " at "
            << (controller_->tab().url ? controller_->tab().url->absoluteString() : "none");
    }

    // A new tab that sent the order form by POST and shows the site's answer.
    void showAnswer()
    {
        open();
        load(server_.url("/form"));
        ASSERT_EQ(text("document.getElementById('post').submit(); 'ok'"), "ok");
        waitUntilShown(server_.url("/sent"));
        waitForTitle("Ordered");
        ASSERT_TRUE(controller_->tab().isFormResponse);
        log_->take();
    }

    // Until no request has come for half a second (ten seconds at most).
    void settleRequests()
    {
        std::size_t seen = log_->count();
        auto quietSince = std::chrono::steady_clock::now();
        MainQueue::runUntil(
            [&] {
                if (log_->count() != seen) {
                    seen = log_->count();
                    quietSince = std::chrono::steady_clock::now();
                }
                return std::chrono::steady_clock::now() - quietSince > std::chrono::milliseconds(500);
            },
            10);
    }

    // Answers "Send the form again?" with `button` when the question comes.
    void answerResendQuestion(const char* button)
    {
        GtkWindow* dialog = openDialog(10);
        ASSERT_NE(dialog, nullptr) << "no question before the form was sent again";
        EXPECT_STREQ(gtk_window_get_title(dialog), "Send the form again?");
        press(dialog, button);
        MainQueue::runUntil(
            [] { return !tavrin::testing::visibleToplevelNamed(WebKitScriptDialogs::windowName); },
            5);
    }

    std::shared_ptr<RequestLog> log_ = std::make_shared<RequestLog>();
};

// What a quit keeps, for answers and for the pages beside them, and what the next start
// asks of the site.
TEST_F(WebKitTabControllerFormAnswerGuiTests,
       AFormsAnswerComesBackWithoutARequestAndLoadsOnlyWhenAsked)
{
    struct Case {
        std::string what;
        std::string form;
        std::string address;     // where the shown page stands
        std::string title;       // the shown page's title
        bool answersForm;
        std::vector<std::string> requestsAtRestore;
        bool backToForm = false; // the tab went Back from the answer before the quit
    };
    const std::vector<Case> cases = {
        {"a form sent by POST", "post", "/sent", "Ordered", true, {}},
        {"a POST whose answer sends the page on (303)", "redirect", "/done", "Done", false,
         {"GET /done"}},
        {"a form sent by GET", "get", "/search?q=book", "Results", false,
         {"GET /search?q=book"}},
        {"a frame's form sent by POST", "frame", "/form", "Order", false,
         {"GET /form", "GET /framed"}},
        {"an answer left by Back", "post", "/form", "Order", false,
         {"GET /form", "GET /framed"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string address = server_.url(c.address);
        open();
        load(server_.url("/form"));
        if (c.form == "frame") {
            ASSERT_EQ(text("document.getElementById('frame').contentDocument"
                           ".getElementById('post').submit(); 'ok'"),
                      "ok");
            ASSERT_TRUE(MainQueue::runUntil(
                [&] {
                    return text("document.getElementById('frame').contentDocument.title") ==
                           "Ordered";
                },
                20));
        } else {
            ASSERT_EQ(text("document.getElementById('" + c.form + "').submit(); 'ok'"), "ok");
        }
        if (c.backToForm) {
            waitUntilShown(server_.url("/sent"));
            waitForTitle("Ordered");
            EXPECT_TRUE(controller_->tab().isFormResponse);
            controller_->goBack();
        }
        waitUntilShown(address);
        waitForTitle(c.title);
        EXPECT_EQ(controller_->tab().isFormResponse, c.answersForm);

        // Quit and start again, once the page's own late requests (its icon, asked for a
        // while after the load on a busy machine) have come: they are not the restore's.
        settleRequests();
        const Tab kept = saved();
        EXPECT_EQ(kept.isFormResponse, c.answersForm);
        closeController();
        log_->take();
        openTab(kept);
        waitUntilShown(address);
        waitForTitle(c.title);
        settle(0.5); // an icon or a frame asked late would show in the log
        if (c.answersForm) {
            EXPECT_EQ(log_->takeAll(), c.requestsAtRestore) << "not even its icon";
        } else {
            EXPECT_EQ(log_->take(), c.requestsAtRestore);
        }
        EXPECT_EQ(controller_->tab().isFormResponse, c.answersForm);
        EXPECT_EQ(controller_->tab().title, c.title) << "the tab keeps its title";
        if (!c.answersForm) {
            closeController();
            continue;
        }
        // The stand-in says what it is and where the answer was.
        EXPECT_EQ(text("location.href"), address);
        const std::string shown = text("document.body.innerText");
        EXPECT_NE(shown.find("Form Not Sent Again"), std::string::npos) << shown;
        EXPECT_NE(shown.find(address), std::string::npos) << shown;
        EXPECT_EQ(controller_->tab().securityState, SecurityState::warning)
            << "the stand-in must not read as the site";

        // Another start while the stand-in shows: still nothing is asked of the site.
        const Tab keptAgain = saved();
        EXPECT_TRUE(keptAgain.isFormResponse);
        closeController();
        openTab(keptAgain);
        waitUntilShown(address);
        waitForTitle(c.title);
        settle(0.5);
        EXPECT_EQ(log_->takeAll(), std::vector<std::string>{});

        // The person asks for the address: one GET, and the tab shows an ordinary page.
        ASSERT_EQ(text("document.querySelector('.actions a').click(); 'ok'"), "ok");
        waitForTitle("Order Status");
        waitUntilShown(address);
        EXPECT_EQ(log_->take(), std::vector<std::string>{"GET " + c.address});
        EXPECT_FALSE(controller_->tab().isFormResponse);
        EXPECT_FALSE(saved().isFormResponse);
        closeController();
    }
}

// The mark follows the page the tab shows: an ordinary page reached from the answer
// clears it, the answer shown again (sent again, or kept by the history) has it.
TEST_F(WebKitTabControllerFormAnswerGuiTests, TheMarkFollowsThePageTheTabShows)
{
    struct Case {
        std::string what;
        std::function<void()> move;
        std::string address;
        std::string title;
        bool answersForm;
    };
    const std::vector<Case> cases = {
        {"a link on the answer",
         [&] { ASSERT_EQ(text("document.getElementById('next').click(); 'ok'"), "ok"); },
         "/other", "Other", false},
        {"a typed address", [&] { controller_->navigate(*URL::parse(server_.url("/other"))); },
         "/other", "Other", false},
        {"Back to the form's page", [&] { controller_->goBack(); }, "/form", "Order", false},
        {"Back, then Forward to the answer",
         [&] {
             controller_->goBack();
             waitUntilShown(server_.url("/form"));
             EXPECT_FALSE(controller_->tab().isFormResponse);
             controller_->goForward();
             // Kept by the history, or sent again once the person lets it.
             if (openDialog(2)) {
                 answerResendQuestion(WebKitScriptDialogs::okButtonName);
             }
         },
         "/sent", "Ordered", true},
        {"a reload the person let send the form again",
         [&] {
             controller_->reload();
             answerResendQuestion(WebKitScriptDialogs::okButtonName);
         },
         "/sent", "Ordered", true},
        {"a reload the person cancelled",
         [&] {
             controller_->reload();
             answerResendQuestion(WebKitScriptDialogs::cancelButtonName);
         },
         "/sent", "Ordered", true},
        {"the same address loaded again by GET",
         [&] { controller_->navigate(*URL::parse(server_.url("/sent"))); }, "/sent",
         "Order Status", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        showAnswer();
        c.move();
        waitUntilShown(server_.url(c.address));
        waitForTitle(c.title);
        EXPECT_EQ(controller_->tab().isFormResponse, c.answersForm);
        EXPECT_EQ(saved().isFormResponse, c.answersForm);
        closeController();
    }
}

} // namespace
