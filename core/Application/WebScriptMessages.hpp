#pragma once

// The messages the browser's page scripts post, read from their JSON bodies, and the
// routers that hand each one to the tab it names. Everything here is plain C++: the web
// engine adapter turns WebKit's script values into JSON and calls `receive`. A body that
// is malformed, or names a tab nobody registered, is dropped without a trace.

#include "Application/Agent/BrowserAgentDiagnostics.hpp"
#include "Domain/PasswordModels.hpp"
#include "Domain/WebEditableFocusDescriptor.hpp"
#include "Support/Date.hpp"
#include "Support/JSON.hpp"
#include "Support/URL.hpp"
#include "Support/UUID.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace tavrin {

// The five message names, as the page scripts post them.
struct WebScriptMessageNames {
    static constexpr std::string_view focus = "tavrinFocus";
    static constexpr std::string_view passwords = "tavrinPasswords";
    static constexpr std::string_view contextMenu = "tavrinContextMenu";
    static constexpr std::string_view fullscreen = "tavrinFullscreen";
    static constexpr std::string_view diagnostics = "tavrinDiagnostics";
};

// The tab a body names: its "tabID" read as a UUID in either case. Nothing unless the
// body is an object and the id reads.
std::optional<UUID> scriptMessageTabID(const Json& body);

// The origin a page at `url` has, as a page reads it from `location.origin`: lower-case
// scheme and host, the port only when it is not the scheme's default. Nothing for
// addresses without a host (file, data, about pages).
std::optional<std::string> webOrigin(const URL& url);
// Whether an origin a page reported is the origin of `committedURL`.
bool isSameWebOrigin(std::string_view reportedOrigin, const URL& committedURL);

struct FocusMessage {
    UUID tabID;
    bool hasEditableFocus = false;
    std::optional<WebEditableFocusDescriptor> descriptor; // never set when focus is off

    static std::optional<FocusMessage> parse(const Json& body);
    friend bool operator==(const FocusMessage&, const FocusMessage&) = default;
};

struct PasswordFormMessage {
    std::variant<PasswordFormPresence, PasswordFormSubmission> value;

    static PasswordFormMessage presence(PasswordFormPresence presence)
    {
        return {std::move(presence)};
    }
    static PasswordFormMessage submit(PasswordFormSubmission submission)
    {
        return {std::move(submission)};
    }

    static std::optional<PasswordFormMessage> parse(const Json& body);

    const UUID& tabID() const;
    const std::string& origin() const;
    const PasswordFormPresence* presenceValue() const
    {
        return std::get_if<PasswordFormPresence>(&value);
    }
    const PasswordFormSubmission* submissionValue() const
    {
        return std::get_if<PasswordFormSubmission>(&value);
    }

    // Metadata as the browser keeps it: trimmed, inner white space made single spaces,
    // at most `limit` characters; nothing when blank or not text.
    static std::optional<std::string> sanitizedMetadata(const Json* value, std::size_t limit);

    friend bool operator==(const PasswordFormMessage&, const PasswordFormMessage&) = default;
};

struct ContextMenuMessage {
    UUID tabID;
    std::optional<URL> linkURL;

    static std::optional<ContextMenuMessage> parse(const Json& body);
    friend bool operator==(const ContextMenuMessage&, const ContextMenuMessage&) = default;
};

enum class FullscreenMessagePhase { willEnter, didEnter, willExit, didExit };

inline constexpr EnumNames<FullscreenMessagePhase, 4> fullscreenMessagePhaseNames{{
    {FullscreenMessagePhase::willEnter, "willEnter"},
    {FullscreenMessagePhase::didEnter, "didEnter"},
    {FullscreenMessagePhase::willExit, "willExit"},
    {FullscreenMessagePhase::didExit, "didExit"},
}};

inline std::string_view rawValue(FullscreenMessagePhase phase)
{
    return enumName(phase, fullscreenMessagePhaseNames);
}
inline std::optional<FullscreenMessagePhase>
fullscreenMessagePhaseFromRawValue(std::string_view text)
{
    return enumValue(text, fullscreenMessagePhaseNames);
}

struct FullscreenMessage {
    UUID tabID;
    bool isActive = false;
    FullscreenMessagePhase phase = FullscreenMessagePhase::didExit;

    static std::optional<FullscreenMessage> parse(const Json& body);
    friend bool operator==(const FullscreenMessage&, const FullscreenMessage&) = default;
};

struct DiagnosticMessage {
    UUID tabID;
    BrowserAgentDiagnosticEvent event;

    // `arrivedAt` stamps an event that carries no time of its own.
    static std::optional<DiagnosticMessage> parse(const Json& body, Date arrivedAt);
    friend bool operator==(const DiagnosticMessage&, const DiagnosticMessage&) = default;
};

