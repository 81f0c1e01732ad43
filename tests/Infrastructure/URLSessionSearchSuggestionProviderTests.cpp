/*
 * Checks how search suggestions are fetched and parsed, first by calling the parser directly on
 * answer bodies, then by real requests to servers on the loopback address. The request tests build
 * an engine around a suggestion template, start the provider and run the main context until its
 * callback fires. An empty phrase list is the one sign of failure: bad status, bad body, oversized
 * answer, cancellation and a closed port all end that way. The callback must still come in each
 * case, and never before the call has returned.
 */
#include "Infrastructure/URLSessionSearchSuggestionProvider.hpp"

#include "Support/GObjectPtr.hpp"
#include "Support/MainQueue.hpp"
#include "TestSupport/TestSupport.hpp"

#include "Support/Text.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <thread>

namespace tavrin {
namespace {

using testing::LocalHTTPServer;
using Phrases = std::vector<std::string>;

// Takes a built-in engine and replaces only its suggestion template; nullopt makes an engine that
// offers no suggestions.
SearchEngine engineWithSuggestions(std::optional<std::string> suggestURLTemplate)
{
    SearchEngine engine = SearchEngine::defaults().front();
    engine.suggestURLTemplate = std::move(suggestURLTemplate);
    return engine;
}

// Starts a request and runs the main context until it completes.
std::optional<Phrases> fetch(const std::string& query, const SearchEngine& engine,
                             GCancellable* cancellable = nullptr)
{
    // Keeps two outcomes apart: nullopt means the callback never came within 20 seconds, an empty
    // list means the request completed without phrases. Callers therefore assert has_value()
    // before they look at the phrases.
    std::optional<Phrases> result;
    URLSessionSearchSuggestionProvider provider;
    provider.suggestions(query, engine, cancellable,
                         [&](Phrases phrases) { result = std::move(phrases); });
    MainQueue::runUntil([&] { return result.has_value(); }, 20);
    return result;
}

LocalHTTPServer::Response json(std::string body, int status = 200)
{
    return {status, "application/json", std::move(body)};
}

TEST(URLSessionSearchSuggestionProviderTests, ParsesBothAnswerForms)
{
    struct Case {
        const char* name;
        // A C string ends at its first zero byte, which is enough for these bodies. The UTF-16 and
        // UTF-32 bodies further down contain zero bytes and so use std::string.
        const char* body;
        Phrases expected;
    };
    // The two forms treat bad entries differently. In the array form one non-string empties the
    // whole result, so ["a", null] gives nothing; in the object form an object without a string
    // phrase is passed over and the rest is kept. A list that mixes objects with other values
    // gives nothing, and so does malformed JSON, even when complete phrases come before the break.
    const Case cases[] = {
        {"array form",
         R"(["new", ["new york", "news", "newton"]])",
         {"new york", "news", "newton"}},
        {"array form keeps the first five",
         R"(["q", ["1","2","3","4","5","6","7","8"], {}])",
         {"1", "2", "3", "4", "5"}},
        {"array form ignores the elements around the list",
         R"([42, ["a"], "more", [1, 2]])",
         {"a"}},
        {"array form with an empty list", R"(["q", []])", {}},
        {"array form with numbers in the list", R"(["q", [1, 2, 3]])", {}},
        {"array form with one non-string", R"(["q", ["a", null]])", {}},
        {"object form in order, skipping what is not a string phrase",
         R"([{"phrase": "b"}, {"other": "x"}, {"phrase": 3}, {"phrase": ""}, {"phrase": "a"}])",
         {"b", "", "a"}},
        {"object form keeps the first five",
         R"([{"phrase":"1"},{"phrase":"2"},{"phrase":"3"},{"phrase":"4"},{"phrase":"5"},{"phrase":"6"}])",
         {"1", "2", "3", "4", "5"}},
        {"phrases are kept as received",
         R"(["q", ["  spaced  ", "dup", "dup"]])",
         {"  spaced  ", "dup", "dup"}},
        {"objects mixed with other values", R"([{"phrase": "a"}, "b"])", {}},
        {"top-level object", R"({"phrase": "a", "suggestions": ["a"]})", {}},
        {"top-level string", R"("a")", {}},
        {"empty array", "[]", {}},
        {"malformed JSON", R"(["q", ["a", "b")", {}},
        {"trailing garbage", R"(["q", ["a"]] x)", {}},
        {"empty body", "", {}},
        {"not UTF-8", "[\"q\", [\"\xff\"]]", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(URLSessionSearchSuggestionProvider::parseSuggestions(c.body), c.expected);
    }
}

enum class ByteOrder { big, little };

// `text` in UTF-16 or UTF-32 (by `unitBytes`) in the given byte order, after its mark.
std::string encoded(std::string_view text, std::size_t unitBytes, ByteOrder order)
{
    // The mark goes through the same byte loop as the text, so it comes out as FE FF in big-endian
    // UTF-16 and as FF FE in little-endian.
    std::vector<std::uint32_t> units{0xFEFF};
    // Characters beyond U+FFFF take two units here: the train, U+1F686, becomes D83D DE86. In
    // UTF-32 it stays a single unit.
    if (unitBytes == 2) {
        for (const char16_t unit : text::toUTF16(text)) {
            units.push_back(unit);
        }
    } else {
        for (const char32_t codePoint : text::codePoints(text)) {
            units.push_back(codePoint);
        }
    }
    std::string bytes;
    for (const std::uint32_t unit : units) {
        for (std::size_t i = 0; i < unitBytes; ++i) {
            // Picks the byte to write at position i. For two-byte units the shifts are 8 then 0 in
            // big-endian order and 0 then 8 in little-endian, so "ü", U+00FC, is written as 00 FC
            // or as FC 00.
            const std::size_t shift = 8 * (order == ByteOrder::big ? unitBytes - 1 - i : i);
            bytes += static_cast<char>((unit >> shift) & 0xFF);
        }
    }
    return bytes;
}

TEST(URLSessionSearchSuggestionProviderTests, ReadsUTF16AndUTF32AnswersByTheirByteOrderMark)
{
    const std::string answer = R"(["zü", ["zürich", "zug 🚆"]])";
    const Phrases phrases{"zürich", "zug 🚆"};
    struct Case {
        const char* name;
        std::string body;
        Phrases expected;
    };
    // Kept in a variable because three cases use it: whole, with its last byte cut off, and with
    // its two-byte mark removed.
    const std::string utf16LE = encoded(answer, 2, ByteOrder::little);
    // The little-endian UTF-32 mark, FF FE 00 00, begins with the UTF-16 one, FF FE, so the cases
    // also require that the two are told apart. The lone surrogate is U+D800 placed inside the
    // string; its bytes are appended with an explicit length because the first one is zero, and
    // the tail loses its own mark so that only one stands at the front.
    const Case cases[] = {
        {"UTF-16, big-endian", encoded(answer, 2, ByteOrder::big), phrases},
        {"UTF-16, little-endian", utf16LE, phrases},
        {"UTF-32, big-endian", encoded(answer, 4, ByteOrder::big), phrases},
        {"UTF-32, little-endian", encoded(answer, 4, ByteOrder::little), phrases},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + answer, phrases},
        {"UTF-16 cut inside a unit", utf16LE.substr(0, utf16LE.size() - 1), {}},
        {"UTF-16 with a lone surrogate",
         encoded(R"(["q", [")", 2, ByteOrder::little).append("\x00\xD8", 2) +
             encoded(R"("]])", 2, ByteOrder::little).substr(2),
         {}},
        {"UTF-16 without a mark", utf16LE.substr(2), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(URLSessionSearchSuggestionProvider::parseSuggestions(c.body), c.expected);
    }
}

// An array answer of exactly `bytes` bytes: one phrase, then blanks.
std::string paddedAnswer(std::size_t bytes)
{
    std::string answer = R"(["q", ["padded"]])";
    // The blanks go in before the closing bracket, so the answer stays valid JSON at any size. The
    // unpadded text has 17 bytes, and `bytes` must not be smaller, or the unsigned subtraction
    // would wrap around.
    answer.insert(answer.size() - 1, bytes - answer.size(), ' ');
    return answer;
}

TEST(URLSessionSearchSuggestionProviderTests, AnAnswerLongerThanTheLimitGivesNoPhrases)
{
    constexpr std::size_t limit = URLSessionSearchSuggestionProvider::maximumAnswerBytes;
    // Pins the limit itself, so that a changed constant is noticed here and not silently followed
    // by the cases below.
    ASSERT_EQ(limit, 256u * 1024);
    struct Case {
        std::size_t bytes;
        Phrases expected;
    };
    // The limit is inclusive: 262144 bytes still give the phrase, and one blank more gives
    // nothing, although the JSON is just as valid.
    const Case cases[] = {{limit, {"padded"}}, {limit + 1, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        LocalHTTPServer server;
        server.route("/suggest", json(paddedAnswer(c.bytes)));
        const auto phrases = fetch("q", engineWithSuggestions(server.url("/suggest?q={query}")));
        ASSERT_TRUE(phrases.has_value());
        EXPECT_EQ(*phrases, c.expected);
    }
}

// Answers one request with an answer of no stated length that goes on until the client
// goes away (or 64 MB, for a client that reads on), and counts what it got out.
class EndlessAnswerServer {
public:
    static constexpr std::size_t giveUpBytes = 64u << 20;

    EndlessAnswerServer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed address leaves the port at 0, which lets the system choose a free one;
        // getsockname then reads back which it was.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("endless answer server: no socket");
        }
        port_ = ntohs(address.sin_port);
        // Started last, because the thread uses the listener. The socket is already listening, so
        // a client that connects before the thread reaches accept waits in the queue.
        thread_ = std::thread([this] { serveOne(); });
    }
    // Shutting the listener down wakes a thread still waiting in accept, so the join cannot hang
    // when no client ever came. The thread may already have been joined by bytesSentWhenDone,
    // hence the check. The descriptor is closed only once the thread no longer uses it.
    ~EndlessAnswerServer()
    {
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) {
            thread_.join();
        }
        ::close(listener_);
    }

    std::string url(const std::string& pathAndQuery) const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
    }
    // Runs the main context until the answer has ended (or `seconds` have passed), then
    // tells how many bytes went out; nothing when it has not ended.
    std::optional<std::size_t> bytesSentWhenDone(double seconds)
    {
        if (!MainQueue::runUntil([&] { return done_.load(); }, seconds)) {
            return std::nullopt;
        }
        // The count is a plain integer written by the other thread; joining first makes its final
        // value visible here. It also means this can succeed only once per server, as a thread
        // cannot be joined twice.
        thread_.join();
        return sent_;
    }

