#include "Infrastructure/URLSessionSearchSuggestionProvider.hpp"

#include "Support/GObjectPtr.hpp"
#include "Support/MainQueue.hpp"
#include "Support/Text.hpp"

#include <algorithm>
#include <memory>
#include <utility>

namespace tavrin {

namespace {

// One session for the whole process, like the platform's shared session: connections
// to a suggestion host are kept alive between keystrokes. Default settings, no headers
// of our own.
SoupSession* sharedSession()
{
    static SoupSession* const session = soup_session_new();
    return session;
}

struct PendingRequest {
    GObjectPtr<SoupMessage> message;
    SearchSuggestionFetching::Completion completion;
};

void completeLater(SearchSuggestionFetching::Completion completion)
{
    MainQueue::async([completion = std::move(completion)] { completion({}); });
}

void finishRequest(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<PendingRequest> request(static_cast<PendingRequest*>(data));
    GError* error = nullptr;
    GBytes* body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
    std::vector<std::string> phrases;
    if (body) {
        const guint status = soup_message_get_status(request->message.get());
        // A service that fails may still send a well-formed list (an old cached one, or
        // an error page shaped like an answer); only a success counts.
        if (status >= 200 && status <= 299) {
            gsize size = 0;
            const auto* bytes = static_cast<const char*>(g_bytes_get_data(body, &size));
            phrases = URLSessionSearchSuggestionProvider::parseSuggestions(
                std::string_view(bytes ? bytes : "", size));
        }
        g_bytes_unref(body);
    }
    // Transport errors, time-outs and cancellation all end the same way: no phrases.
    g_clear_error(&error);
    request->completion(std::move(phrases));
}

bool allStrings(const Json& array)
{
    return std::ranges::all_of(array, [](const Json& element) { return element.is_string(); });
}

bool allObjects(const Json& array)
{
    return std::ranges::all_of(array, [](const Json& element) { return element.is_object(); });
}

} // namespace

void URLSessionSearchSuggestionProvider::suggestions(const std::string& query,
                                                     const SearchEngine& searchEngine,
                                                     GCancellable* cancellable,
                                                     Completion completion)
{
    const std::string trimmedQuery = text::trimmed(query);
    // suggestURL encodes the query as a query value, so "&", "=" and "+" reach the
    // service as part of the text instead of splitting or ending its parameter.
    const std::optional<URL> address =
        trimmedQuery.empty() ? std::nullopt : searchEngine.suggestURL(trimmedQuery);
    if (!address) {
        completeLater(std::move(completion));
        return;
    }
    // libsoup takes only http and https addresses; anything else gives no message.
    SoupMessage* message = soup_message_new("GET", address->absoluteString().c_str());
    if (!message) {
        completeLater(std::move(completion));
        return;
    }
    auto* request =
        new PendingRequest{GObjectPtr<SoupMessage>::adopt(message), std::move(completion)};
    soup_session_send_and_read_async(sharedSession(), message, G_PRIORITY_DEFAULT, cancellable,
                                     finishRequest, request);
}

std::vector<std::string> URLSessionSearchSuggestionProvider::parseSuggestions(std::string_view body)
{
    const Json root = Json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded() || !root.is_array()) {
        return {};
    }
    std::vector<std::string> phrases;
    if (root.size() >= 2 && root[1].is_array() && allStrings(root[1])) {
        for (const Json& phrase : root[1]) {
            phrases.push_back(phrase.get<std::string>());
        }
    } else if (allObjects(root)) {
        for (const Json& entry : root) {
            const auto phrase = entry.find("phrase");
            if (phrase != entry.end() && phrase->is_string()) {
                phrases.push_back(phrase->get<std::string>());
            }
        }
    }
    if (phrases.size() > maximumPhraseCount) {
        phrases.resize(maximumPhraseCount);
    }
    return phrases;
}

} // namespace tavrin
