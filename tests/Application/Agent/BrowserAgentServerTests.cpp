// The agent registry with both real listeners, in a temporary folder and on a free port.

#include "Application/Agent/BrowserAgentServer.hpp"

#include "Application/Agent/BrowserAgentEndpointTestSupport.hpp"
#include "Application/Agent/BrowserAgentTransport.hpp"
#include "Support/AtomicFile.hpp"
#include "Support/Text.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <glib.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using testing::decodeResponse;
using testing::errorCode;
using testing::exchangeServingMainQueue;
using testing::FakeWindow;
using testing::LogCapture;
using testing::requestText;

// Fixture for the agent registry tests. A test may first change the folder or port, then makes a
// registry, usually starts it, and sends requests in one of two ways: through handle(), which
// skips the sockets, or through a real client on the Unix socket or TCP endpoint. Answers are
// produced on the main context, so whichever thread runs the test has to keep serving that context
// while it waits. The checks cover the answers, the files in the agent folder and the captured log
// lines, since each of them is something another program or a person relies on.
class BrowserAgentServerTests : public ::testing::Test {
protected:
    // Reads the folder and port at the moment of the call, so a test that wants other values has
    // to set them first. The registry comes back constructed but not started: the folder and the
    // token exist by then, the listeners and the token file do not.
    std::unique_ptr<BrowserAgentRegistry> makeRegistry()
    {
        return std::make_unique<BrowserAgentRegistry>(folder, port);
    }

    // Built from the fixture's folder and not from the registry's own path, so an exchange through
    // it also proves that the registry bound where a client would look.
    BrowserAgentClient::UnixSocket socketEndpoint() const
    {
        return {(folder / "agent.sock").string()};
    }
    BrowserAgentClient::TCP tcpEndpoint() const { return {"127.0.0.1", port}; }

    // Hands the request straight to the registry (no socket) and serves the main context
    // until the answer arrives.
    static BrowserAgentResponse handle(BrowserAgentRegistry& registry, BrowserAgentRequest request)
    {
        std::optional<BrowserAgentResponse> answer;
        // Counted separately from the stored answer, because a second call would merely overwrite
        // the first one and go unnoticed.
        int calls = 0;
        registry.handleRequest(std::move(request), [&](BrowserAgentResponse response) {
            ++calls;
            answer = std::move(response);
        });
        // Checked before the main context gets a turn: a completion called from inside
        // handleRequest would already have set the answer here.
        EXPECT_FALSE(answer) << "the answer is given on a later turn of the main context";
        MainQueue::runUntil([&] { return answer.has_value(); }, 10);
        // Serves whatever is still queued after the first answer, so that a duplicate call lands
        // before the count is checked.
        MainQueue::drain();
        EXPECT_EQ(calls, 1);
        // On a timeout the caller gets a failure with the code "none", which matches no expected
        // error, so its own checks fail without reading an empty optional.
        return answer.value_or(BrowserAgentResponse::failure(std::nullopt, "none", "none"));
    }

    // The order of these members matters: they are initialised from top to bottom, and the folder
    // is derived from the temporary directory.
    testing::TemporaryDirectory temporary;
    // Only a path at this point. The registry creates the directory, which lets a test put a file
    // or a link in its place beforehand.
    std::filesystem::path folder = temporary / "Tavrin";
    std::uint16_t port = testing::freeTCPPort();
    LogCapture log;
};

TEST_F(BrowserAgentServerTests, CapabilitiesRoundTripOverTheSocketAndOverTCP)
{
    auto registry = makeRegistry();
    registry->start();
    // One list of both endpoint kinds, so that each check below applies equally to the socket and
    // to TCP.
    const std::vector<BrowserAgentClient::Endpoint> endpoints{socketEndpoint(), tcpEndpoint()};
    for (const auto& endpoint : endpoints) {
        const std::string text = exchangeServingMainQueue(
            endpoint, requestText("cap-1", "browser.capabilities", registry->token()));
        const auto response = decodeResponse(text);
        // Stops the test here on a refusal, because the result is dereferenced below and a failure
        // need not carry one.
        ASSERT_TRUE(response.ok) << text;
        EXPECT_EQ(response.id, "cap-1");
        EXPECT_EQ(*response.result,
                  BrowserAgentValue::capabilities(BrowserAgentService::capabilities()));

        // Pretty-printed, keys in sorted order, no line end after the object.
        EXPECT_NE(text.find('\n'), std::string::npos);
        EXPECT_EQ(text.back(), '}');
        EXPECT_LT(text.find("\"id\""), text.find("\"ok\""));
        EXPECT_LT(text.find("\"ok\""), text.find("\"result\""));
        EXPECT_LT(text.find("\"type\""), text.find("\"value\""));
    }
}

