// "page.replaceText", "page.annotate", "page.highlight" and "page.overlay": what an agent
// changes in what the user sees, without touching the site. Added elements carry
// "data-tavrin-overlay", rewritten ones "data-tavrin-mutated"; the window that holds the
// tab notes each change in its activity feed.

#include "Application/Agent/BrowserAgentFiles.hpp"
#include "Application/Agent/BrowserAgentService.hpp"
#include "Support/AppPaths.hpp"

namespace tavrin {

namespace {

// Builds the scripts that rewrite, annotate, outline or cover a page, and runs them in the tab the
// request names. Agent text is read from a file and quoted as a JavaScript literal, or taken from
// the label parameter, and is then set into a script that returns a short status word.
// pageMutation and pageOverlay both end in applyPageMutation, which treats a null script as bad
// input, looks the tab up and evaluates the script. When the page answers, the same event goes to
// the window's feed and back with the response.
constexpr const char* missingInput = "Missing mutation input.";

// The note is filled through innerText, so Markdown shows as plain characters; pre-wrap keeps its
// runs of spaces, which would otherwise collapse into one.
std::string annotationStyle()
{
    return "margin:12px 0;padding:12px;border:1px solid rgba(90,130,255,.45);border-radius:10px;"
           "background:rgba(30,35,45,.92);color:white;font:14px system-ui,sans-serif;"
           "white-space:pre-wrap;z-index:2147483647";
}

// Fixed to the viewport's corner, so the label stays in view when the page scrolls. The z-index is
// the largest signed 32-bit integer, which puts it above ordinary page layers.
std::string labelStyle()
{
    return "position:fixed;top:16px;right:16px;padding:8px 10px;border-radius:9px;"
           "background:rgba(34,40,52,.94);color:white;font:13px system-ui,sans-serif;"
           "z-index:2147483647";
}

// CSS for the two nested parts of the panel: `container` goes on the outer section, `frame` on the
// iframe inside it.
struct OverlayStyle {
    std::string container;
    std::string frame;
};

// Any placement other than "modal" or "inline", "side" included, ends in the last return, so an
// unknown word gives the side panel and not an error.
OverlayStyle overlayStyle(std::string_view placement)
{
    // The frame fills the panel: full height beside the page and in the dialog, a fixed
    // scrolling height between the page's own content.
    if (placement == "modal") {
        // The insets leave a dialog 80% of the viewport wide and 84% of it high.
        return {"position:fixed;inset:8vh 10vw;padding:16px;border-radius:14px;"
                "background:rgba(24,26,32,.96);color:white;z-index:2147483647;overflow:auto;"
                "box-shadow:0 24px 80px rgba(0,0,0,.45)",
                "display:block;width:100%;height:100%;border:0"};
    }
    if (placement == "inline") {
        return {"display:block;margin:16px;padding:16px;border-radius:14px;"
                "background:rgba(24,26,32,.96);color:white;z-index:2147483647",
                "display:block;width:100%;height:60vh;border:0;overflow:auto"};
    }
    // The width follows the narrower limit: in a viewport of 800px, 42vw is 336px and wins; from
    // 1000px up the 420px cap holds.
    return {"position:fixed;top:0;right:0;width:min(420px,42vw);height:100vh;padding:16px;"
            "background:rgba(24,26,32,.96);color:white;z-index:2147483647;overflow:auto;"
            "box-shadow:-20px 0 60px rgba(0,0,0,.35)",
            "display:block;width:100%;height:100%;border:0"};
}

// The document the frame shows: the agent's HTML after a base style that keeps the
// panel's light text on its dark ground.
std::string overlayDocument(std::string_view html)
{
    return "<!doctype html><meta charset=\"utf-8\"><style>:root{color:white;"
           "color-scheme:dark;font:14px system-ui,sans-serif}</style>" +
           std::string(html);
}

// Wraps `body` in a function called at once, with `dom` and `element` in scope. The body runs only
// when the element was found, and has to end with its own return and a line break, since the
// closing brace follows directly.
std::string targeted(const BrowserAgentService::Target& target, const std::string& body)
{
    return "(() => {\n" + std::string(BrowserAgentService::domBuiltInsScript()) +
           "  const element = " + BrowserAgentService::elementExpression(target) +
           ";\n  if (!element) return 'not_found';\n" + body + "})()";
}

} // namespace

// Null stands for each way the input can be absent: no parameter, an empty one, a path that does
// not resolve, or a read that gave no bytes. Callers turn null into a null script, which
// applyPageMutation reports as invalid_mutation.
std::optional<std::string> BrowserAgentService::textFromFileParameter(
    const BrowserAgentRequest& request, std::string_view key, const std::filesystem::path& home)
{
    const auto name = parameter(request, key);
    if (!name || name->empty()) {
        return std::nullopt;
    }
    const auto cwd = parameter(request, "cwd");
    const auto path = agentfiles::resolve(*name, cwd, home);
    return path ? agentfiles::read(*path, true).bytes : std::nullopt;
}

std::optional<std::string> BrowserAgentService::textFromFileParameter(
    const BrowserAgentRequest& request, std::string_view key)
{
    return textFromFileParameter(request, key, AppPaths::homeFolder());
}

// The file's text goes through javascriptString, so quotes and line breaks in it stay data inside
// the literal and cannot end the statement. Only a null is refused here; a text that is present
// but empty still yields a script.
std::optional<std::string> BrowserAgentService::replaceTextScript(const Target& target,
                                                                  const BrowserAgentRequest& request)
{
    const auto text = textFromFileParameter(request, "file");
    if (!text) {
        return std::nullopt;
    }
    return targeted(target, "  dom.setAttribute(element, 'data-tavrin-mutated', 'replace-text');\n"
                            "  dom.setInnerText(element, " +
                                javascriptString(*text) + ");\n  return 'replaced';\n");
}

// The note becomes the element's next sibling, so the element's own content is untouched. Setting
// innerText rather than HTML means tags in the file appear as characters and are not parsed.
std::optional<std::string> BrowserAgentService::annotateScript(const Target& target,
                                                               const BrowserAgentRequest& request)
{
    const auto note = textFromFileParameter(request, "markdownFile");
    if (!note) {
        return std::nullopt;
    }
    return targeted(target, "  const note = dom.create('aside');\n"
                            "  note.setAttribute('data-tavrin-overlay', 'annotation');\n"
                            "  note.style.cssText = " +
                                javascriptString(annotationStyle()) +
                                ";\n  note.innerText = " + javascriptString(*note) +
                                ";\n  dom.insertAdjacentElement(element, 'afterend', note);\n"
                                "  return 'annotated';\n");
}

// Uses an outline and not a border because an outline takes no layout space: the page does not
// shift around the marked element. The element is first scrolled to the middle of the view.
std::string BrowserAgentService::highlightScript(const Target& target, std::string_view label)
{
    std::string body = "  dom.scrollIntoView(element, { block: 'center', inline: 'center' });\n"
                       "  const style = dom.style(element);\n"
                       "  style.outline = '3px solid rgba(77, 163, 255, .95)';\n"
                       "  style.outlineOffset = '3px';\n";
    // An empty label means no badge; mutationScript passes "" when the request has no label. The
    // badge hangs on the document element, not beside the target, as its position is fixed to the
    // viewport.
    if (!label.empty()) {
        body += "  const badge = dom.create('div');\n"
                "  badge.setAttribute('data-tavrin-overlay', 'highlight-label');\n"
                "  badge.innerText = " +
                javascriptString(label) + ";\n  badge.style.cssText = " +
                javascriptString(labelStyle()) +
                ";\n  dom.appendChild(dom.documentElement(), badge);\n";
    }
    return targeted(target, body + "  return 'highlighted';\n");
}

// Needs no target element: the panel hangs on the document element. Panels from earlier calls are
// removed first, so a new call replaces the old panel and does not stack on it. The closed shadow
// root keeps the page's style rules off the frame and gives page scripts null for
// `section.shadowRoot`. The sandbox attribute has to be set before the section is attached,
// because its restrictions apply when the frame loads its document.
std::optional<std::string> BrowserAgentService::overlayScript(const BrowserAgentRequest& request)
{
    const auto html = textFromFileParameter(request, "htmlFile");
    if (!html) {
        return std::nullopt;
    }
    const auto style = overlayStyle(parameter(request, "placement").value_or("side"));
    // No "allow-scripts" and no "allow-same-origin": nothing in the HTML runs, inline
    // handlers included, and what it shows cannot reach the page or its cookies.
    return "(() => {\n" + std::string(domBuiltInsScript()) +
           "  for (const old of dom.all(\"[data-tavrin-overlay='agent-html']\")) "
           "dom.remove(old);\n"
           "  const section = dom.create('section');\n"
           "  section.setAttribute('data-tavrin-overlay', 'agent-html');\n"
           "  section.style.cssText = " +
           javascriptString(style.container) +
           ";\n  const root = section.attachShadow({ mode: 'closed' });\n"
           "  const frame = dom.create('iframe');\n"
           "  frame.setAttribute('sandbox', '');\n"
           "  frame.setAttribute('referrerpolicy', 'no-referrer');\n"
           "  frame.style.cssText = " +
           javascriptString(style.frame) + ";\n  frame.srcdoc = " +
           javascriptString(overlayDocument(*html)) +
           ";\n  root.appendChild(frame);\n"
           "  dom.appendChild(dom.documentElement(), section);\n"
           "  return 'overlayed';\n})()";
}

// Resolves the tab first, as the target is looked up by that tab's id. A missing tab, an
// unresolved target, an unreadable file and an unknown kind all come back as the same null.
std::optional<std::string> BrowserAgentService::mutationScript(std::string_view kind,
                                                               const BrowserAgentRequest& request,
                                                               const BrowserAgentWindows& windows) const
{
    const auto addressed = tab(parameter(request, "id"), windows);
    const auto resolved = addressed ? target(request, addressed->tab.id) : std::nullopt;
    if (!resolved) {
        return std::nullopt;
    }
    if (kind == "replaceText") {
        return replaceTextScript(*resolved, request);
    }
    if (kind == "annotate") {
        return annotateScript(*resolved, request);
    }
    if (kind == "highlight") {
        return highlightScript(*resolved, parameter(request, "label").value_or(""));
    }
    return std::nullopt;
}

void BrowserAgentService::pageMutation(const Call& call)
{
    const std::string_view method = call.request.method;
    // Takes what follows the first dot: in "page.highlight" the dot is at 4, so the text from 5 on
    // is "highlight". Without a dot, find gives npos, npos + 1 wraps to 0, and the whole name is
    // kept.
    const std::string_view kind = method.substr(method.find('.') + 1);
    applyPageMutation(mutationScript(kind, call.request, call.windows), call);
}

void BrowserAgentService::pageOverlay(const Call& call)
{
    applyPageMutation(overlayScript(call.request), call);
}

// Calls the completion once on every path: at once for a null script or an unknown tab, otherwise
// when the evaluation ends.
void BrowserAgentService::applyPageMutation(const std::optional<std::string>& script,
                                            const Call& call)
{
    if (!script) {
        call.completion(
            BrowserAgentResponse::failure(call.request.id, "invalid_mutation", missingInput));
        return;
    }
    // Looked up again because the script builders return only text. For the element mutations a
    // missing tab has already made the script null, so this failure is the one an overlay request
    // gets.
    const auto addressed = tab(parameter(call.request, "id"), call.windows);
    if (!addressed) {
        call.completion(
            BrowserAgentResponse::failure(call.request.id, "tab_not_found", "Tab not found."));
        return;
    }
    // The answer may arrive after `call` is gone, so the lambda holds copies of what it needs. The
    // window is held weakly, so a waiting script does not keep a closed window alive; the service
    // itself is not captured.
    evaluateJavaScript(
        *script, call.request, *addressed->window, addressed->tab,
        [completion = call.completion, window = std::weak_ptr(addressed->window),
         tabID = addressed->tab.id, method = call.request.method](BrowserAgentJSResponse response) {
            if (!response.ok) {
                completion(response.failureResponse());
                return;
            }
            BrowserAgentActivityEvent event;
            event.category = BrowserAgentActivityCategory::page;
            event.visibility = BrowserAgentActivityVisibility::hint;
            event.title = "Page augmented";
            // A copy, which has to be taken before response.text is moved into the result below.
            event.message = response.text;
            event.suggestedActions = {
                {.id = "open", .title = "Show Tab", .systemImage = "arrow.up.forward.square"},
                {.id = "copy", .title = "Copy Details", .systemImage = "doc.on.doc"},
            };
            event.tabId = tabID;
            event.detail = method;
            // The window that holds the tab sees the change; one closed meanwhile misses
            // the note, the agent still gets it.
            if (const auto holder = window.lock()) {
                holder->publishAgentActivity(event);
            }
            BrowserAgentActionResult result;
            // The word the script returned, such as "replaced" or "overlayed", is the status the
            // agent reads.
            result.status = std::move(response.text);
            result.navigated = false;
            completion(BrowserAgentResponse::success(
                response.id, BrowserAgentValue::action(std::move(result)), event));
        });
}

} // namespace tavrin
