/*
 * Turns the JSON bodies posted by page scripts into typed messages and hands each one to the
 * callback registered for the tab it names. The flow is the same throughout: small readers pick
 * typed members out of the body, a `parse` function builds a message or gives nothing, and a
 * router's `receive` passes the result to `deliver`. Password messages pass further checks,
 * because the origin they report must match the page the tab has committed. Those from a frame of
 * another origin also wait, per tab, until a message and a vouch with the same token and frame
 * origin have both come in, in either order. That waiting state and the record of the last
 * reported frame outlive a single call, so `forgetFrames` has to run when the tab's page changes.
 */
#include "Application/WebScriptMessages.hpp"

#include "Support/Text.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace tavrin {

namespace {

// The pointer leads into `body` and is good only as long as that value lives unchanged. A body
// that is not an object has no members to find, so it gives null as a missing key does.
const Json* member(const Json& body, const char* key)
{
    auto found = body.find(key);
    return found == body.end() ? nullptr : &*found;
}

// A value of another type counts as missing and is not converted: the number 5 does not become
// "5".
std::optional<std::string> stringMember(const Json& body, const char* key)
{
    const Json* value = member(body, key);
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

// The type is strict here too: 1 or "true" counts as missing, not as true.
std::optional<bool> boolMember(const Json& body, const char* key)
{
    const Json* value = member(body, key);
    if (!value || !value->is_boolean()) {
        return std::nullopt;
    }
    return value->get<bool>();
}

// Any JSON number as a floating-point value; Booleans are not numbers here.
std::optional<double> number(const Json* value)
{
    if (!value || !value->is_number()) {
        return std::nullopt;
    }
    return value->get<double>();
}

// A whole number; a fraction is cut off. Nothing for what no 64-bit integer holds.
std::optional<std::int64_t> integer(const Json* value)
{
    if (!value || !value->is_number()) {
        return std::nullopt;
    }
    // Unsigned comes first because the JSON library also answers yes to `is_number_integer` for
    // unsigned values. Read directly as signed, 9223372036854775808 would wrap to a negative
    // number; here it gives nothing.
    if (value->is_number_unsigned()) {
        const auto unsignedValue = value->get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(unsignedValue);
    }
    if (value->is_number_integer()) {
        return value->get<std::int64_t>();
    }
    // Truncation goes toward zero, so 12.9 gives 12 and -12.9 gives -12. The range has to be
    // checked before the cast, since casting a double that does not fit is undefined; -2^63 itself
    // still fits.
    const double truncated = std::trunc(value->get<double>());
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!std::isfinite(truncated) || truncated >= 9223372036854775808.0 ||
        truncated < -9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(truncated);
}

// A number that a double holds without losing digits (integers beyond 2^53 may not).
std::optional<double> exactDouble(const Json* value)
{
    if (!value || !value->is_number()) {
        return std::nullopt;
    }
    // The test is a round trip: convert to double, convert back, compare. 9007199254740993 (2^53 +
    // 1) becomes 9007199254740992 and is refused, while a number that is floating-point already is
    // returned as it is.
    const double converted = value->get<double>();
    if (value->is_number_unsigned()) {
        const auto original = value->get<std::uint64_t>();
        // The bound stands before the cast back because the largest 64-bit values round up to
        // 2^64, which no longer fits the integer type.
        if (converted >= 18446744073709551616.0 ||
            static_cast<std::uint64_t>(converted) != original) {
            return std::nullopt;
        }
    } else if (value->is_number_integer()) {
        const auto original = value->get<std::int64_t>();
        // Same order as above with 2^63 as the bound; the lower end needs no test, as -2^63 is
        // exact in a double.
        if (converted >= 9223372036854775808.0 ||
            static_cast<std::int64_t>(converted) != original) {
            return std::nullopt;
        }
    }
    return converted;
}

// The text form of any value, as a diagnostic field shows it: numbers in decimal, a
// Boolean as 1 or 0; nothing for a missing or null value, or one that is blank.
std::optional<std::string> diagnosticText(const Json* value, std::size_t limit)
{
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    std::string text;
    if (value->is_string()) {
        text = value->get<std::string>();
    } else if (value->is_boolean()) {
        text = value->get<bool>() ? "1" : "0";
    } else {
        // Numbers, arrays and objects are written as compact JSON. Invalid UTF-8 inside them is
        // replaced, where the default handling would throw.
        text = value->dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    text = text::trimmed(text);
    // Text that reads exactly "<null>" after trimming counts as no value, like a JSON null.
    if (text.empty() || text == "<null>") {
        return std::nullopt;
    }
    // The cut comes after trimming, so white space at the front uses up none of the limit.
    return text::graphemePrefix(text, limit);
}

// Reads where the password field lies, as all or nothing: one missing or unusable coordinate means
// no anchor. The presence message it belongs to is still accepted without one.
std::optional<PasswordFieldAnchor> parseAnchor(const Json& body)
{
    const Json* rect = member(body, "passwordRect");
    if (!rect || !rect->is_object()) {
        return std::nullopt;
    }
    const auto x = number(member(*rect, "x"));
    const auto y = number(member(*rect, "y"));
    const auto width = number(member(*rect, "width"));
    const auto height = number(member(*rect, "height"));
    if (!x || !y || !width || !height) {
        return std::nullopt;
    }
    // A box needs a positive width and height, but x and y may be negative, as for a field
    // scrolled partly out of view.
    if (!std::isfinite(*x) || !std::isfinite(*y) || !std::isfinite(*width) ||
        !std::isfinite(*height) || *width <= 0 || *height <= 0) {
        return std::nullopt;
    }
    PasswordFieldAnchor anchor;
    anchor.viewportRect = {*x, *y, *width, *height};
    // The two hints are optional; when they are missing or blank the anchor is still returned.
    anchor.usernameHint = PasswordFormMessage::sanitizedMetadata(member(body, "usernameHint"), 80);
    anchor.formSignature =
        PasswordFormMessage::sanitizedMetadata(member(body, "formSignature"), 240);
    return anchor;
}

int defaultPort(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws") {
        return 80;
    }
    if (scheme == "https" || scheme == "wss") {
        return 443;
    }
    if (scheme == "ftp") {
        return 21;
    }
    // No port number equals -1, so for other schemes an explicit port always stays in the origin.
    return -1;
}

} // namespace

std::optional<UUID> scriptMessageTabID(const Json& body)
{
    if (!body.is_object()) {
        return std::nullopt;
    }
    const auto text = stringMember(body, "tabID");
    if (!text) {
        return std::nullopt;
    }
    return UUID::parse(*text);
}

std::optional<std::string> webOrigin(const URL& url)
{
    const auto host = url.host();
    if (!host || host->empty()) {
        return std::nullopt;
    }
    const std::string scheme = url.scheme();
    const std::string lowerHost = text::lowercased(*host);
    std::string origin = scheme + "://";
    origin += lowerHost.find(':') != std::string::npos ? "[" + lowerHost + "]" : lowerHost;
    // With https, port 443 is dropped and 8443 is kept, so an address that spells out the default
    // port has the same origin as one that does not.
    if (const auto port = url.port(); port && *port != defaultPort(scheme)) {
        origin += ":" + std::to_string(*port);
    }
    return origin;
}

bool isSameWebOrigin(std::string_view reportedOrigin, const URL& committedURL)
{
    const auto reported = URL::parse(text::trimmed(reportedOrigin));
    if (!reported || reported->query() || reported->fragment() || reported->user() ||
        !(reported->path().empty() || reported->path() == "/")) {
        return false;
    }
    // Both sides go through `webOrigin`, so differences in host case or a spelled-out default port
    // do not matter. Two addresses without an origin do not match each other, since both results
    // must exist.
    const auto reportedWebOrigin = webOrigin(*reported);
    const auto committedWebOrigin = webOrigin(committedURL);
    return reportedWebOrigin && committedWebOrigin && *reportedWebOrigin == *committedWebOrigin;
}

std::optional<FocusMessage> FocusMessage::parse(const Json& body)
{
    const auto tabID = scriptMessageTabID(body);
    if (!tabID) {
        return std::nullopt;
    }
    // The flag is required; a body without it is dropped rather than read as focus off.
    const auto hasEditableFocus = boolMember(body, "hasEditableFocus");
    if (!hasEditableFocus) {
        return std::nullopt;
    }
    FocusMessage message{*tabID, *hasEditableFocus, std::nullopt};
    // Descriptor members in a body that reports focus off are ignored, which keeps the rule that
    // such a message has no descriptor.
    if (*hasEditableFocus) {
        message.descriptor = WebEditableFocusDescriptor::fromMessageBody(body);
    }
    return message;
}

std::optional<std::string> PasswordFormMessage::sanitizedMetadata(const Json* value,
                                                                  std::size_t limit)
{
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    const std::string collapsed = text::collapsingWhiteSpace(value->get<std::string>());
    if (collapsed.empty()) {
        return std::nullopt;
    }
    // The limit applies to the collapsed text, so runs of white space do not push out real
    // characters.
    return text::graphemePrefix(collapsed, limit);
}

// Origin, tab and type are required for every kind of message. The origin is only checked for
// being non-blank here; comparing it with the committed page is left to the router.
std::optional<PasswordFormMessage> PasswordFormMessage::parse(const Json& body)
{
    if (!body.is_object()) {
        return std::nullopt;
    }
    const auto type = stringMember(body, "type");
    const auto reportedOrigin = stringMember(body, "origin");
    if (!type || !reportedOrigin) {
        return std::nullopt;
    }
    std::string origin = text::trimmed(*reportedOrigin);
    if (origin.empty()) {
        return std::nullopt;
    }
    const auto tabID = scriptMessageTabID(body);
    if (!tabID) {
        return std::nullopt;
    }
    if (*type == "presence") {
        return presence({std::move(origin), *tabID, parseAnchor(body)});
    }
    if (*type == "submit") {
        // A submission without a password is dropped. The password is kept exactly as typed, since
        // spaces may belong to it, while the user name is trimmed and may be empty.
        auto password = stringMember(body, "password");
        if (!password || password->empty()) {
            return std::nullopt;
        }
        std::string username = text::trimmed(stringMember(body, "username").value_or(""));
        return submit({std::move(origin), std::move(username), std::move(*password), *tabID,
                       sanitizedMetadata(member(body, "formSignature"), 240)});
    }
    // The person typing into the user-name or password field of a login form: a sign-in
    // of that form begun by the person, which carries no password to save.
    if (*type == "typing") {
        // The empty password is what tells this apart from a "submit" message, which is refused
        // above when its password is empty.
        return submit({std::move(origin), "", "", *tabID,
                       sanitizedMetadata(member(body, "formSignature"), 240)});
    }
    return std::nullopt;
}

// The lambda names its reference return type because it would otherwise return a copy, and the
// result would refer to a temporary. The reference is good as long as the message is.
const UUID& PasswordFormMessage::tabID() const
{
    return std::visit([](const auto& message) -> const UUID& { return message.tabID; }, value);
}

const std::string& PasswordFormMessage::origin() const
{
    return std::visit([](const auto& message) -> const std::string& { return message.origin; },
                      value);
}

std::optional<ContextMenuMessage> ContextMenuMessage::parse(const Json& body)
{
    const auto tabID = scriptMessageTabID(body);
    if (!tabID) {
        return std::nullopt;
    }
    ContextMenuMessage message{*tabID, std::nullopt};
    // The link is optional: without one, or with text that does not parse, the message still goes
    // out with no link.
    if (const auto link = stringMember(body, "link")) {
        message.linkURL = URL::parse(*link);
    }
    return message;
}

// Accepts a phase, a flag or both, and fills in whichever is missing from the other. A phase text
// that is not one of the known names counts as missing.
std::optional<FullscreenMessage> FullscreenMessage::parse(const Json& body)
{
    const auto tabID = scriptMessageTabID(body);
    if (!tabID) {
        return std::nullopt;
    }
    std::optional<FullscreenMessagePhase> phase;
    if (const auto phaseText = stringMember(body, "phase")) {
        phase = fullscreenMessagePhaseFromRawValue(*phaseText);
    }
    const auto flag = boolMember(body, "isActive");
    // With the flag alone, the change is taken as complete: true gives `didEnter` and false gives
    // `didExit`. With neither, nothing is known and the body is dropped.
    if (!phase) {
        if (!flag) {
            return std::nullopt;
        }
        return FullscreenMessage{*tabID, *flag,
                                 *flag ? FullscreenMessagePhase::didEnter
                                       : FullscreenMessagePhase::didExit};
    }
    // An explicit flag wins over the phase. Without it, each phase but `didExit` counts as active,
    // so `willExit` still gives true because the page has not left full screen yet.
    const bool isActive = flag.value_or(*phase != FullscreenMessagePhase::didExit);
    return FullscreenMessage{*tabID, isActive, *phase};
}

std::optional<DiagnosticMessage> DiagnosticMessage::parse(const Json& body, Date arrivedAt)
{
    const auto tabID = scriptMessageTabID(body);
    if (!tabID) {
        return std::nullopt;
    }
    BrowserAgentDiagnosticEvent event;
    event.timestamp = arrivedAt;
    // The page's time is in milliseconds, so 1500 becomes 1.5 seconds. A missing time, or an
    // integer a double cannot hold exactly, leaves the arrival time in place.
    if (const auto milliseconds = exactDouble(member(body, "timestamp"))) {
        event.timestamp = Date::fromSecondsSince1970(*milliseconds / 1000.0);
    }
    event.kind = stringMember(body, "kind").value_or("javascript");
    event.level = stringMember(body, "level").value_or("error");
    // The message may be any JSON value and is turned into text, and a blank one gets a fixed text
    // so that the event is still reported. Kind and level, by contrast, fall back to their
    // defaults unless they are strings.
    event.message = diagnosticText(member(body, "message"), 800).value_or("JavaScript diagnostic");
    event.source = diagnosticText(member(body, "source"), 300);
    event.line = integer(member(body, "line"));
    event.column = integer(member(body, "column"));
    event.url = diagnosticText(member(body, "url"), 1000);
    return DiagnosticMessage{*tabID, std::move(event)};
}

bool WebKitFocusMessageRouter::receive(const Json& body) const
{
    auto message = FocusMessage::parse(body);
    if (!message) {
        return false;
    }
    return deliver(message->tabID, message->hasEditableFocus, std::move(message->descriptor));
}

bool WebKitPasswordMessageRouter::receive(const Json& body, const CommittedURL& committedURL) const
{
    auto message = PasswordFormMessage::parse(body);
    // The callback is checked before `committedURL` is called, so an unregistered tab costs no
    // lookup.
    if (!message || !hasCallback(message->tabID())) {
        return false;
    }
    // An empty lookup function is treated like a tab with no committed page: the message is
    // dropped.
    const auto committed = committedURL ? committedURL(message->tabID()) : std::nullopt;
    if (!committed || !isSameWebOrigin(message->origin(), *committed)) {
        return false;
    }
    // The record is cleared before delivery, so a callback that asks `reportedFrame` already sees
    // that the page's own form is the latest. A submission leaves the record alone.
    if (message->presenceValue()) {
        reportedFrames_.erase(message->tabID());
    }
    return deliver(message->tabID(), *message);
}

namespace {

// Whether the message's "pageOrigin" is the origin of the page the tab has committed.
bool speaksForCommittedPage(const Json& body, const std::optional<URL>& committed)
{
    const auto pageOrigin = body.is_object() ? stringMember(body, "pageOrigin") : std::nullopt;
    return committed && pageOrigin && isSameWebOrigin(*pageOrigin, *committed);
}

// The message's `key` as a web site's origin, trimmed; nothing for "null" (a sandboxed
// frame) or anything else that names no site.
std::optional<std::string> webOriginMember(const Json& body, const char* key)
{
    const auto reported = stringMember(body, key);
    if (!reported) {
        return std::nullopt;
    }
    std::string origin = text::trimmed(*reported);
    const auto url = URL::parse(origin);
    // Comparing the text with its own parsed form checks its shape: it must have a host and no
    // path, query, fragment or user. The text returned is trimmed but not normalised, and the
    // frame matching below compares it as it stands.
    if (!url || !isSameWebOrigin(origin, *url)) {
        return std::nullopt;
    }
    return origin;
}

} // namespace

std::optional<std::string> frameOriginInCommittedPage(const Json& body,
                                                      const std::optional<URL>& committed)
{
    if (!speaksForCommittedPage(body, committed)) {
        return std::nullopt;
    }
    return webOriginMember(body, "origin");
}

namespace {

// Few frames of one page sign in at once: the oldest held message or vouch gives way.
constexpr std::size_t heldFrameMessageLimit = 16;
constexpr std::size_t frameVouchLimit = 32;
// Counted in bytes, and applied to frame keys as well as tokens.
constexpr std::size_t frameTokenLimit = 64;

// New values are added at the back, so the oldest are at the front: 17 values with a limit of 16
// lose the first one. The erase invalidates iterators into the vector.
template <typename Value> void keepAtMost(std::vector<Value>& values, std::size_t limit)
{
    if (values.size() > limit) {
        const auto extra = static_cast<std::ptrdiff_t>(values.size() - limit);
        values.erase(values.begin(), values.begin() + extra);
    }
}

} // namespace

// The common end of both arrival orders. The caller has already taken the vouch or the held
// message out of the tab's state, so a refusal here drops the message for good.
bool WebKitPasswordMessageRouter::deliverVouched(const FrameVouch& vouch,
                                                 const std::string& frameKey,
                                                 PasswordFormMessage message)
{
    if (!vouch.drawn) {
        return false;
    }
    if (auto* presence = std::get_if<PasswordFormPresence>(&message.value)) {
        // Moves the box from frame to page coordinates: a field at (10, 20) in a frame whose
        // content starts at (100, 300) ends up at (110, 320). Width and height stay as they are.
        if (presence->anchor) {
            presence->anchor->viewportRect.x += vouch.frameX;
            presence->anchor->viewportRect.y += vouch.frameY;
        }
        // Recorded before delivery, so the callback can already ask `reportedFrame`.
        reportedFrames_[message.tabID()] = FrameOfReport{frameKey, vouch.frameOrigin};
    }
    return deliver(message.tabID(), message);
}

bool WebKitPasswordMessageRouter::receiveFromFrame(const Json& body,
                                                   const CommittedURL& committedURL)
{
    auto message = PasswordFormMessage::parse(body);
    if (!message || !hasCallback(message->tabID())) {
        return false;
    }
    const auto committed = committedURL ? committedURL(message->tabID()) : std::nullopt;
    // A result here also means that `committed` holds an address, which the dereference further
    // down relies on.
    const auto frameOrigin = frameOriginInCommittedPage(body, committed);
    const auto token = stringMember(body, "vouch");
    const auto frameKey = stringMember(body, "frame");
    if (!frameOrigin || !token || token->empty() || token->size() > frameTokenLimit ||
        !frameKey || frameKey->empty() || frameKey->size() > frameTokenLimit) {
        return false;
    }
    // The person is told whose login it is: the frame's site, in a frame of the page's.
    const auto pageOrigin = webOrigin(*committed);
    // The page's origin is filled in before the message may be held, so a message released later
    // carries it too.
    if (auto* presence = std::get_if<PasswordFormPresence>(&message->value)) {
        presence->pageOrigin = pageOrigin;
    } else if (auto* submission = std::get_if<PasswordFormSubmission>(&message->value)) {
        submission->pageOrigin = pageOrigin;
    }
    // The subscript creates the tab's state on first use, so it stands after the checks and a
    // refused body leaves no entry behind.
    FrameState& state = frames_[message->tabID()];
    // The token alone is not enough: a vouch naming another origin does not release this message.
    auto vouch = std::find_if(state.vouches.begin(), state.vouches.end(), [&](const FrameVouch& v) {
        return v.token == *token && v.frameOrigin == *frameOrigin;
    });
    if (vouch == state.vouches.end()) {
        // No vouch yet, so the message waits for `receiveVouch`. The false result means not
        // delivered now, not refused.
        state.held.push_back({*token, *frameKey, std::move(*message)});
        keepAtMost(state.held, heldFrameMessageLimit);
        return false;
    }
    // Each token vouches for one message.
    const FrameVouch found = *vouch;
    // The vouch is copied first because the erase ends its life in the vector. Nothing touches
    // `state` after this, so the callback may call `forgetFrames` and remove it.
    state.vouches.erase(vouch);
    return deliverVouched(found, *frameKey, std::move(*message));
}

bool WebKitPasswordMessageRouter::receiveVouch(const Json& body, const CommittedURL& committedURL)
{
    const auto tabID = scriptMessageTabID(body);
    if (!tabID || !hasCallback(*tabID)) {
        return false;
    }
    const auto committed = committedURL ? committedURL(*tabID) : std::nullopt;
    const auto token = stringMember(body, "token");
    const auto drawn = boolMember(body, "drawn");
    const auto frameOrigin = webOriginMember(body, "frameOrigin");
    if (!speaksForCommittedPage(body, committed) || !token || token->empty() ||
        token->size() > frameTokenLimit || !drawn || !frameOrigin) {
        return false;
    }
    FrameVouch vouch{*token, *frameOrigin, *drawn, 0, 0};
    // A place is needed only for a drawn frame. A vouch with `drawn` false is kept even without a
    // box, so that a message arriving after it is dropped at once instead of waiting.
    if (*drawn) {
        const Json* rect = member(body, "frameRect");
        const auto x = rect && rect->is_object() ? number(member(*rect, "x")) : std::nullopt;
        const auto y = rect && rect->is_object() ? number(member(*rect, "y")) : std::nullopt;
        if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) {
            return false;
        }
        vouch.frameX = *x;
        vouch.frameY = *y;
    }
    FrameState& state = frames_[*tabID];
    // The mirror of the search in `receiveFromFrame`: the held message's own origin must equal the
    // origin in the vouch, as well as the token.
    auto held = std::find_if(state.held.begin(), state.held.end(), [&](const HeldFrameMessage& h) {
        return h.token == vouch.token && h.message.origin() == vouch.frameOrigin;
    });
    if (held == state.held.end()) {
        // The first word on a token stands.
        const bool known = std::any_of(state.vouches.begin(), state.vouches.end(),
                                       [&](const FrameVouch& v) {
                                           return v.token == vouch.token &&
                                                  v.frameOrigin == vouch.frameOrigin;
                                       });
        // A repeated vouch is ignored while the first one waits, so a frame first reported as not
        // drawn cannot be turned into a drawn one under the same token.
        if (!known) {
            state.vouches.push_back(std::move(vouch));
            keepAtMost(state.vouches, frameVouchLimit);
        }
        return false;
    }
    // Message and key are taken out before the erase destroys the held entry. `vouch` is still
    // whole here, because it is moved from only in the branch above, which returns.
    PasswordFormMessage message = std::move(held->message);
    const std::string frameKey = held->frameKey;
    state.held.erase(held);
    return deliverVouched(vouch, frameKey, std::move(message));
}

