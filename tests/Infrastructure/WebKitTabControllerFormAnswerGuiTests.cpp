// A tab whose page answered a form comes back (from the session, or reopened after its
// close) without a request its page never made: a local page stands in at its address,
// says that the answer is not kept and loads the address only when the person asks.
// Every other page comes back by loading its address, once.

#include "Infrastructure/WebKitTabController.hpp"

#include "Infrastructure/WebKitTabControllerGuiFixture.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <mutex>
#include <string>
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
};

using Response = tavrin::testing::LocalHTTPServer::Response;

Response page(const std::string& title)
{
    return {.status = 200,
            .contentType = "text/html; charset=utf-8",
            .body = "<!doctype html><title>" + title + "</title><p>" + title};
}

class WebKitTabControllerFormAnswerGuiTests
    : public tavrin::testing::WebKitTabControllerGuiFixture {
protected:
    void SetUp() override
    {
        WebKitTabControllerGuiFixture::SetUp();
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
                            "<input name='q' value='book'></form>"};
            }
            if (path == "/sent") {
                return page(posted ? "Ordered" : "Order Status");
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

    std::shared_ptr<RequestLog> log_ = std::make_shared<RequestLog>();
};

TEST_F(WebKitTabControllerFormAnswerGuiTests,
       AFormsAnswerComesBackWithoutARequestAndLoadsOnlyWhenAsked)
{
    struct Case {
        std::string what;
        std::string form;
        std::string address;     // where the answer stands
        std::string title;       // the answer's title
        bool answersForm;
        std::vector<std::string> requestsAtRestore;
    };
    const std::vector<Case> cases = {
        {"a form sent by POST", "post", "/sent", "Ordered", true, {}},
        {"a POST whose answer sends the page on (303)", "redirect", "/done", "Done", false,
         {"GET /done"}},
        {"a form sent by GET", "get", "/search?q=book", "Results", false,
         {"GET /search?q=book"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string address = server_.url(c.address);
        open();
        load(server_.url("/form"));
        ASSERT_EQ(text("document.getElementById('" + c.form + "').submit(); 'ok'"), "ok");
        waitUntilShown(address);
        waitForTitle(c.title);
        EXPECT_EQ(controller_->tab().isFormResponse, c.answersForm);

        // Quit and start again.
        const Tab kept = saved();
        closeController();
        log_->take();
        openTab(kept);
        waitUntilShown(address);
        EXPECT_EQ(log_->take(), c.requestsAtRestore);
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
        EXPECT_EQ(log_->take(), std::vector<std::string>{});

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

} // namespace