private:
    void serveOne()
    {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // Reached when the destructor shuts the listener down before a client has connected; done_
        // stays false because no answer was given.
        if (client < 0) {
            return;
        }
        // A client that neither reads nor closes cannot hold the test up for long.
        const timeval sendTimeout{10, 0};
        ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
        std::string request;
        char buffer[4096];
        // Reads up to the blank line that ends the request's header. The content is not looked at,
        // since every request gets the same answer.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
            if (count <= 0) {
                ::close(client);
                // Set here as well, so that a client leaving before its request is complete does
                // not keep the waiting test until its time is up.
                done_ = true;
                return;
            }
            request.append(buffer, static_cast<std::size_t>(count));
        }
        // No Content-Length is given, so only the closing of the connection would end the body.
        // The text starts like a proper answer with the phrase "never" and then opens a string
        // that is not closed; a client that took phrases from a partial body would show that word.
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                 "Connection: close\r\n\r\n[\"q\", [\"never\"], \"";
        const std::string filler(64 * 1024, 'x');
        // MSG_NOSIGNAL turns a send to a closed connection into an error result. Without it the
        // signal SIGPIPE would by default end the whole test program.
        bool open = ::send(client, head.data(), head.size(), MSG_NOSIGNAL) > 0;
        while (open && sent_ < giveUpBytes) {
            const ssize_t count = ::send(client, filler.data(), filler.size(), MSG_NOSIGNAL);
            // A send may take only part of the filler, so the returned count is added and not the
            // filler's size. An error, including the 10 second timeout, ends the loop.
            open = count > 0;
            sent_ += open ? static_cast<std::size_t>(count) : 0;
        }
        ::close(client);
        // Must come after the last change to sent_, since the test takes it as the sign that the
        // answer has ended.
        done_ = true;
    }

    int listener_ = -1;
    int port_ = 0;
    // Filler bytes accepted by the socket, without the head. Written by the serving thread alone
    // and read only after it has been joined.
    std::size_t sent_ = 0;
    std::atomic<bool> done_ = false;
    std::thread thread_;
};

