/*
 * Wraps five plain structs in one variant, so a single type can travel through callbacks and lists
 * while each kind of event keeps just the fields it needs. A receiver visits `value` to learn
 * which kind it holds, and can match it to a download through `id()` without doing so. Sizes that
 * may be unknown are optionals, which keeps "not known" apart from zero.
 */
#pragma once

// What a tab reports about one download, from its start to its end. Only `Started`
// carries the file name and destination; the window keeps them from there.

#include "Domain/LibraryModels.hpp"
#include "Support/URL.hpp"
#include "Support/UUID.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace tavrin {

struct DownloadEvent {
    struct Started {
        UUID id;
        std::string filename;
        URL destination;
        std::optional<std::int64_t> bytesExpected;
        std::optional<URL> sourceURL;
        friend bool operator==(const Started&, const Started&) = default;
    };
    struct Progress {
        UUID id;
        std::int64_t bytesReceived = 0;
        std::optional<std::int64_t> bytesExpected;
        // Empty while the download is too young for a usable average.
        std::optional<double> estimatedBytesPerSecond;
        friend bool operator==(const Progress&, const Progress&) = default;
    };
    struct Finished {
        UUID id;
        std::optional<std::int64_t> bytesReceived;
        std::optional<std::int64_t> bytesExpected;
        friend bool operator==(const Finished&, const Finished&) = default;
    };
    struct Failed {
        UUID id;
        std::string message;
        std::optional<std::int64_t> bytesReceived;
        std::optional<std::int64_t> bytesExpected;
        std::optional<URL> sourceURL;
        std::optional<ByteBuffer> resumeData;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct Cancelled {
        UUID id;
        std::optional<std::int64_t> bytesReceived;
        std::optional<std::int64_t> bytesExpected;
        std::optional<ByteBuffer> resumeData;
        friend bool operator==(const Cancelled&, const Cancelled&) = default;
    };

    std::variant<Started, Progress, Finished, Failed, Cancelled> value;

    const UUID& id() const
    {
        // The explicit return type matters: without it the lambda would return a copy, and the
        // caller would get a reference to a dead temporary.
        return std::visit([](const auto& event) -> const UUID& { return event.id; }, value);
    }

    friend bool operator==(const DownloadEvent&, const DownloadEvent&) = default;
};

} // namespace tavrin
