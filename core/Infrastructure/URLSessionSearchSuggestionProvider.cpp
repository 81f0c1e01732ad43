#include "Infrastructure/URLSessionSearchSuggestionProvider.hpp"

#include "Support/GObjectPtr.hpp"
#include "Support/MainQueue.hpp"
#include "Support/Text.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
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

// One request from its headers to the end of its answer. It owns itself while a read is
// under way: each step hands it on to the next, and the last one completes and frees it.
struct PendingRequest {
    static constexpr std::size_t chunkBytes = 16 * 1024;

    GObjectPtr<SoupMessage> message;
    GObjectPtr<GCancellable> cancellable;
    GObjectPtr<GInputStream> body;
    std::string received;
    std::array<char, chunkBytes> chunk{};
    SearchSuggestionFetching::Completion completion;
};

void completeLater(SearchSuggestionFetching::Completion completion)
{
    MainQueue::async([completion = std::move(completion)] { completion({}); });
}

void finish(std::unique_ptr<PendingRequest> request, std::vector<std::string> phrases = {})
{
    // The answer's stream closes with the request: an unread rest is dropped with its
    // connection, not read.
    auto completion = std::move(request->completion);
    request.reset();
    completion(std::move(phrases));
}

void readAnswer(std::unique_ptr<PendingRequest> request);

void answerRead(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<PendingRequest> request(static_cast<PendingRequest*>(data));
    GError* error = nullptr;
    const gssize count = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    // Transport errors, time-outs and cancellation all end the same way: no phrases.
    if (count < 0) {
        g_clear_error(&error);
        finish(std::move(request));
        return;
    }
    if (count == 0) {
        auto phrases = URLSessionSearchSuggestionProvider::parseSuggestions(request->received);
        finish(std::move(request), std::move(phrases));
        return;
    }
    request->received.append(request->chunk.data(), static_cast<std::size_t>(count));
    if (request->received.size() > URLSessionSearchSuggestionProvider::maximumAnswerBytes) {
        finish(std::move(request));
        return;
    }
    readAnswer(std::move(request));
}

void readAnswer(std::unique_ptr<PendingRequest> request)
{
    // Never more than one byte past the limit, so an answer that passes it is known as
    // soon as it does.
    const std::size_t room =
        URLSessionSearchSuggestionProvider::maximumAnswerBytes + 1 - request->received.size();
    GInputStream* body = request->body.get();
    GCancellable* cancellable = request->cancellable.get();
    char* buffer = request->chunk.data();
    const std::size_t size = std::min(room, request->chunk.size());
    g_input_stream_read_async(body, buffer, size, G_PRIORITY_DEFAULT, cancellable, answerRead,
                              request.release());
}

void headersReceived(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<PendingRequest> request(static_cast<PendingRequest*>(data));
    GError* error = nullptr;
    request->body = GObjectPtr<GInputStream>::adopt(
        soup_session_send_finish(SOUP_SESSION(source), result, &error));
    if (!request->body) {
        g_clear_error(&error);
        finish(std::move(request));
        return;
    }
    SoupMessage* message = request->message.get();
    const guint status = soup_message_get_status(message);
    const goffset declaredLength =
        soup_message_headers_get_content_length(soup_message_get_response_headers(message));
    // A service that fails may still send a well-formed list (an old cached one, or an
    // error page shaped like an answer); only a success counts. An answer that says it
    // is longer than the limit is not read at all.
    if (status < 200 || status > 299 ||
        declaredLength >
            static_cast<goffset>(URLSessionSearchSuggestionProvider::maximumAnswerBytes)) {
        finish(std::move(request));
        return;
    }
    readAnswer(std::move(request));
}

// The answer as UTF-8 text. A byte-order mark tells a UTF-16 or UTF-32 answer (either
// byte order) and is dropped, as is one of UTF-8; without one the bytes are taken as
// UTF-8. Nothing when the bytes do not convert.
std::optional<std::string> utf8Answer(std::string_view body)
{
    struct Mark {
        std::string_view bytes;
        const char* encoding;
    };
    // UTF-32LE before UTF-16LE: the first begins with the whole mark of the second.
    static constexpr Mark marks[] = {
        {std::string_view("\x00\x00\xFE\xFF", 4), "UTF-32BE"},
        {std::string_view("\xFF\xFE\x00\x00", 4), "UTF-32LE"},
        {std::string_view("\xFE\xFF", 2), "UTF-16BE"},
        {std::string_view("\xFF\xFE", 2), "UTF-16LE"},
        {std::string_view("\xEF\xBB\xBF", 3), nullptr},
    };
    for (const Mark& mark : marks) {
        if (!body.starts_with(mark.bytes)) {
            continue;
        }
        body.remove_prefix(mark.bytes.size());
        if (!mark.encoding) {
            break;
        }
        gsize written = 0;
        GError* error = nullptr;
        char* converted = g_convert(body.data(), static_cast<gssize>(body.size()), "UTF-8",
                                    mark.encoding, nullptr, &written, &error);
        if (!converted) {
            g_clear_error(&error);
            return std::nullopt;
        }
        std::string text(converted, written);
        g_free(converted);
        return text;
    }
    return std::string(body);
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
    auto request = std::make_unique<PendingRequest>();
    request->message = GObjectPtr<SoupMessage>::adopt(message);
    request->cancellable = GObjectPtr<GCancellable>::retain(cancellable);
    request->completion = std::move(completion);
    soup_session_send_async(sharedSession(), message, G_PRIORITY_DEFAULT, cancellable,
                            headersReceived, request.release());
}

std::vector<std::string> URLSessionSearchSuggestionProvider::parseSuggestions(std::string_view body)
{
    const std::optional<std::string> text = utf8Answer(body);
    if (!text) {
        return {};
    }
    const Json root = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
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
