// A page cannot blind the agent by naming its markup after DOM built-ins: a named image
// is a property of the document (`<img name=body>` is `document.body`) and a named
// control one of its form (`<input name=tagName>` is `form.tagName`), each hiding the
// built-in of that name. Every page method answers on such a page as on its twin whose
// names hide nothing.

#include "Application/Agent/BrowserAgentService.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/TestSupport.hpp"

#include "BrowserAgentPageWindow.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tavrin {
namespace {

// What the document and a form offer, and what the agent's scripts read of them.
constexpr const char* builtInNames[] = {
    "querySelectorAll", "querySelector", "getElementById", "getElementsByTagName",
    "createElement", "title", "body", "documentElement", "activeElement", "baseURI", "forms",
    "elements", "children", "attributes", "getRootNode", "innerText", "textContent", "tagName",
    "id", "nodeType", "parentNode", "parentElement", "firstChild", "firstElementChild",
    "nextElementSibling", "previousElementSibling", "childNodes", "isConnected", "getAttribute",
    "hasAttribute", "setAttribute", "closest", "getBoundingClientRect", "checkVisibility",
    "scrollIntoView", "outerHTML", "cloneNode", "insertAdjacentElement", "attachShadow",
    "remove", "append", "appendChild", "style", "click", "focus", "dispatchEvent",
    "addEventListener", "removeEventListener", "isContentEditable", "value", "type", "href",
    "disabled", "scrollWidth", "scrollHeight", "matches", "contains", "method", "target",
};

// The clean twin's names carry this prefix, and its answers lose it before they are compared.
constexpr std::string_view cleanMark = "clean-";

// Builds both twins from one template, so they differ only in the prefix on names and on the
// form's class. With an empty prefix an image is named "body" and hides document.body; with the
// clean mark it is "clean-body" and hides nothing. Ids carry no prefix, so one selector works on
// both pages.
std::string twinPage(std::string_view prefix)
{
    const std::string p(prefix);
    // The click handler writes a data-clicked attribute on the button, so a click that lands
    // changes the DOM and not just the answer.
    std::string html = "<!doctype html><html><head><title>Twin page</title></head><body><main>"
                       "<h1>Named markup</h1><p>A page whose images and form controls carry the "
                       "names of the built-ins that scripts read on a document and on a form.</p>"
                       "<a href=\"#details\">Details</a>"
                       "<button id=\"save\" onclick=\"this.dataset.clicked = 'yes'\">Save</button>";
    // Named images become properties of the document, so this loop covers what scripts read there.
    // The hidden inputs further down do the same for the form.
    for (const char* name : builtInNames) {
        html += "<img name=\"" + p + name + "\" alt=\"\">";
    }
    // A form with the dialog method that stands outside a dialog does nothing when submitted, so
    // pressing Send does not navigate away and later steps still find the page.
    html += "<form id=\"account\" method=\"dialog\" aria-label=\"Account\" class=\"" + p +
            "form\"><label for=\"note\">Note</label><input id=\"note\" name=\"" + p +
            "note\" placeholder=\"Write\"><select id=\"size\" name=\"" + p +
            "size\"><option>Small</option><option>Large</option></select>";
    for (const char* name : builtInNames) {
        // The hidden type keeps these controls out of the layout and out of the dom.query step,
        // which excludes hidden inputs, while their names still shadow the form's properties.
        html += "<input type=\"hidden\" name=\"" + p + name + "\">";
    }
    html += "<button id=\"send\">Send</button></form><h2 id=\"details\">Details</h2>"
            "</main></body></html>";
    return html;
}

// An answer as JSON text without what differs between any two tabs (their ids, the
// moments of their events) and without the clean twin's mark.
std::string comparable(const BrowserAgentResponse& response)
{
    static const std::set<std::string> varying{"tab", "navigation", "diagnostics", "snapshotId",
                                               "activity"};
    // A lambda cannot refer to itself by name, so it receives itself as the first argument in
    // order to recurse into nested values.
    auto strip = [](auto& self, Json& value) -> void {
        if (value.is_object()) {
            for (auto it = value.begin(); it != value.end();) {
                if (varying.contains(it.key())) {
                    // erase returns the iterator to the following entry, so the loop advances by
                    // itself only when nothing was removed. Advancing in both cases would skip the
                    // key after each erased one.
                    it = value.erase(it);
                } else {
                    self(self, *it);
                    ++it;
                }
            }
        } else if (value.is_array()) {
            for (auto& item : value) {
                self(self, item);
            }
        }
    };
    Json json = toJSON(response, DateCoding::secondsSinceReferenceDate);
    strip(strip, json);
    // Indented output puts each value on its own line, which makes a mismatch between two long
    // answers readable.
    std::string text = json.dump(1);
    // Each search resumes where the last removal happened, so "clean-body" becomes "body" and a
    // mark formed by the joined ends would go too. This holds only while the template's shared
    // text never contains the mark itself, because both answers pass through here.
    for (auto at = text.find(cleanMark); at != std::string::npos; at = text.find(cleanMark, at)) {
        text.erase(at, cleanMark.size());
    }
    return text;
}

class BrowserAgentNamedMarkupGuiTests : public testing::AgentPageGuiTest {};

TEST_F(BrowserAgentNamedMarkupGuiTests, EveryPageMethodAnswersAsOnTheCleanTwin)
{
    testing::TemporaryDirectory folder;
    testing::writeFile(folder / "text.md", "Replaced words");
    testing::writeFile(folder / "note.md", "A note");
    testing::writeFile(folder / "panel.html", "<h1>Panel</h1>");
    const std::string cwd = folder.path().string();

    // The clean page's path also carries the mark, so "/clean-twin" turns into "/twin" and
    // addresses inside the answers compare equal.
    const Tab named = page("/twin", twinPage(""));
    const Tab clean = page("/" + std::string(cleanMark) + "twin", twinPage(cleanMark));

    struct Step {
        const char* method;
        std::map<std::string, std::string> params;
    };
    // The button of the first snapshot's buttons that sends the form: its reference.
    std::string sendRef = "e0";
    // The order matters. The first snapshot must come before the click by reference, which needs
    // it, and replaceText comes near the end because it wipes out the form that earlier steps act
    // on. The snapshots and HTML reads after the changes compare what those changes left behind.
    const std::vector<Step> steps = {
        {"page.snapshot", {}},
        {"page.links", {}},
        {"page.outline", {}},
        {"dom.query", {{"selector", "form input:not([type=hidden]), select, button"}}},
        {"page.text", {}},
        {"page.html", {}},
        {"page.reader", {}},
        {"page.observe", {}},
        {"page.inspect", {}},
        {"page.verify", {{"goal", "page_loaded"}}},
        {"dom.html", {{"selector", "#account"}}},
        {"act.click", {{"selector", "#save"}}},
        {"act.click", {{"ref", "send"}, {"wait", "none"}}},
        {"act.click", {{"selector", "#account"}, {"wait", "none"}}},
        {"act.type", {{"selector", "#note"}, {"text", "hello"}, {"wait", "none"}}},
        {"act.fill", {{"selector", "#note"}, {"text", "world"}, {"wait", "none"}}},
        {"act.fill", {{"selector", "#account"}, {"text", "form"}, {"wait", "none"}}},
        {"act.select", {{"selector", "#size"}, {"value", "Large"}, {"wait", "none"}}},
        {"act.press", {{"key", "Tab"}, {"wait", "none"}}},
        {"act.scroll", {{"amount", "50"}, {"wait", "none"}}},
        {"dom.click", {{"selector", "#save"}}},
        {"dom.type", {{"selector", "#note"}, {"text", "typed"}}},
        {"page.highlight", {{"selector", "#account"}, {"label", "Look"}}},
        {"page.annotate", {{"selector", "#account"}, {"markdownFile", "note.md"}, {"cwd", cwd}}},
        {"page.overlay", {{"htmlFile", "panel.html"}, {"cwd", cwd}}},
        {"dom.html", {{"selector", "#account"}}},
        {"page.snapshot", {}},
        {"page.replaceText", {{"selector", "#account"}, {"file", "text.md"}, {"cwd", cwd}}},
        {"page.snapshot", {}},
        {"page.html", {}},
    };
    // Takes the step by value because it fills in the tab's id, and the same step is sent to both
    // twins. A written ref such as "send" only marks that one is wanted: the reference found in
    // the first snapshot replaces it.
    auto answer = [&](const Tab& tab, Step step) {
        step.params["id"] = tab.id.uuidString();
        if (step.params.contains("ref")) {
            step.params["ref"] = sendRef;
        }
        return ask(step.method, step.params);
    };

    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(index++) + " " + step.method);
        const auto expected = answer(clean, step);
        // The clean twin has to succeed first. Otherwise a method that failed in the same way on
        // both pages would compare equal and pass.
        ASSERT_TRUE(expected.ok) << expected.error->code << ": " << expected.error->message;
        // Runs only for the first snapshot, while sendRef still has its starting value. The
        // reference comes from the clean twin but is used on both, which works only if both pages
        // number their elements alike; refs are not among the stripped keys, so the comparison
        // below covers that.
        if (std::string_view(step.method) == "page.snapshot" && sendRef == "e0") {
            for (const auto& button : expected.result->get<BrowserAgentPageSnapshot>()->buttons) {
                if (button.text == "Send") {
                    sendRef = *button.ref;
                }
            }
            // Without a Send button in the snapshot the later click would go to a meaningless
            // reference, so the test ends here.
            ASSERT_NE(sendRef, "e0");
        }
        // Each step runs on both twins before the next one begins, so the pages have been through
        // the same changes whenever their answers are compared.
        const auto given = answer(named, step);
        EXPECT_EQ(comparable(given), comparable(expected));
    }
}

} // namespace
} // namespace tavrin
