#pragma once

// A download server whose answers never arrive whole: each sends the head and the first
// part of the body and holds the connection until the test cuts it off (at once after
// the cut), then closes it as a broken server or network would. Once the test asks for
// it, every request (a retry) gets the whole file, and answers held then get the rest of
// theirs. The body is 300,000 bytes that do not
// compress, sent three ways: with its length ("plain"), gzip-encoded with the encoded
// length, or chunked without a length (cut in the middle of a chunk); or 300,000 bytes
// of text that compress well, gzip-encoded with the encoded length ("compressibleGzip");
// or the bytes that do not compress, chunked and cut after a whole chunk, before the
// last (empty) one ("chunkedBetweenChunks"). The answer says "Connection: close" unless
// asked to keep the connection alive: with "close", WebKit takes a short body for a
// whole one and reports it finished.

#include "TestSupport/LoopbackConnectionServer.hpp"

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace tavrin::testing {

class CutOffDownloadServer {
public:
    enum class Body { plain, gzip, chunked, compressibleGzip, chunkedBetweenChunks };
    enum class Connection { close, keepAlive };
    static constexpr std::size_t fileBytes = 300000;
    static constexpr const char* filename = "cut.bin";

    explicit CutOffDownloadServer(Body body, Connection connection = Connection::close);
    CutOffDownloadServer(const CutOffDownloadServer&) = delete;
    CutOffDownloadServer& operator=(const CutOffDownloadServer&) = delete;

    std::string url() const;
    // The file a whole transfer gives (the decoded bytes).
    const std::string& file() const { return file_; }
    // What the first answer's head promises ("Content-Length"), 0 for chunked.
    std::size_t promisedLength() const { return promised_; }
    // Closes the connections now (before their bodies are whole).
    void cutOff() { cut_ = true; }
    // From now on every request gets the whole file.
    void serveWholeFile() { whole_ = true; }
    // The answers held now send the rest of their bodies and close; later requests get
    // the whole file.
    void sendTheRest()
    {
        whole_ = true;
        rest_ = true;
    }
    // Whether an answer's head and partial body were sent.
    bool sentPart() const { return sentPart_; }
    std::size_t requests() const { return requests_; }

private:
    void answer(int client, bool whole);
    bool isGzip() const { return body_ == Body::gzip || body_ == Body::compressibleGzip; }
    bool isChunked() const
    {
        return body_ == Body::chunked || body_ == Body::chunkedBetweenChunks;
    }

    Body body_;
    Connection connection_;
    std::string file_;
    std::string encoded_; // the body as sent on the wire (gzip: compressed)
    std::size_t promised_ = 0;
    std::atomic<bool> cut_{false};
    std::atomic<bool> whole_{false};
    std::atomic<bool> rest_{false};
    std::atomic<bool> sentPart_{false};
    std::atomic<std::size_t> requests_{0};
    // Last: it stops, and its answers return, before the rest goes. One thread per
    // connection, since WebKit may ask again while an answer is held open.
    std::unique_ptr<LoopbackConnectionServer> connections_;
};

// "plain", "gzip", "chunked", "compressibleGzip" or "chunkedBetweenChunks": names
// parameterised tests.
std::string cutOffBodyName(CutOffDownloadServer::Body body);

// Watches one path from a thread of its own, often enough to catch a name that exists
// for a millisecond, and remembers whether it ever existed.
class FileNameWatcher {
public:
    explicit FileNameWatcher(std::filesystem::path path);
    ~FileNameWatcher();
    FileNameWatcher(const FileNameWatcher&) = delete;
    FileNameWatcher& operator=(const FileNameWatcher&) = delete;

    bool everExisted() const { return seen_; }

private:
    std::filesystem::path path_;
    std::atomic<bool> seen_{false};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace tavrin::testing