// A request is accepted if its token equals the token drawn by this registry or the trimmed
// content of the token file. Only the file's content is trimmed; the token in the request has to
// match exactly, including its case.
TEST_F(BrowserAgentServerTests, TheTokenIsTheLaunchTokenOrTheTrimmedTokenFile)
{
    auto registry = makeRegistry();
    registry->start();
    const std::string launch = registry->token();
    // A well-formed token that this registry did not draw, so accepting it can come only from the
    // file.
    const std::string other = UUID().uuidString();
    struct Case {
        const char* name;
        std::optional<std::string> token;
        std::optional<std::string> file; // nothing: the file is deleted
        bool accepted;
    };
    // The accepted rows show the two sources working independently: the launch token needs no
    // file, and a later token needs only the file. The rows with an empty token guard against an
    // empty or absent file counting as a match for "". The shortened token keeps 35 of the 36
    // characters of a UUID, which rules out a prefix comparison.
    const std::vector<Case> cases{
        {"launch token", launch, launch, true},
        {"launch token, file deleted", launch, std::nullopt, true},
        {"token of a later launch in the file", other, other, true},
        {"file with surrounding space and line ends", other, "  \n" + other + "\r\n", true},
        {"missing token", std::nullopt, launch, false},
        {"missing token, empty file", std::nullopt, "", false},
        {"empty token, empty file", "", "", false},
        {"empty token, missing file", "", std::nullopt, false},
        {"stale token", other, launch, false},
        {"lower-case launch token", text::lowercased(launch), launch, false},
        {"token with a leading space", " " + other, other, false},
        {"token with a trailing line end", other + "\n", other, false},
        {"token missing its last character", launch.substr(0, 35), launch, false},
    };
    for (const auto& testCase : cases) {
        // Clears the file of the previous row, or the one written by start(), so that a row
        // without a file really runs with none. Removing a path that is already absent is no
        // error.
        std::filesystem::remove(registry->tokenPath());
        if (testCase.file) {
            testing::writeFile(registry->tokenPath(), *testCase.file);
        }
        const auto response =
            handle(*registry, {"t-1", "browser.capabilities", {}, testCase.token});
        EXPECT_EQ(response.ok, testCase.accepted) << testCase.name;
        // The id comes back on refusals too, so a client can match the error to its request.
        EXPECT_EQ(response.id, "t-1") << testCase.name;
        if (!testCase.accepted) {
            EXPECT_EQ(response.error, (BrowserAgentError{"invalid_token",
                                                         "Missing or invalid Tavrin agent token."}))
                << testCase.name;
        }
    }
}

// The token used here is not the launch token, so each row is decided by the file alone. That
// makes acceptance a direct sign of whether the file was read.
TEST_F(BrowserAgentServerTests, ATokenFileThatIsNoRegularFileOfItsOwnOrTooLargeReadsAsAbsent)
{
    auto registry = makeRegistry();
    registry->start();
    const std::string other = UUID().uuidString();
    // Holds a token that would be accepted if it were read, so the link row can fail only because
    // the path is a link.
    const std::filesystem::path elsewhere = temporary / "elsewhere.token";
    testing::writeFile(elsewhere, other);
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        bool accepted;
    };
    // The token has 36 characters, so 4096 - 36 = 4060 spaces make a file of exactly 4096 bytes,
    // and 4061 spaces make 4097. Trimming would leave the same token in both, so the cap must
    // apply to the raw size. The last two rows would hang a careless reader: /dev/zero has no end,
    // and opening a FIFO for reading normally waits for a writer.
    const std::vector<Case> cases{
        {"padded to the 4 KiB cap",
         [&](const auto& path) { testing::writeFile(path, other + std::string(4096 - 36, ' ')); },
         true},
        {"one byte past the cap",
         [&](const auto& path) { testing::writeFile(path, other + std::string(4096 - 35, ' ')); },
         false},
        {"a link to a file holding the token",
         [&](const auto& path) { std::filesystem::create_symlink(elsewhere, path); }, false},
        {"a link to a device", [](const auto& path) { std::filesystem::create_symlink("/dev/zero", path); },
         false},
        {"a FIFO", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, false},
    };
    for (const auto& testCase : cases) {
        // Removes a link itself and not its target, so the shared file outside the folder survives
        // from row to row.
        std::filesystem::remove(registry->tokenPath());
        testCase.make(registry->tokenPath());
        const auto response = handle(*registry, {"t-2", "browser.capabilities", {}, other});
        EXPECT_EQ(response.ok, testCase.accepted) << testCase.name;
        // Asks the file reader directly as well, so that a refusal is known to come from the read
        // and not from a later comparison.
        EXPECT_EQ(BrowserAgentTokenFile::read(registry->tokenPath()).has_value(),
                  testCase.accepted)
            << testCase.name;
    }
}

TEST_F(BrowserAgentServerTests, ARequestOnItsWayWhenTheRegistryGoesIsAnsweredUnavailable)
{
    // Not started, since handleRequest needs no listener.
    auto registry = makeRegistry();
    std::optional<BrowserAgentResponse> answer;
    registry->handleRequest({"late", "browser.capabilities", {}, registry->token()},
                            [&](BrowserAgentResponse response) { answer = std::move(response); });
    // Destroyed before the main context is served, so the request is still waiting for its turn
    // when the registry goes. Its completion has to be called all the same, or a client would wait
    // for nothing.
    registry.reset();
    MainQueue::runUntil([&] { return answer.has_value(); }, 10);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->id, "late");
    EXPECT_EQ(answer->error,
              (BrowserAgentError{"agent_unavailable", "Tavrin agent is unavailable."}));
}

