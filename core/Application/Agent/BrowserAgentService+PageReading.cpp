// The page-script runner every page method goes through, the two text operations its
// scripts and answers use, and the reading methods "page.text", "page.html" and
// "page.reader".

#include "Application/Agent/BrowserAgentService.hpp"
#include "Support/Result.hpp"
#include "Support/JavaScriptString.hpp"
#include "Support/Text.hpp"

#include "EmbeddedResources.hpp"

namespace tavrin {

namespace {

std::string describe(const std::exception_ptr& error)
{
    return errorDescription(error, "The script could not be evaluated.");
}

} // namespace

void BrowserAgentService::evaluateJavaScript(const std::string& script,
                                             const BrowserAgentRequest& request,
                                             const BrowserAgentWindows& windows,
                                             JSCompletion completion)
{
    const auto addressed = tab(parameter(request, "id"), windows);
    if (!addressed) {
        completion(BrowserAgentJSResponse::failure(request.id, "tab_not_found", "Tab not found."),
                   std::nullopt);
        return;
    }
    const UUID tabID = addressed->tab.id;
    evaluateJavaScript(script, request, *addressed->window, addressed->tab,
                       [completion = std::move(completion), tabID](BrowserAgentJSResponse response) {
                           completion(std::move(response), tabID);
                       });
}

void BrowserAgentService::evaluateJavaScript(const std::string& script,
                                             const BrowserAgentRequest& request,
                                             BrowserAgentWindowModel& window, const Tab& tab,
                                             std::function<void(BrowserAgentJSResponse)> completion)
{
    const auto engine = window.controller(tab);
    if (!engine) {
        completion(BrowserAgentJSResponse::failure(request.id, "tab_not_found", "Tab not found."));
        return;
    }
    engine->evaluateAgentJavaScript(
        script, [id = request.id, completion = std::move(completion)](Result<std::string> result) {
            if (!result) {
                completion(BrowserAgentJSResponse::failure(id, "js_failed", describe(result.error())));
                return;
            }
            completion(BrowserAgentJSResponse::success(id, std::move(result).value()));
        });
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
    std::string cut;
    for (const std::string& character : text::graphemes(value)) {
        if (std::int64_t(cut.size() + character.size()) > maxBytes) {
            break;
        }
        cut += character;
    }
    return {std::move(cut), true};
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

BrowserAgentReaderResult BrowserAgentService::reader(std::string_view json)
{
    try {
        return browserAgentReaderResultFromJSON(Json::parse(json));
    } catch (const std::exception&) {
        return {.title = "", .text = std::string(json), .truncated = false};
    }
}

std::string BrowserAgentService::pageTextScript()
{
    return "document.body ? document.body.innerText.slice(0, " + std::to_string(pageTextLimit) +
           ") : ''";
}

std::string BrowserAgentService::pageHTMLScript(std::int64_t maxBytes)
{
    return "(() => {\n  const maxBytes = " + std::to_string(maxBytes) +
           std::string(resources::agent_page_html_js);
}

std::string BrowserAgentService::readerScript()
{
    return "(() => {\n" + std::string(resources::agent_block_reason_js) +
           std::string(resources::agent_reader_js);
}

void BrowserAgentService::pageText(const Call& call)
{
    evaluateJavaScript(pageTextScript(), call.request, call.windows,
                       [completion = call.completion](BrowserAgentJSResponse response,
                                                      std::optional<UUID>) {
                           if (!response.ok) {
                               completion(response.failureResponse());
                               return;
                           }
                           completion(BrowserAgentResponse::success(
                               response.id, BrowserAgentValue::text(std::move(response.text))));
                       });
}

void BrowserAgentService::pageHTML(const Call& call)
{
    const auto limitBytes = maxBytes(call.request);
    if (!limitBytes) {
        call.completion(maxBytesFailure(call.request));
        return;
    }
    evaluateJavaScript(pageHTMLScript(*limitBytes), call.request, call.windows,
                       [completion = call.completion, bytes = *limitBytes](
                           BrowserAgentJSResponse response, std::optional<UUID>) {
                           if (!response.ok) {
                               completion(response.failureResponse());
                               return;
                           }
                           auto cut = limit(response.text, bytes);
                           completion(BrowserAgentResponse::success(
                               response.id, BrowserAgentValue::html({
                                                .html = std::move(cut.value),
                                                .truncated = cut.truncated,
                                                .maxBytes = bytes,
                                            })));
                       });
}

void BrowserAgentService::pageReader(const Call& call)
{
    // "format" is accepted and has no effect: there is one reader form.
    evaluateJavaScript(readerScript(), call.request, call.windows,
                       [completion = call.completion](BrowserAgentJSResponse response,
                                                      std::optional<UUID>) {
                           if (!response.ok) {
                               completion(response.failureResponse());
                               return;
                           }
                           completion(BrowserAgentResponse::success(
                               response.id, BrowserAgentValue::reader(reader(response.text))));
                       });
}

} // namespace tavrin