TEST(URLSessionSearchSuggestionProviderTests, AnEndlessAnswerIsDroppedAtTheLimitWithoutReadingOn)
{
    EndlessAnswerServer server;
    const auto phrases = fetch("q", engineWithSuggestions(server.url("/suggest?q={query}")));
    ASSERT_TRUE(phrases.has_value());
    EXPECT_EQ(*phrases, Phrases{});
    // Closing the connection ends the answer; what went out is what the two sockets'
    // buffers held, a few megabytes at most.
    const auto sent = server.bytesSentWhenDone(20);
    ASSERT_TRUE(sent.has_value()) << "the connection stayed open";
    // A client that read on to the end would bring the count to the full 64 MiB, so half of that
    // leaves wide room for buffers and still tells the two behaviours apart.
    EXPECT_LT(*sent, EndlessAnswerServer::giveUpBytes / 2);
}

TEST(URLSessionSearchSuggestionProviderTests, FetchesTheArrayFormWithTheQueryEncodedAsAQueryValue)
{
    LocalHTTPServer server;
    server.route("/suggest", json(R"(["new york & co", ["new york & co=1+2 tickets", "b"]])"));
    // The template's own "client=x&" must arrive unchanged; only the text put in place of the
    // placeholder is escaped.
    const SearchEngine engine = engineWithSuggestions(server.url("/suggest?client=x&q={query}"));

    const auto phrases = fetch("  new york & co=1+2 ", engine);

    ASSERT_TRUE(phrases.has_value());
    EXPECT_EQ(*phrases, (Phrases{"new york & co=1+2 tickets", "b"}));
    // Trimmed, spaces as %20, and "&", "=", "+" escaped so that they stay in the value.
    EXPECT_EQ(server.requestedTargets(),
              (std::vector<std::string>{"/suggest?client=x&q=new%20york%20%26%20co%3D1%2B2"}));
}