// Covers requests refused before any method runs. The id is returned only if the whole request
// could be decoded; a body that is too large or malformed is answered without one, even where an
// id is readable in its text.
TEST_F(BrowserAgentServerTests, RequestsThatCannotBeDispatchedAreAnsweredWithTheirError)
{
    auto registry = makeRegistry();
    registry->start();
    const std::string token = registry->token();
    const std::string valid = requestText("big", "browser.capabilities", token);
    std::string exactlyAtLimit = valid;
    // Pads a valid request with spaces. JSON allows white space after the object, so the request
    // stays valid at exactly the maximum size.
    exactlyAtLimit.resize(BrowserAgentListener::maximumRequestBytes, ' ');
    // Spaces alone are not valid JSON, so getting payload_too_large and not invalid_json shows
    // that the size is judged before the content.
    const std::string overLimit(BrowserAgentListener::maximumRequestBytes + 1, ' ');

    struct Case {
        const char* name;
        std::string request;
        std::optional<std::string> code; // nothing: accepted
        std::optional<std::string> id;
    };
    // The rows with ids "7", "8" and "9" are well-formed JSON of the wrong shape: a param that is
    // not a string, no params, no method. They count as invalid_json, like broken text. Row "9"
    // has no token either, and still gets the decoding error and not invalid_token.
    const std::vector<Case> cases{
        {"request of exactly the limit", exactlyAtLimit, std::nullopt, "big"},
        {"one byte over the limit", overLimit, "payload_too_large", std::nullopt},
        {"not JSON", "{\"method\": ", "invalid_json", std::nullopt},
        {"a JSON array", "[]", "invalid_json", std::nullopt},
        {"a number among the params",
         R"({"id": "7", "method": "split.focus", "params": {"index": 2}, "token": ")" + token +
             "\"}",
         "invalid_json", std::nullopt},
        {"no params", R"({"id": "8", "method": "tabs.list", "token": ")" + token + "\"}",
         "invalid_json", std::nullopt},
        {"no method", R"({"id": "9", "params": {}})", "invalid_json", std::nullopt},
        {"unknown method", requestText("10", "tabs.lst", token), "unknown_method", "10"},
        {"wrong token", requestText("11", "browser.capabilities", "nope"), "invalid_token", "11"},
    };
    for (const auto& testCase : cases) {
        const auto response =
            decodeResponse(exchangeServingMainQueue(socketEndpoint(), testCase.request));
        // Both sides are optional, so an accepted request is the case where neither holds a code.
        EXPECT_EQ(errorCode(response), testCase.code) << testCase.name;
        EXPECT_EQ(response.id, testCase.id) << testCase.name;
    }
    // The rows compare codes only; the full message is checked once for each of the two errors
    // that arise before decoding succeeds.
    EXPECT_EQ(decodeResponse(exchangeServingMainQueue(socketEndpoint(), overLimit)).error,
              (BrowserAgentError{"payload_too_large", "Agent request payload is too large."}));
    EXPECT_EQ(decodeResponse(exchangeServingMainQueue(socketEndpoint(), "{")).error,
              (BrowserAgentError{"invalid_json", "Invalid request JSON."}));
}

// Sending no bytes at all differs from sending broken JSON: the connection just closes, with no
// invalid_json answer.
TEST_F(BrowserAgentServerTests, AnEmptyRequestIsClosedWithoutAnAnswer)
{
    auto registry = makeRegistry();
    registry->start();
    EXPECT_EQ(exchangeServingMainQueue(socketEndpoint(), ""), "");
    EXPECT_EQ(exchangeServingMainQueue(tcpEndpoint(), ""), "");
}

TEST_F(BrowserAgentServerTests, SixteenConcurrentClientsAreAllAnswered)
{
    auto registry = makeRegistry();
    registry->start();
    std::vector<std::future<std::string>> answers;
    for (int index = 0; index < 16; ++index) {
        // Odd indexes go over TCP and even ones over the socket, eight each. Both branches name
        // the endpoint type because the two address types have no common type for the conditional
        // operator.
        const BrowserAgentClient::Endpoint endpoint =
            index % 2 ? BrowserAgentClient::Endpoint(tcpEndpoint())
                      : BrowserAgentClient::Endpoint(socketEndpoint());
        const std::string request =
            requestText(std::to_string(index), "browser.capabilities", registry->token());
        // Each exchange blocks, so it gets a thread of its own while this thread serves the main
        // context. The endpoint and request are captured by value because both end with the loop
        // turn.
        answers.push_back(std::async(std::launch::async, [endpoint, request] {
            return BrowserAgentClient::exchange(endpoint, request, 30s);
        }));
    }
    // Polls without blocking, since waiting on a future here would stop the very context that
    // produces the answers. The 40 s bound is longer than the 30 s given to each exchange, so a
    // client that gives up still counts as finished.
    MainQueue::runUntil(
        [&] {
            return std::all_of(answers.begin(), answers.end(), [](const auto& answer) {
                return answer.wait_for(0s) == std::future_status::ready;
            });
        },
        40);
    for (int index = 0; index < 16; ++index) {
        const auto response = decodeResponse(answers[index].get());
        EXPECT_TRUE(response.ok) << index;
        // Each client must get back its own id, which would show answers swapped between
        // connections.
        EXPECT_EQ(response.id, std::to_string(index));
    }
}

TEST_F(BrowserAgentServerTests, TheFolderTokenAndSocketAreOwnerOnlyAndTheTokenWaitsForTheSocket)
{
    ::umask(022);
    // Under the umask of 022 set above, default creation modes would leave the folder at 0755 and
    // files at 0644. The 0700 and 0600 expected below therefore need modes that are set
    // explicitly.
    auto registry = makeRegistry();
    EXPECT_EQ(testing::fileMode(folder), 0700u);
    // The token file appears only after the socket is bound. Written earlier, it could replace the
    // token of another instance that already owns the endpoint.
    EXPECT_FALSE(std::filesystem::exists(registry->tokenPath())) << "nothing bound yet";

    registry->start();
    EXPECT_EQ(testing::readFile(registry->tokenPath()), registry->token());
    EXPECT_EQ(testing::fileMode(registry->tokenPath()), 0600u);
    EXPECT_TRUE(std::filesystem::is_socket(registry->socketPath()));
    EXPECT_EQ(testing::fileMode(registry->socketPath()), 0600u);
    EXPECT_EQ(registry->socketPath(), (folder / "agent.sock").string());
    EXPECT_EQ(registry->tokenPath(), (folder / "agent.token").string());
    EXPECT_EQ(registry->tcpHost(), "127.0.0.1");
    EXPECT_EQ(registry->tcpPort(), port);
    EXPECT_TRUE(UUID::parse(registry->token()));
    // Upper case is part of the contract, because tokens are compared exactly and a lower-case
    // copy is refused.
    EXPECT_EQ(registry->token(), text::uppercased(registry->token()));
    EXPECT_EQ(log.count("Tavrin agent listening at " + registry->socketPath()), 1u);
    EXPECT_EQ(log.count("Tavrin agent TCP listening at 127.0.0.1:" + std::to_string(port)), 1u);
}