// Clears both maps, so that a vouch from the new page cannot release a message of the old one. The
// tab's callback stays registered; `removeCallback`, in turn, leaves these maps alone.
void WebKitPasswordMessageRouter::forgetFrames(const UUID& tabID)
{
    frames_.erase(tabID);
    reportedFrames_.erase(tabID);
}

// Returns a copy, so the caller's value does not change with later reports.
std::optional<WebKitPasswordMessageRouter::FrameOfReport>
WebKitPasswordMessageRouter::reportedFrame(const UUID& tabID) const
{
    auto found = reportedFrames_.find(tabID);
    if (found == reportedFrames_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::size_t WebKitPasswordMessageRouter::heldFrameMessageCount(const UUID& tabID) const
{
    // Uses `find` so that asking about an unknown tab adds no entry; such a tab counts as 0.
    auto found = frames_.find(tabID);
    return found == frames_.end() ? 0 : found->second.held.size();
}

// A context menu opened away from a link is delivered too, with an empty address, so the callback
// has to handle that case.
bool WebKitContextMenuMessageRouter::receive(const Json& body) const
{
    auto message = ContextMenuMessage::parse(body);
    if (!message) {
        return false;
    }
    return deliver(message->tabID, std::move(message->linkURL));
}

bool WebKitFullscreenMessageRouter::receive(const Json& body) const
{
    auto message = FullscreenMessage::parse(body);
    if (!message) {
        return false;
    }
    // The whole message is passed on, so the callback gets the phase as well as the flag.
    return deliver(message->tabID, *message);
}

bool WebKitDiagnosticsMessageRouter::receive(const Json& body, Date arrivedAt) const
{
    // `arrivedAt` is handed to the parser, which keeps it only when the body has no usable time.
    auto message = DiagnosticMessage::parse(body, arrivedAt);
    if (!message) {
        return false;
    }
    return deliver(message->tabID, std::move(message->event));
}

} // namespace tavrin