TEST(URLSessionSearchSuggestionProviderTests, FetchesTheObjectForm)
{
    LocalHTTPServer server;
    server.route("/ac/", json(R"([{"phrase": "cats"}, {"phrase": "cat food"}, {"score": 1}])"));
    // The placeholder stands in the middle here, with another parameter after it. The third object
    // in the answer has no phrase and is skipped.
    const auto phrases =
        fetch("cat", engineWithSuggestions(server.url("/ac/?q={query}&type=list")));
    ASSERT_TRUE(phrases.has_value());
    EXPECT_EQ(*phrases, (Phrases{"cats", "cat food"}));
}

TEST(URLSessionSearchSuggestionProviderTests, FailuresGiveNoPhrases)
{
    struct Case {
        const char* name;
        LocalHTTPServer::Response response;
    };
    // The 500 and 404 answers carry bodies that would parse to two phrases, so only the status can
    // make their results empty. The HTML page is the reverse: a good status with a body that is no
    // JSON.
    const Case cases[] = {
        {"500 with a valid body", json(R"(["q", ["a", "b"]])", 500)},
        {"404 with a valid body", json(R"(["q", ["a", "b"]])", 404)},
        {"malformed JSON", json(R"(["q", ["a")")},
        {"an HTML page", {200, "text/html", "<html><body>busy</body></html>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHTTPServer server;
        server.route("/suggest", c.response);
        const auto phrases = fetch("q", engineWithSuggestions(server.url("/suggest?q={query}")));
        ASSERT_TRUE(phrases.has_value());
        EXPECT_EQ(*phrases, Phrases{});
        // Without this a provider that sent nothing at all would pass as well.
        EXPECT_TRUE(server.wasRequested("/suggest"));
    }
}

TEST(URLSessionSearchSuggestionProviderTests, AnUnreachableServiceGivesNoPhrases)
{
    int closedPort = 0;
    {
        // The server lives only for this block. Its port number is kept after it has gone, which
        // gives an address where the test's own server no longer listens.
        LocalHTTPServer server;
        closedPort = server.port();
    }
    const auto phrases =
        fetch("q", engineWithSuggestions("http://127.0.0.1:" + std::to_string(closedPort) +
                                         "/?q={query}"));
    ASSERT_TRUE(phrases.has_value());
    EXPECT_EQ(*phrases, Phrases{});
}

TEST(URLSessionSearchSuggestionProviderTests,
     SendsNoRequestWithoutQueryOrTemplateAndStillCompletesLater)
{
    LocalHTTPServer server;
    server.route("/suggest", json(R"(["q", ["a"]])"));
    struct Case {
        const char* name;
        std::string query;
        std::optional<std::string> suggestTemplate;
    };
    // The first two cases have a working template but nothing to search for after trimming; the
    // others have a query but no address that can be fetched over HTTP.
    const Case cases[] = {
        {"blank query", " \t\n ", server.url("/suggest?q={query}")},
        {"empty query", "", server.url("/suggest?q={query}")},
        {"no suggestion template", "q", std::nullopt},
        {"a template that is no address", "q", "not an address {query}"},
        {"a template libsoup cannot fetch", "q", "ftp://127.0.0.1/{query}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Phrases> result;
        URLSessionSearchSuggestionProvider provider;
        provider.suggestions(c.query, engineWithSuggestions(c.suggestTemplate), nullptr,
                             [&](Phrases phrases) { result = std::move(phrases); });
        // A caller may rely on the callback coming later, from the main context, even when there
        // is nothing to send. An early callback could reach a caller that has not finished its own
        // setup.
        EXPECT_FALSE(result.has_value()) << "completed before the call returned";
        ASSERT_TRUE(MainQueue::runUntil([&] { return result.has_value(); }, 5));
        EXPECT_EQ(*result, Phrases{});
    }
    // One server serves the whole loop, so this covers both cases whose template points to it.
    EXPECT_TRUE(server.requestedTargets().empty());
}

TEST(URLSessionSearchSuggestionProviderTests, ATemplateWithoutPlaceholderIsRequestedAsItIs)
{
    LocalHTTPServer server;
    server.route("/fixed", json(R"(["q", ["fixed"]])"));
    // The query has no place to go, so the address is sent without it and the answer is still
    // used.
    const auto phrases = fetch("anything", engineWithSuggestions(server.url("/fixed?x=1")));
    ASSERT_TRUE(phrases.has_value());
    EXPECT_EQ(*phrases, Phrases{"fixed"});
    EXPECT_EQ(server.requestedTargets(), std::vector<std::string>{"/fixed?x=1"});
}

TEST(URLSessionSearchSuggestionProviderTests, CancellingASlowRequestCompletesAtOnceWithNoPhrases)
{
    LocalHTTPServer server;
    auto slow = json(R"(["q", ["too late"]])");
    // Longer than every wait in this test, so a completion within those waits cannot come from the
    // server's answer.
    slow.delaySeconds = 30;
    server.route("/slow", slow);
    const SearchEngine engine = engineWithSuggestions(server.url("/slow?q={query}"));
    // g_cancellable_new returns a reference the caller owns; adopt takes it over without adding
    // another.
    auto cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());

    std::optional<Phrases> result;
    URLSessionSearchSuggestionProvider provider;
    provider.suggestions("q", engine, cancellable.get(),
                         [&](Phrases phrases) { result = std::move(phrases); });
    // Cancelling only after the server has seen the request makes sure that a running request is
    // stopped, not one that has yet to start.
    ASSERT_TRUE(MainQueue::runUntil([&] { return server.wasRequested("/slow"); }, 10));
    EXPECT_FALSE(result.has_value());

    g_cancellable_cancel(cancellable.get());
    // Far sooner than the server would answer: the cancelled request does not wait.
    ASSERT_TRUE(MainQueue::runUntil([&] { return result.has_value(); }, 10));
    // Cancelling does not drop the callback: it still comes, with an empty list.
    EXPECT_EQ(*result, Phrases{});
}

TEST(URLSessionSearchSuggestionProviderTests, OverlappingRequestsEachGetTheirOwnAnswer)
{
    LocalHTTPServer server;
    // Builds the answer from the request itself: for "/s?q=alpha" the text after "q=" is "alpha",
    // and the phrase becomes "alpha one". Each result thereby shows which request it belongs to.
    server.fallback([](const LocalHTTPServer::Request& request) {
        const std::string query = request.target.substr(request.target.find("q=") + 2);
        return json(R"(["x", [")" + query + R"( one"]])");
    });
    const SearchEngine engine = engineWithSuggestions(server.url("/s?q={query}"));
    std::optional<Phrases> first;
    std::optional<Phrases> second;
    // Both requests go through the same provider and the second starts before the main context has
    // run for the first, so an answer delivered to the wrong callback, or a first request replaced
    // by the second, would show.
    URLSessionSearchSuggestionProvider provider;
    provider.suggestions("alpha", engine, nullptr, [&](Phrases phrases) { first = phrases; });
    provider.suggestions("beta", engine, nullptr, [&](Phrases phrases) { second = phrases; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return first && second; }, 20));
    EXPECT_EQ(*first, Phrases{"alpha one"});
    EXPECT_EQ(*second, Phrases{"beta one"});
}

} // namespace
} // namespace tavrin