// A run whose agent files are in the shared temporary folder leaves none of them there.
TEST_F(BrowserAgentServerTests, TheFilesOfARunGoWhenItEnds)
{
    auto registry = makeRegistry();
    registry->start();
    for (const char* name : {"agent.token", "agent.sock", "agent.lock"}) {
        // Looks at the entry itself without following links, so a dangling link would still count
        // as present.
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(folder / name))) << name;
    }
    // Called while the registry is still alive. It takes away the lock file as well as the token
    // and socket, and also stops the socket listener.
    registry->removeFilesOfThisRun();
    for (const char* name : {"agent.token", "agent.sock", "agent.lock"}) {
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder / name))) << name;
    }
    EXPECT_FALSE(registry->server().isListening());
}

TEST_F(BrowserAgentServerTests, ASocketPathLongerThanTheAddressFieldBindsWithoutChangingDirectory)
{
    folder = temporary.path();
    // Each turn adds 26 characters, separator included, so the total length passes the limit while
    // each name stays short enough for the file system. None of these folders exists yet, so the
    // registry has to create the whole chain.
    while (folder.string().size() < 150) {
        folder /= "a-rather-long-folder-name";
    }
    // Binding a short relative name after a change of directory would get round the length limit,
    // but the working directory belongs to the whole process and other threads would see it move.
    const auto workingDirectory = std::filesystem::current_path();
    auto registry = makeRegistry();
    registry->start();
    EXPECT_EQ(std::filesystem::current_path(), workingDirectory);
    // Confirms that the path really exceeds the address field, so the test cannot pass by using an
    // ordinary bind.
    ASSERT_GT(registry->socketPath().size(), sizeof(sockaddr_un::sun_path));
    EXPECT_TRUE(std::filesystem::is_socket(registry->socketPath()));
    EXPECT_EQ(testing::fileMode(registry->socketPath()), 0600u);

    // The client has to reach the long path too, not just the server.
    const auto response = decodeResponse(exchangeServingMainQueue(
        socketEndpoint(), requestText("long", "browser.capabilities", registry->token())));
    EXPECT_TRUE(response.ok);
}

TEST_F(BrowserAgentServerTests, ASecondInstanceLeavesTheRunningEndpointAlone)
{
    auto first = makeRegistry();
    first->start();
    // The second instance gets a free port of its own, so its TCP listener staying off cannot be
    // explained by a port clash. It stays off because the socket belongs to the first.
    const std::uint16_t otherPort = testing::freeTCPPort();
    BrowserAgentRegistry second(folder, otherPort);
    second.start();

    EXPECT_FALSE(second.server().isListening());
    EXPECT_FALSE(second.tcpServer().isListening()) << "the endpoint belongs to the first instance";
    EXPECT_EQ(log.count("Tavrin agent bind/listen failed at " + second.socketPath() +
                        ": errno=" + std::to_string(EADDRINUSE)),
              1u);
    // The second registry drew a different token. Had it written that one, programs reading the
    // file would hold the wrong token for the running endpoint.
    EXPECT_EQ(testing::readFile(first->tokenPath()), first->token()) << "token file kept";
    const auto response = decodeResponse(exchangeServingMainQueue(
        socketEndpoint(), requestText("still", "browser.capabilities", first->token())));
    EXPECT_TRUE(response.ok);
}

// One run of the endpoint probe: a separate process holding a registry over a folder.
class EndpointProbe {
public:
    // The test steers the child through two pipes: one byte on its input lets it start, and its
    // answers come back as lines. A failed start is recorded as a test failure, with the fields
    // left at their empty values.
    EndpointProbe(const std::filesystem::path& folder, std::uint16_t port)
    {
        // Found beside the running test program and not through the working directory, so the
        // tests can be started from anywhere.
        const std::string program =
            (std::filesystem::read_symlink("/proc/self/exe").parent_path() /
             "tavrin-agent-endpoint-probe")
                .string();
        const std::string portText = std::to_string(port);
        // The list ends with a null pointer, as a spawned program's arguments must. It points into
        // the strings above, which therefore have to outlive the call.
        const char* arguments[] = {program.c_str(), folder.c_str(), portText.c_str(), nullptr};
        GError* error = nullptr;
        // Without G_SPAWN_DO_NOT_REAP_CHILD, GLib would collect the child itself and the waitpid
        // in the destructor could not. GLib also closes other descriptors in the child by default,
        // so a second probe does not hold the first one's input open.
        if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(arguments), nullptr,
                                      G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid_, &input_,
                                      &output_, nullptr, &error)) {
            ADD_FAILURE() << "cannot start " << program << ": " << error->message;
            g_clear_error(&error);
        }
    }
    // The input is closed before the wait, because the probe runs until its input ends; the other
    // way round, the wait would not return. The output is closed last, once the probe can no
    // longer write to it.
    ~EndpointProbe()
    {
        if (input_ >= 0) {
            ::close(input_); // the probe stops serving and exits
        }
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            g_spawn_close_pid(pid_);
        }
        if (output_ >= 0) {
            ::close(output_);
        }
    }
    // A copy would close the same descriptors and wait for the same process a second time.
    EndpointProbe(const EndpointProbe&) = delete;
    EndpointProbe& operator=(const EndpointProbe&) = delete;

    // The next line the probe says (without its line end), or "" after 10 s.
    std::string nextLine()
    {
        std::string line;
        char byte = 0;
        // Reads one byte at a time so that nothing after the line end is taken from the pipe and
        // lost to the next call. The 10 s allowance starts anew for each byte, and the end of the
        // pipe also stops the loop.
        while (agentsocket::waitFor(output_, POLLIN,
                                    agentsocket::Clock::now() + std::chrono::seconds(10)) ==
                   agentsocket::WaitResult::ready &&
               ::read(output_, &byte, 1) == 1 && byte != '\n') {
            line.push_back(byte);
        }
        return line;
    }
    // The result of the write is deliberately ignored: a probe that did not get the byte shows up
    // as a missing answer in the next read.
    void go() { [[maybe_unused]] const auto written = ::write(input_, "g", 1); }

