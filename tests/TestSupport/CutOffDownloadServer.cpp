/*
 * Serves one generated file over loopback HTTP, either whole or as a beginning after which the
 * answer is held until it is cut or the rest is let through. The constructor builds the file and
 * its encoded form first, then starts the connection server whose callback runs answer(). Apart
 * from that, FileNameWatcher polls a path on its own thread to learn whether the name ever
 * appeared on disk.
 */
#include "TestSupport/CutOffDownloadServer.hpp"

#include <gio/gio.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <stdexcept>

namespace tavrin::testing {

namespace {

std::string gzipped(const std::string& bytes)
{
    GZlibCompressor* compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, 6);
    // Room for data that does not shrink, since everything must fit in one convert call: 100000
    // bytes get a buffer of 111024.
    std::string out(bytes.size() + bytes.size() / 10 + 1024, '\0');
    gsize read = 0;
    gsize written = 0;
    GError* error = nullptr;
    const GConverterResult result = g_converter_convert(
        G_CONVERTER(compressor), bytes.data(), bytes.size(), out.data(), out.size(),
        G_CONVERTER_INPUT_AT_END, &read, &written, &error);
    g_object_unref(compressor);
    if (result != G_CONVERTER_FINISHED || read != bytes.size()) {
        // The converter can stop short without setting an error, hence the fallback text. The
        // message is copied before g_clear_error frees it.
        const std::string message = error ? error->message : "gzip did not finish";
        g_clear_error(&error);
        throw std::runtime_error(message);
    }
    out.resize(written);
    return out;
}

// One HTTP chunk: the size in hexadecimal, then the data, each ended by CRLF. 10000 bytes become
// "2710", CRLF, the data and CRLF, 10008 bytes in all.
std::string chunk(const std::string& bytes)
{
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    return size + bytes + "\r\n";
}

// MSG_NOSIGNAL keeps a client that has already hung up from ending the test process with SIGPIPE.
void sendAll(int client, const std::string& bytes)
{
    ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

} // namespace

CutOffDownloadServer::CutOffDownloadServer(Body body, Connection connection)
    : body_(body), connection_(connection)
{
    if (body_ == Body::compressibleGzip) {
        // Text that gzip makes about twenty times smaller: a quarter of the encoded
        // bytes decodes to more bytes than the whole encoded body has.
        for (std::size_t line = 0; file_.size() < fileBytes; ++line) {
            file_ += "line " + std::to_string(line) + " of a report that compresses well\n";
        }
        // The loop adds whole lines and can overshoot, so the text is trimmed to exactly
        // fileBytes.
        file_.resize(fileBytes);
    } else {
        // The fixed seed gives the same bytes on every run. Random bytes hardly compress, so their
        // gzip form stays about as long as the file.
        std::mt19937 random(7);
        file_.resize(fileBytes);
        for (char& byte : file_) {
            byte = static_cast<char>(random());
        }
    }
    encoded_ = isGzip() ? gzipped(file_) : file_;
    promised_ = isChunked() ? 0 : encoded_.size();
    // Started last, because the callback reads the encoded body prepared above.
    connections_ = std::make_unique<LoopbackConnectionServer>([this](int client) {
        ++requests_;
        answer(client, whole_);
    });
}

std::string CutOffDownloadServer::url() const
{
    return "http://127.0.0.1:" + std::to_string(connections_->port()) + "/files/" + filename;
}

void CutOffDownloadServer::answer(int client, bool whole)
{
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                       "Content-Disposition: attachment; filename=\"" +
                       std::string(filename) + "\"\r\nCache-Control: no-store\r\n";
    if (isGzip()) {
        head += "Content-Encoding: gzip\r\n";
    }
    if (isChunked()) {
        head += "Transfer-Encoding: chunked\r\n";
    } else {
        // Counts the encoded bytes of the whole body even when only a part will be sent, which is
        // how a client can tell that a cut transfer fell short.
        head += "Content-Length: " + std::to_string(encoded_.size()) + "\r\n";
    }
    if (connection_ == Connection::close) {
        head += "Connection: close\r\n";
    }
    head += "\r\n";

    // The body as a whole transfer sends it; a held answer sends a beginning of it.
    std::string wire;
    if (isChunked()) {
        for (std::size_t at = 0; at < encoded_.size(); at += 10000) {
            wire += chunk(encoded_.substr(at, 10000));
        }
        // The zero-size chunk marks a chunked body as complete, so a held answer that is cut never
        // sends it.
        wire += "0\r\n\r\n";
    } else {
        wire = encoded_;
    }
    if (whole) {
        sendAll(client, head + wire);
        return;
    }
    // A quarter of the body: for chunked, five whole chunks and half of the next, whose
    // size line promised more; or five whole chunks and no more.
    std::string part;
    if (isChunked()) {
        // These chunks must be cut at the same 10000 bytes as in wire, because the rest is later
        // found by the length of part alone.
        for (std::size_t at = 0; at < 50000; at += 10000) {
            part += chunk(encoded_.substr(at, 10000));
        }
        if (body_ == Body::chunked) {
            // The 5000 bytes include the size line: of a full chunk, 6 bytes go to "2710" and
            // CRLF, leaving 4994 of the 10000 data bytes promised.
            part += chunk(encoded_.substr(50000, 10000)).substr(0, 5000);
        }
    } else {
        part = encoded_.substr(0, encoded_.size() / 4);
    }
    sendAll(client, head + part);
    // Set after the send, so whoever sees it knows the part has already been handed to the socket.
    sentPart_ = true;
    // Watching stopping() as well lets the server shut down while an answer is still held.
    while (!cut_ && !rest_ && !connections_->stopping()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A cut wins when both flags are set. Since part is an exact prefix of wire, sending resumes
    // at the next byte, even in the middle of a chunk.
    if (rest_ && !cut_) {
        sendAll(client, wire.substr(part.size()));
    }
}

std::string cutOffBodyName(CutOffDownloadServer::Body body)
{
    switch (body) {
    case CutOffDownloadServer::Body::plain:
        return "plain";
    case CutOffDownloadServer::Body::gzip:
        return "gzip";
    case CutOffDownloadServer::Body::chunked:
        return "chunked";
    case CutOffDownloadServer::Body::compressibleGzip:
        return "compressibleGzip";
    case CutOffDownloadServer::Body::chunkedBetweenChunks:
        return "chunkedBetweenChunks";
    }
    return "unknown";
}

FileNameWatcher::FileNameWatcher(std::filesystem::path path) : path_(std::move(path))
{
    thread_ = std::thread([this] {
        while (!stopping_) {
            struct stat info {};
            // lstat does not follow links, so even a dangling symbolic link counts as the name
            // being there. seen_ is not reset in this loop, so a file that is soon removed stays
            // noted.
            if (::lstat(path_.c_str(), &info) == 0) {
                seen_ = true;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
}

FileNameWatcher::~FileNameWatcher()
{
    // The flag must come before the join, or the loop would never end. Joining here keeps the
    // thread from reading members that are already destroyed.
    stopping_ = true;
    thread_.join();
}

} // namespace tavrin::testing
