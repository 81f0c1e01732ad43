// The page-script runner every page method goes through, the two text operations its
// scripts and answers use, and the reading methods "page.text", "page.html" and
// "page.reader".

#include "Application/Agent/BrowserAgentService.hpp"
#include "Application/Window/TabClosedNotification.hpp"
#include "Support/NotificationCenter.hpp"
#include "Support/Result.hpp"
#include "Support/JavaScriptString.hpp"
#include "Support/Text.hpp"

#include "EmbeddedResources.hpp"

#include <algorithm>
#include <map>
#include <utility>

namespace tavrin {

namespace {

std::string describe(const std::exception_ptr& error)
{
    return errorDescription(error, "The script could not be evaluated.");
}

constexpr std::string_view helpersGlobal = "globalThis[Symbol.for('tavrin.agent.helpers')]";
constexpr std::string_view helperCallHead = "(() => {\n  const helpers = ";

std::map<UUID, std::string>& helperDocuments()
{
    static std::map<UUID, std::string> marks;
    return marks;
}

void rememberHelperDocument(const UUID& tabID, std::string mark)
{
    auto& marks = helperDocuments();
    // Closed tabs leave their marks behind; a few hundred strings are nothing, more
    // are forgotten together (each tab then sends its helpers once more).
    if (marks.size() > 256 && !marks.contains(tabID)) {
        marks.clear();
    }
    marks[tabID] = std::move(mark);
}

} // namespace

// What the tab last showed when the helpers were sent with a call: the navigation's
// phase and last event. While it stands the document is most likely the one that holds
// them, and a call goes alone; once it moves, the helpers go with the next call. A
// wrong guess costs one more evaluation, never an answer: a call that finds no helpers
// says so, and is sent again with them.
std::string BrowserAgentService::documentMark(const BrowserEngine& engine)
{
    const auto state = engine.agentNavigationState();
    std::string mark = state.phase;
    mark += '\n';
    mark += state.lastEvent.value_or("");
    mark += '\n';
    if (state.lastEventAt) {
        mark += std::to_string(state.lastEventAt->secondsSince1970());
    }
    mark += state.crashed ? "\ncrashed" : "";
    return mark;
}

std::string BrowserAgentService::agentHelpersInstallScript()
{
    static const std::string script = [] {
        std::string source = "(() => {\n  const helpersKey = Symbol.for('tavrin.agent.helpers');\n"
                             "  if (globalThis[helpersKey]) return;\n";
        source += resources::agent_block_reason_js;
        source += resources::agent_dom_js;
        source += resources::agent_helpers_js;
        source += "})();\n";
        return source;
    }();
    return script;
}

std::string_view BrowserAgentService::domBuiltInsScript()
{
    return resources::agent_dom_js;
}

std::string BrowserAgentService::helperCallScript(std::string_view call)
{
    std::string script(helperCallHead);
    script += helpersGlobal;
    script += ";\n  if (!helpers) return ";
    script += javascriptString(helpersMissing);
    script += ";\n  const dom = helpers.dom;\n  return ";
    script += call;
    script += ";\n})()";
    return script;
}

bool BrowserAgentService::isHelperCall(std::string_view script)
{
    return script.starts_with(helperCallHead) &&
           script.substr(helperCallHead.size()).starts_with(helpersGlobal);
}

void BrowserAgentService::evaluateJavaScript(const std::string& script,
                                             const BrowserAgentRequest& request,
                                             const BrowserAgentWindows& windows,
                                             JSCompletion completion, ScriptEffect effect)
{
    const auto addressed = tab(parameter(request, "id"), windows);
    if (!addressed) {
        completion(BrowserAgentJSResponse::failure(request.id, "tab_not_found", "Tab not found."),
                   std::nullopt);
        return;
    }
    const UUID tabID = addressed->tab.id;
    evaluateJavaScript(
        script, request, *addressed->window, addressed->tab,
        [completion = std::move(completion), tabID](BrowserAgentJSResponse response) {
            completion(std::move(response), tabID);
        },
        effect);
}

void BrowserAgentService::evaluateJavaScript(const std::string& script,
                                             const BrowserAgentRequest& request,
                                             BrowserAgentWindowModel& window, const Tab& tab,
                                             std::function<void(BrowserAgentJSResponse)> completion,
                                             ScriptEffect effect)
{
    const auto engine = window.controller(tab);
    if (!engine) {
        completion(BrowserAgentJSResponse::failure(request.id, "tab_not_found", "Tab not found."));
        return;
    }
    // What a script reads before the tab's first page arrived is the view's empty starting
    // document: an empty text there is no answer about the page.
    if (!engine->hasLoadedPage()) {
        completion(BrowserAgentJSResponse::failure(request.id, std::string(pageNotLoadedCode),
                                                   std::string(pageNotLoadedMessage)));
        return;
    }
    // A tab that closes while its page holds the script (an alert stands, the page is
    // busy) answers that it closed, at the close: never the failed script the engine's
    // end leaves, nor nothing at all.
    struct Pending {
        std::function<void(BrowserAgentJSResponse)> completion;
        NotificationCenter::Observation closed;
        bool answered = false;
        void finish(BrowserAgentJSResponse response)
        {
            if (std::exchange(answered, true)) {
                return;
            }
            closed.reset();
            auto held = std::move(completion);
            held(std::move(response));
        }
    };
    auto pending = std::make_shared<Pending>();
    pending->completion = std::move(completion);
    pending->closed = NotificationCenter::defaultCenter().observe(
        tabClosedNotification, [weak = std::weak_ptr<Pending>(pending), id = request.id,
                                tabID = tab.id.uuidString()](const Notification& notification) {
            const auto held = weak.lock();
            if (held && notification.userInfo.value("tabID", "") == tabID) {
                held->finish(BrowserAgentJSResponse::failure(id, "tab_not_found", "Tab not found."));
            }
        });
    auto answer = [id = request.id, pending](Result<std::string> result) {
        if (!result) {
            pending->finish(BrowserAgentJSResponse::failure(id, "js_failed", describe(result.error())));
            return;
        }
        pending->finish(BrowserAgentJSResponse::success(id, std::move(result).value()));
    };
    if (!isHelperCall(script)) {
        engine->evaluateAgentJavaScript(script, effect, std::move(answer));
        return;
    }
    // A call of the agent's page helpers: they are installed once per document, and go
    // with the call whenever this document may not have them yet.
    const auto marks = helperDocuments().find(tab.id);
    const std::string mark = documentMark(*engine);
    if (marks != helperDocuments().end() && marks->second == mark) {
        engine->evaluateAgentJavaScript(
            script, effect,
            [script, effect, tabID = tab.id, weakEngine = std::weak_ptr<BrowserEngine>(engine),
             answer = std::move(answer)](Result<std::string> result) mutable {
                const auto engine = weakEngine.lock();
                if (!engine || !result || result.value() != helpersMissing) {
                    answer(std::move(result));
                    return;
                }
                // The document changed under the same navigation state (a page that
                // replaced itself): install, and call again.
                rememberHelperDocument(tabID, documentMark(*engine));
                engine->evaluateAgentJavaScript(agentHelpersInstallScript() + script, effect,
                                                std::move(answer));
            });
        return;
    }
    rememberHelperDocument(tab.id, mark);
    engine->evaluateAgentJavaScript(agentHelpersInstallScript() + script, effect,
                                    std::move(answer));
}

std::string BrowserAgentService::javascriptString(std::string_view text)
{
    return javascriptStringLiteral(text);
}

BrowserAgentService::LimitedText BrowserAgentService::limit(std::string_view value,
                                                            std::int64_t maxBytes)
{
    if (maxBytes >= 0 && value.size() <= std::uint64_t(maxBytes)) {
        return {std::string(value), false};
    }
    if (maxBytes <= 0) {
        return {std::string(), true};
    }
    return {text::graphemePrefixFittingBytes(value, static_cast<std::size_t>(maxBytes)), true};
}

std::optional<std::int64_t> BrowserAgentService::maxBytes(const BrowserAgentRequest& request)
{
    const auto text = parameter(request, "maxBytes");
    if (!text || text->empty()) {
        return defaultMaxBytes;
    }
    const auto value = wholeNumber(*text);
    if (!value) {
        return defaultMaxBytes;
    }
    if (*value < 1 || *value > largestMaxBytes) {
        return std::nullopt;
    }
    return *value;
}

BrowserAgentResponse BrowserAgentService::maxBytesFailure(const BrowserAgentRequest& request)
{
    return BrowserAgentResponse::failure(request.id, "payload_too_large",
                                         "maxBytes must be between 1 and " +
                                             std::to_string(largestMaxBytes) + ".");
}

namespace {

// The first `units` UTF-16 code units of UTF-8 text, as the page counts them; a character
// that would straddle the cut is left out whole.
std::string firstUTF16Units(std::string_view text, std::int64_t units)
{
    std::size_t end = 0;
    while (end < text.size()) {
        const auto lead = static_cast<unsigned char>(text[end]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::int64_t width = length == 4 ? 2 : 1;
        if (width > units) {
            break;
        }
        units -= width;
        end = std::min(text.size(), end + length);
    }
    return std::string(text.substr(0, end));
}

} // namespace

BrowserAgentReaderResult BrowserAgentService::reader(std::string_view json)
{
    try {
        const Json value = Json::parse(json);
        auto result = browserAgentReaderResultFromJSON(value);
        // The reader script sends its outline and leaves the Markdown, the outline followed
        // by the text, to be joined here, so the page's text crosses once.
        const auto outline = value.find("outline");
        if (!result.markdown && outline != value.end() && outline->is_string()) {
            result.markdown = firstUTF16Units(outline->get_ref<const std::string&>() + result.text,
                                              pageTextLimit);
        }
        return result;
    } catch (const std::exception&) {
        return {.title = "", .text = std::string(json), .truncated = false};
    }
}

namespace {

// What the text script answers for a document that has begun and whose body has not
// arrived: a tab between two pages, not a blank page.
constexpr std::string_view pageBetweenDocuments = "tavrin-agent-page-between-documents";

} // namespace

std::string BrowserAgentService::pageTextScript()
{
    // The state is read through the prototype's own getter: the page's markup can name
    // an element "readyState" and stand in for the document's property.
    return "(() => {\n" + std::string(domBuiltInsScript()) +
           "  const body = dom.body();\n  const text = body ? dom.innerText(body).slice(0, " +
           std::to_string(pageTextLimit) +
           ") : '';\n"
           "  const state = Object.getOwnPropertyDescriptor(Document.prototype, "
           "'readyState').get.call(document);\n"
           "  return text === '' && state === 'loading' ? " +
           javascriptString(pageBetweenDocuments) + " : text;\n})()";
}

std::string BrowserAgentService::pageHTMLScript(std::int64_t maxBytes)
{
    return "(() => {\n" + std::string(domBuiltInsScript()) +
           "  const maxBytes = " + std::to_string(maxBytes) +
           std::string(resources::agent_page_html_js);
}

std::string BrowserAgentService::readerScript()
{
    return "(() => {\n" + std::string(domBuiltInsScript()) +
           std::string(resources::agent_block_reason_js) + std::string(resources::agent_reader_js);
}

void BrowserAgentService::pageText(const Call& call)
{
    evaluateJavaScript(
        pageTextScript(), call.request, call.windows,
        [completion = call.completion](BrowserAgentJSResponse response, std::optional<UUID>) {
            if (!response.ok) {
                completion(response.failureResponse());
                return;
            }
            if (response.text == pageBetweenDocuments) {
                completion(BrowserAgentResponse::failure(response.id,
                                                         std::string(pageNotLoadedCode),
                                                         std::string(pageNotLoadedMessage)));
                return;
            }
            completion(BrowserAgentResponse::success(
                response.id, BrowserAgentValue::text(std::move(response.text))));
        },
        ScriptEffect::reads);
}

void BrowserAgentService::pageHTML(const Call& call)
{
    const auto limitBytes = maxBytes(call.request);
    if (!limitBytes) {
        call.completion(maxBytesFailure(call.request));
        return;
    }
    evaluateJavaScript(
        pageHTMLScript(*limitBytes), call.request, call.windows,
        [completion = call.completion, bytes = *limitBytes](BrowserAgentJSResponse response,
                                                            std::optional<UUID>) {
            completion(htmlAnswer(std::move(response), bytes));
        },
        ScriptEffect::reads);
}

BrowserAgentResponse BrowserAgentService::htmlAnswer(BrowserAgentJSResponse response,
                                                     std::int64_t maxBytes)
{
    if (!response.ok) {
        return response.failureResponse();
    }
    auto cut = limit(response.text, maxBytes);
    return BrowserAgentResponse::success(response.id, BrowserAgentValue::html({
                                                          .html = std::move(cut.value),
                                                          .truncated = cut.truncated,
                                                          .maxBytes = maxBytes,
                                                      }));
}

void BrowserAgentService::pageReader(const Call& call)
{
    // "format" is accepted and has no effect: there is one reader form.
    evaluateJavaScript(
        readerScript(), call.request, call.windows,
        [completion = call.completion](BrowserAgentJSResponse response, std::optional<UUID>) {
            if (!response.ok) {
                completion(response.failureResponse());
                return;
            }
            completion(BrowserAgentResponse::success(
                response.id, BrowserAgentValue::reader(reader(response.text))));
        },
        ScriptEffect::reads);
}

} // namespace tavrin