private:
    // These defaults mean "nothing to clean up", which is what the destructor tests for after a
    // failed start.
    GPid pid_ = 0;
    int input_ = -1;
    int output_ = -1;
};

// Uses separate processes to race two starts over the same folder and port. Exactly one may end up
// with the socket, the TCP port and the token file together; a split, with one part held by each,
// would leave clients with a token that one listener refuses.
TEST_F(BrowserAgentServerTests, OfTwoInstancesStartingTogetherOneOwnsTheWholeEndpoint)
{
    // The winner depends on scheduling, so the race is run repeatedly to meet different
    // interleavings. Each round takes a fresh port but keeps the same folder.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        port = testing::freeTCPPort();
        EndpointProbe first(folder, port), second(folder, port);
        // Both probes must be ready before either is released; otherwise the time taken to launch
        // a process would decide the race.
        ASSERT_EQ(first.nextLine(), "ready");
        ASSERT_EQ(second.nextLine(), "ready");
        first.go();
        second.go();
        // Read only after both have been released, so that waiting for one answer does not delay
        // the other's start.
        const std::string answers[] = {first.nextLine(), second.nextLine()};

        const auto owners = std::count_if(std::begin(answers), std::end(answers),
                                          [](const auto& a) { return a.starts_with("owner "); });
        ASSERT_EQ(owners, 1) << answers[0] << " / " << answers[1];
        const bool firstOwns = answers[0].starts_with("owner ");
        EXPECT_EQ(answers[firstOwns ? 1 : 0], "off") << "the other's listeners stay off";
        // "owner " is six characters long, so what follows is the owner's token.
        const std::string token = answers[firstOwns ? 0 : 1].substr(6);
        EXPECT_EQ(testing::readFile(folder / "agent.token"), token);
        for (const BrowserAgentClient::Endpoint& endpoint :
             {BrowserAgentClient::Endpoint(socketEndpoint()),
              BrowserAgentClient::Endpoint(tcpEndpoint())}) {
            // A plain blocking exchange is enough here, since the server runs in another process
            // and needs no turns of this main context.
            const auto response = decodeResponse(BrowserAgentClient::exchange(
                endpoint, requestText("race", "browser.capabilities", token), 10s));
            EXPECT_TRUE(response.ok) << "both listeners belong to the owner of the token file";
        }
    }
}

TEST_F(BrowserAgentServerTests, ASocketFileLeftByAnEarlierRunIsReplaced)
{
    // The temporary registry is destroyed at the end of this statement. Unlike
    // removeFilesOfThisRun, plain destruction leaves the socket file, just as a run that ended
    // without tidying up would.
    makeRegistry()->start(); // gone at once; its socket file stays behind
    ASSERT_TRUE(std::filesystem::is_socket(folder / "agent.sock"));

    auto registry = makeRegistry();
    registry->start();
    // Binding to a path that already exists fails with EADDRINUSE, so the stale file has to be
    // cleared first, while the socket of a running instance must be kept.
    EXPECT_TRUE(registry->server().isListening());
    EXPECT_EQ(testing::readFile(registry->tokenPath()), registry->token());
    const auto response = decodeResponse(exchangeServingMainQueue(
        socketEndpoint(), requestText("new", "browser.capabilities", registry->token())));
    EXPECT_TRUE(response.ok);
}

TEST_F(BrowserAgentServerTests, ATakenTCPPortLeavesTheSocketWorking)
{
    // Occupies the fixture's port before the registry exists. The socket also listens, so the port
    // is truly in use and not merely reserved.
    const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 1), 0);

    auto registry = makeRegistry();
    registry->start();
    // A TCP clash costs only the TCP listener. The reverse does not hold: losing the socket to
    // another instance keeps TCP off as well.
    EXPECT_FALSE(registry->tcpServer().isListening());
    EXPECT_EQ(log.count("Tavrin agent TCP bind/listen failed at 127.0.0.1:" + std::to_string(port) +
                        ": errno=" + std::to_string(EADDRINUSE)),
              1u);
    const auto response = decodeResponse(exchangeServingMainQueue(
        socketEndpoint(), requestText("unix", "browser.capabilities", registry->token())));
    EXPECT_TRUE(response.ok);
    ::close(taken);
}