// One callback per tab id. A callback is copied out of the map before it runs, so it
// may register or remove callbacks (its own included).
template <typename... Arguments> class ScriptMessageRouter {
public:
    using Callback = std::function<void(Arguments...)>;

    // Replaces any callback registered under the same tab.
    void setCallback(const UUID& tabID, Callback callback)
    {
        callbacks_[tabID] = std::move(callback);
    }
    void removeCallback(const UUID& tabID) { callbacks_.erase(tabID); }
    bool hasCallback(const UUID& tabID) const { return callbacks_.contains(tabID); }
    std::size_t callbackCount() const { return callbacks_.size(); }

protected:
    template <typename... Values> bool deliver(const UUID& tabID, Values&&... values) const
    {
        auto found = callbacks_.find(tabID);
        if (found == callbacks_.end() || !found->second) {
            return false;
        }
        Callback callback = found->second;
        callback(std::forward<Values>(values)...);
        return true;
    }

private:
    std::unordered_map<UUID, Callback> callbacks_;
};

// Each `receive` returns whether a callback got the message (tests read it; the web
// engine ignores it).
class WebKitFocusMessageRouter
    : public ScriptMessageRouter<bool, std::optional<WebEditableFocusDescriptor>> {
public:
    bool receive(const Json& body) const;
};

// The origin of the frame that posted `body` when that frame is in the page the tab has
// committed: its "pageOrigin" (the origin of the page it is in, as the engine tells the
// frame) is the origin of `committed`, and its own "origin" is a web site's ("null" for
// a sandboxed frame is not one under which anything could be saved or filled). Nothing
// otherwise.
std::optional<std::string> frameOriginInCommittedPage(const Json& body,
                                                      const std::optional<URL>& committed);

class WebKitPasswordMessageRouter : public ScriptMessageRouter<PasswordFormMessage> {
public:
    // The address the tab's web view has committed, or nothing when it has none.
    using CommittedURL = std::function<std::optional<URL>(const UUID& tabID)>;

    // A message reaches its tab only when the origin it reports is the origin of the
    // page the tab has committed: a page cannot claim another site's credentials, and a
    // late message from the previous page of the tab is not taken for the new one's.
    bool receive(const Json& body, const CommittedURL& committedURL) const;
    // A message from a frame of another origin than its page, which the web engine
    // attributed to its tab itself (the frame cannot know its tab): it carries the
    // frame's own origin, under which its login is offered and filled, and as
    // "pageOrigin" the origin of the page that frame is in, which must be the origin of
    // the page the tab has committed.
    //
    // Such a frame cannot see whether its page draws it (a page may hide a frame of
    // another site, or lay it clear over its own button), so its login form counts only
    // once the page's top frame has vouched for it: each message carries a "vouch" token
    // the frame also posted to the top frame, and it is delivered when a vouch with that
    // token, for that frame's origin and saying the frame is drawn comes in
    // (`receiveVouch`), whichever of the two arrives first. A presence report's form box,
    // in the frame's own coordinates, is moved by the frame's place in the page. Whether
    // the message was delivered now.
    bool receiveFromFrame(const Json& body, const CommittedURL& committedURL);
    // The top frame's word about a frame of another origin that posted a token to it:
    // "token", "frameOrigin" (the origin the engine gave that frame's post, which no
    // script sets), "pageOrigin" (the top frame's own), "drawn" and "frameRect" (where
    // the frame's content starts in the page's viewport). A vouch saying the frame is not
    // drawn lets the message with its token go. Whether a held message was delivered.
    bool receiveVouch(const Json& body, const CommittedURL& committedURL);
    // The tab's page changed (or the tab went): the held messages and vouches were the
    // previous page's frames'.
    void forgetFrames(const UUID& tabID);
    // How many frame messages of the tab wait for their vouch (tests read it).
    std::size_t heldFrameMessageCount(const UUID& tabID) const;

    // A frame of another origin as its reports name it: the key its document gave itself
    // ("frame") and its origin.
    struct FrameOfReport {
        std::string key;
        std::string origin;
        bool operator==(const FrameOfReport&) const = default;
    };
    // The frame whose login form the tab reported last, when a frame of another origin
    // did (a report of the page's own since takes its place): the one frame a fill of
    // that origin may go to.
    std::optional<FrameOfReport> reportedFrame(const UUID& tabID) const;

private:
    struct FrameVouch {
        std::string token;
        std::string frameOrigin;
        bool drawn = false;
        double frameX = 0;
        double frameY = 0;
    };
    struct HeldFrameMessage {
        std::string token;
        std::string frameKey;
        PasswordFormMessage message;
    };
    struct FrameState {
        std::vector<FrameVouch> vouches;
        std::vector<HeldFrameMessage> held;
    };
    bool deliverVouched(const FrameVouch& vouch, const std::string& frameKey,
                        PasswordFormMessage message);

    std::unordered_map<UUID, FrameState> frames_;
    // Written by the delivery of a report, which `receive` does as a const operation.
    mutable std::unordered_map<UUID, FrameOfReport> reportedFrames_;
};

class WebKitContextMenuMessageRouter : public ScriptMessageRouter<std::optional<URL>> {
public:
    bool receive(const Json& body) const;
};

class WebKitFullscreenMessageRouter : public ScriptMessageRouter<FullscreenMessage> {
public:
    bool receive(const Json& body) const;
};

class WebKitDiagnosticsMessageRouter : public ScriptMessageRouter<BrowserAgentDiagnosticEvent> {
public:
    bool receive(const Json& body, Date arrivedAt = Date::now()) const;
};

} // namespace tavrin