TEST_F(BrowserAgentServerTests, AnUnusableFolderLeavesTCPWorkingWithTheLaunchToken)
{
    // With a regular file at the folder's path, neither the socket nor the token file can be
    // created. This counts as an unusable folder and not as another running instance, so TCP still
    // starts.
    testing::writeFile(folder, "a file where the folder should be");
    auto registry = makeRegistry();
    registry->start();
    EXPECT_FALSE(registry->server().isListening());
    EXPECT_EQ(log.count("Tavrin agent bind/listen failed at " + registry->socketPath() +
                        ": errno=" + std::to_string(EACCES)),
              1u);
    const auto response = decodeResponse(exchangeServingMainQueue(
        tcpEndpoint(), requestText("tcp", "browser.capabilities", registry->token())));
    EXPECT_TRUE(response.ok);
}

// If the socket could not be bound, the token file is not this run's own, and its content must not
// open the TCP listener. Only the token held in memory is accepted then.
TEST_F(BrowserAgentServerTests, ATokenFileThisLaunchDidNotWriteIsNotTrusted)
{
    struct Case {
        const char* name;
        // Prepares `place` (the agent folder) and returns where the token file really is.
        std::function<std::filesystem::path(const std::filesystem::path& place)> arrange;
    };
    // In the first row the agent folder is a link, so its files are really in a directory the
    // registry did not make. In the second the folder is real, but a non-empty directory sits
    // where the socket belongs, which a plain file removal cannot clear.
    const std::vector<Case> cases{
        {"someone else's folder reached through a link",
         [&](const std::filesystem::path& place) {
             const auto elsewhere = place.parent_path() / "elsewhere";
             std::filesystem::create_directories(elsewhere);
             std::filesystem::create_directory_symlink(elsewhere, place);
             return elsewhere / "agent.token";
         }},
        {"an earlier run's file where the socket could not be bound",
         [&](const std::filesystem::path& place) {
             std::filesystem::create_directories(place / "agent.sock" / "in-the-way");
             return place / "agent.token";
         }},
    };
    int index = 0;
    for (const Case& testCase : cases) {
        // Each row gets its own parent, case-0 and then case-1, so that the "elsewhere" folder and
        // the obstacles of one row do not affect the next.
        const auto place = temporary / ("case-" + std::to_string(index++)) / "Tavrin";
        const auto tokenFile = testCase.arrange(place);
        // Well-formed like a real token, so its refusal below comes from where it was found and
        // not from its shape.
        const std::string planted = UUID().uuidString();
        testing::writeFile(tokenFile, planted);

        BrowserAgentRegistry registry(place, testing::freeTCPPort());
        registry.start();
        ASSERT_FALSE(registry.server().isListening()) << testCase.name;
        ASSERT_TRUE(registry.tcpServer().isListening()) << testCase.name;
        // The registry must neither accept nor overwrite the file.
        EXPECT_EQ(testing::readFile(tokenFile), planted) << testCase.name << ": left alone";

        const auto refused = handle(registry, {"f-1", "browser.capabilities", {}, planted});
        EXPECT_EQ(errorCode(refused), "invalid_token") << testCase.name;
        const auto accepted =
            handle(registry, {"f-2", "browser.capabilities", {}, registry.token()});
        EXPECT_TRUE(accepted.ok) << testCase.name;
    }
}

TEST_F(BrowserAgentServerTests, EveryLaunchDrawsAFreshVersionFourToken)
{
    std::set<std::string> tokens;
    for (int launch = 0; launch < 32; ++launch) {
        // The token is drawn on construction, so no start is needed. It is copied before the
        // temporary registry goes.
        const std::string token = makeRegistry()->token();
        ASSERT_TRUE(UUID::parse(token)) << token;
        EXPECT_EQ(token, text::uppercased(token));
        // The text form is grouped 8-4-4-4-12, with hyphens at indexes 8, 13, 18 and 23. Index 14
        // opens the third group and holds the version; index 19 opens the fourth and holds the
        // variant, whose leading bits 10 allow only 8, 9, A or B.
        EXPECT_EQ(token[14], '4') << token;
        EXPECT_NE(std::string_view("89AB").find(token[19]), std::string_view::npos) << token;
        tokens.insert(token);
    }
    // A set drops duplicates, so 32 entries mean that no two launches shared a token.
    EXPECT_EQ(tokens.size(), 32u);
}

TEST_F(BrowserAgentServerTests, ATokenFileThatCannotBeWrittenIsLoggedOnceAndTheListenersServe)
{
    // A non-empty directory in the token's place can be neither replaced by a file nor removed as
    // one, so the write fails whatever the permissions are.
    std::filesystem::create_directories(folder / "agent.token" / "in-the-way");
    auto registry = makeRegistry();
    registry->start();
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) {
                                // Matches only the beginning of the line, because the rest may
                                // vary with the reason for the failure.
                                return line.starts_with(
                                    "Tavrin agent token could not be written at " +
                                    registry->tokenPath());
                            }),
              1);
    for (const BrowserAgentClient::Endpoint& endpoint :
         {BrowserAgentClient::Endpoint(socketEndpoint()),
          BrowserAgentClient::Endpoint(tcpEndpoint())}) {
        const auto response = decodeResponse(exchangeServingMainQueue(
            endpoint, requestText("env", "browser.capabilities", registry->token())));
        EXPECT_TRUE(response.ok);
    }
}

// Started on a full disk: no earlier run's token is left in the file for a program to
// read (and be refused with for the whole run), the problem is known for the window to say,
// and this run's token is written as soon as the disk takes it, with no restart.
TEST_F(BrowserAgentServerTests, ATokenFileWrittenOnAFullDiskIsWrittenWhenThereIsRoom)
{
    struct Case {
        const char* name;
        // Leaves something at `tokenFile` before the start; answers a file that must stay
        // as it was (none: nothing to check).
        std::function<std::optional<std::filesystem::path>(const std::filesystem::path& tokenFile)>
            arrange;
        // Separates a retry that succeeds later from one that must be dropped, because a token
        // written after the end of the run would be left behind with no server to accept it.
        bool endsFirst; // the run ends (removeFilesOfThisRun) before room returns
    };
    const std::vector<Case> cases{
        {"no file before", [](const std::filesystem::path&) { return std::nullopt; }, false},
        {"an earlier run's token in the file",
         [](const std::filesystem::path& tokenFile) {
             testing::writeFile(tokenFile, UUID().uuidString());
             return std::nullopt;
         },
         false},
        {"a link planted in the token's place",
         [&](const std::filesystem::path& tokenFile) -> std::optional<std::filesystem::path> {
             const auto target = temporary / "someone-elses-file";
             testing::writeFile(target, "not yours");
             std::filesystem::create_symlink(target, tokenFile);
             return target;
         },
         false},
        {"the run ends while the disk is still full",
         [](const std::filesystem::path& tokenFile) {
             testing::writeFile(tokenFile, UUID().uuidString());
             return std::nullopt;
         },
         true},
    };
    int index = 0;
    for (const Case& testCase : cases) {
        const auto place = temporary / ("full-" + std::to_string(index++)) / "Tavrin";
        // Made here because the row places its files before the registry exists. It gets mode
        // 0700, the same that the registry gives a folder it creates.
        std::filesystem::create_directories(place);
        ::chmod(place.c_str(), 0700);
        const auto tokenFile = place / "agent.token";
        const std::optional<std::filesystem::path> untouched = testCase.arrange(tokenFile);
        // Remembered before the start, to show later that the link's target was neither written
        // through nor emptied.
        const std::string untouchedBytes = untouched ? testing::readFile(*untouched) : "";

        BrowserAgentRegistry registry(place, testing::freeTCPPort());
        bool hasRoom = false;
        int tries = 0;
        registry.writeTokenFileWith([&](const std::string& file, const std::string& token) {
            ++tries;
            if (!hasRoom) {
                throw AtomicFile::WriteError("Could not write " + file + ": No space left on device");
            }
            AtomicFile::write(file, token, 0600);
        });
        registry.start();
        ASSERT_TRUE(registry.server().isListening()) << testCase.name;
        ASSERT_TRUE(registry.tokenFileProblem()) << testCase.name;
        EXPECT_NE(registry.tokenFileProblem()->find("No space left on device"), std::string::npos)
            << testCase.name;
        // Checked without following links, so a link left behind counts as a failure even if its
        // target is missing.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tokenFile)))
            << testCase.name << ": no token but this run's is left to be read";
        if (untouched) {
            EXPECT_EQ(testing::readFile(*untouched), untouchedBytes) << testCase.name;
        }
        // The launch token is compared from memory, so a missing file does not shut out a program
        // that was given the token directly.
        EXPECT_TRUE(handle(registry, {"e-1", "browser.capabilities", {}, registry.token()}).ok)
            << testCase.name << ": the launch token still serves";

        if (testCase.endsFirst) {
            registry.removeFilesOfThisRun();
            // Room returns only after the run has ended, so a retry still pending would now
            // succeed and leave a file behind.
            hasRoom = true;
            const int triesAtEnd = tries;
            // The condition is never true, so this serves the main context for the whole time: one
            // and a half retry delays, enough for a pending retry to come due.
            MainQueue::runUntil([] { return false; }, BrowserAgentRegistry::tokenRetryDelay * 1.5);
            EXPECT_EQ(tries, triesAtEnd) << testCase.name << ": no write after the run ended";
            EXPECT_FALSE(std::filesystem::exists(tokenFile)) << testCase.name;
            continue;
        }
        hasRoom = true;
        // Nothing calls the registry here; serving the main context is enough for its own retry to
        // write the file.
        ASSERT_TRUE(MainQueue::runUntil([&] { return std::filesystem::exists(tokenFile); }, 20))
            << testCase.name << ": written once there is room";
        EXPECT_EQ(testing::readFile(tokenFile), registry.token()) << testCase.name;
        // The problem is cleared by the successful write, so a window does not go on reporting it.
        EXPECT_FALSE(registry.tokenFileProblem()) << testCase.name;
        // A program that reads the file now is served.
        const auto fileToken = BrowserAgentTokenFile::read(tokenFile.string());
        ASSERT_TRUE(fileToken) << testCase.name;
        EXPECT_TRUE(handle(registry, {"e-2", "browser.capabilities", {}, *fileToken}).ok)
            << testCase.name;
        if (untouched) {
            // Checked again after the real write, which must have created a new file at the path
            // and not followed the planted link.
            EXPECT_EQ(testing::readFile(*untouched), untouchedBytes) << testCase.name;
        }
    }
}

TEST_F(BrowserAgentServerTests, StartingAgainOrRegisteringWindowsStartsEachListenerOnce)
{
    auto registry = makeRegistry();
    EXPECT_FALSE(registry->hasStarted());
    registry->start();
    registry->start();
    // Registering a window starts the endpoint too, so this is the third request to start it. The
    // window itself is gone after the statement.
    registry->registerWindow(std::make_shared<FakeWindow>());
    EXPECT_TRUE(registry->hasStarted());
    // Counts all log lines, so a repeated start that failed against its own listeners would show
    // up as well.
    EXPECT_EQ(log.lines().size(), 2u) << "one success line per listener";
}

TEST_F(BrowserAgentServerTests, RegisteringAWindowStartsTheEndpoint)
{
    auto registry = makeRegistry();
    registry->registerWindow(std::make_shared<FakeWindow>());
    EXPECT_TRUE(registry->server().isListening());
    EXPECT_TRUE(registry->tcpServer().isListening());
}

TEST_F(BrowserAgentServerTests, WindowsAreHeldWeaklyOneEntryPerWindowID)
{
    auto registry = makeRegistry();
    EXPECT_TRUE(registry->liveWindows().empty());

    // A default-constructed UUID is a new one, and here two windows are given it on purpose.
    const UUID sharedID;
    auto first = std::make_shared<FakeWindow>(sharedID);
    auto replacement = std::make_shared<FakeWindow>(sharedID);
    auto other = std::make_shared<FakeWindow>();
    registry->registerWindow(first);
    registry->registerWindow(other);
    // Registering the same window twice must not add an entry.
    registry->registerWindow(other);
    EXPECT_EQ(registry->liveWindows(), (BrowserAgentWindows{first, other}));

    registry->registerWindow(replacement);
    // The first window is still alive here, so it was displaced because of the shared id and not
    // because it expired. The new one takes over its position, ahead of the other window.
    EXPECT_EQ(registry->liveWindows(), (BrowserAgentWindows{replacement, other}));

    std::weak_ptr<FakeWindow> watched = other;
    other.reset();
    EXPECT_TRUE(watched.expired()) << "the registry does not keep a window alive";
    EXPECT_EQ(registry->liveWindows(), (BrowserAgentWindows{replacement}));
    replacement.reset();
    EXPECT_TRUE(registry->liveWindows().empty());
}

// Counts the storage blocks of the windows made through it that are still held: a
// window's block (the object and its shared count) goes only once nothing, weakly or
// strongly, refers to it.
template <typename T>
struct CountingAllocator {
    using value_type = T;
    explicit CountingAllocator(int& live) : live(&live) {}
    // allocate_shared converts the allocator to one for its own internal block type. Sharing the
    // pointer keeps both counting in the same variable.
    template <typename U>
    CountingAllocator(const CountingAllocator<U>& other) : live(other.live)
    {
    }
    T* allocate(std::size_t count)
    {
        // Counts blocks and not objects, so the number stays up while the storage is held, even
        // after the window in it has been destroyed.
        ++*live;
        return std::allocator<T>().allocate(count);
    }
    void deallocate(T* block, std::size_t count)
    {
        --*live;
        std::allocator<T>().deallocate(block, count);
    }
    template <typename U>
    bool operator==(const CountingAllocator<U>& other) const
    {
        // Allocators compare equal if they share a counter, because either could then release the
        // other's block and leave the count right.
        return live == other.live;
    }
    // A pointer, so that copies of the allocator add to one count. The variable has to outlive
    // every block made through it.
    int* live;
};

// A weak reference lets a window be destroyed but still pins a block that was allocated together
// with its count. The registry therefore has to drop its entries for closed windows, and must do
// so without waiting for a request to make it look.
TEST_F(BrowserAgentServerTests, AClosedWindowsStorageGoesWithoutWaitingForAnAgent)
{
    struct Case {
        const char* name;
        // What happens once the window's model is gone, no agent asking anything.
        std::function<void(BrowserAgentRegistry&, const UUID& closed)> afterClose;
        // Set only in the last row, where the closed window's id already belongs to a new live
        // window when forgetWindow is called.
        bool keepsALiveWindowUnderTheSameID = false;
    };
    const std::vector<Case> cases = {
        {"the model says it goes",
         [](BrowserAgentRegistry& registry, const UUID& closed) { registry.forgetWindow(closed); }},
        {"another window opens (the closed one never said)",
         [](BrowserAgentRegistry& registry, const UUID&) {
             registry.registerWindow(std::make_shared<FakeWindow>());
         }},
        {"a window's new model under the same id: the old one's going leaves it",
         [](BrowserAgentRegistry& registry, const UUID& closed) { registry.forgetWindow(closed); },
         true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        auto registry = makeRegistry();
        int live = 0;
        const UUID id;
        // Puts the window and its reference count in one counted block, so a weak reference left
        // in the registry shows up as a count of 1 after the window is gone.
        auto window = std::allocate_shared<FakeWindow>(CountingAllocator<FakeWindow>(live), id);
        registry->registerWindow(window);
        std::shared_ptr<FakeWindow> replacement;
        if (row.keepsALiveWindowUnderTheSameID) {
            // Made without the counting allocator, so the count below concerns the closed window
            // alone.
            replacement = std::make_shared<FakeWindow>(id);
        }
        ASSERT_EQ(live, 1);
        window.reset();
        // The replacement is registered after the old window has gone but before the old id is
        // forgotten, the order in which a late goodbye could remove the wrong entry.
        if (replacement) {
            registry->registerWindow(replacement);
        }
        row.afterClose(*registry, id);
        // Checked before liveWindows is called, so that a clean-up done by that query cannot hide
        // an entry that was kept.
        EXPECT_EQ(live, 0) << "the closed window's storage is still held";
        if (replacement) {
            EXPECT_EQ(registry->liveWindows(), (BrowserAgentWindows{replacement}));
        }
    }
}

} // namespace
} // namespace tavrin
