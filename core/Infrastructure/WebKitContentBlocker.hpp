#pragma once

// Blocks ads and trackers with one compiled WebKit content filter, "tavrin-default-adblock".
// The built-in rule list gets the user's exempt domains written into it as "unless-domain"
// conditions before it is compiled.

#include "Support/GObjectPtr.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _WebKitUserContentFilterStore WebKitUserContentFilterStore;
typedef struct _WebKitUserContentFilter WebKitUserContentFilter;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace tavrin {

// A compiled filter is a boxed type with its own reference count, not a GObject.
struct ContentFilterReferences {
    static void ref(WebKitUserContentFilter* filter);
    static void unref(WebKitUserContentFilter* filter);
};
using ContentFilterPtr = GObjectPtr<WebKitUserContentFilter, ContentFilterReferences>;

class WebKitContentBlocker {
public:
    class BlockerError {
    public:
        static BlockerError compileFailed(std::string reason)
        {
            return BlockerError(std::move(reason));
        }
        const std::string& reason() const { return reason_; }
        std::string description() const { return reason_; }
        friend bool operator==(const BlockerError&, const BlockerError&) = default;

    private:
        explicit BlockerError(std::string reason) : reason_(std::move(reason)) {}
        std::string reason_;
    };

    static constexpr std::string_view ruleListIdentifier = "tavrin-default-adblock";

    static std::string_view defaultRuleListJSON();
    // The number of rules in the built-in list; 0 when it does not parse as an array of objects.
    static int defaultRuleCount();
    // Always exempt, so sign-in, real-time media and assistant services keep working.
    static const std::vector<std::string>& defaultExemptDomains();

    // Each entry trimmed, lower-cased, stripped of outer dots and converted to its ASCII
    // (punycode) form; an entry that is then empty or holds anything but a-z 0-9 - . is
    // dropped, so one bad exemption cannot break the compile. Each domain d gives d and
    // "*d"; the result is de-duplicated and sorted.
    static std::vector<std::string> normalizedRuleDomains(const std::vector<std::string>& domains);
    // The built-in list with the exemptions as "unless-domain" on every trigger that has
    // no "if-domain"; pretty-printed with sorted keys. Throws JSONDecodingError when the
    // built-in list does not parse.
    static std::string ruleListJSON(const std::vector<std::string>& exemptDomains);

    using CompileCompletion = std::function<void(ContentFilterPtr, std::optional<BlockerError>)>;
    // Nothing when the install went in (or was overtaken by a newer one), else the error.
    using InstallCompletion = std::function<void(std::optional<BlockerError>)>;

    // Keeps the given store, or a process-wide store in the cache folder when none is given.
    explicit WebKitContentBlocker(WebKitUserContentFilterStore* store = nullptr);

    // Compiles on the main context; the completion runs there later with the filter or
    // `compileFailed` (WebKit's message, or "Unknown content blocker error").
    void compile(const std::string& identifier, const std::string& encodedRules,
                 CompileCompletion completion) const;

    // Builds the list, compiles it and only then replaces every filter of the manager
    // with it. A failed compile leaves the manager's filters as they were. Installs are
    // ordered per manager: one that finishes after a newer install started, or after
    // blocking was switched off, is dropped.
    void installDefaultRules(WebKitUserContentManager* manager,
                             const std::vector<std::string>& exemptDomains,
                             InstallCompletion completion) const;
    void installDefaultRules(WebKitUserContentManager* manager, InstallCompletion completion) const;

    // Switches blocking off for every tab of the manager (and its followers): removes all filters and makes
    // any install still compiling stale.
    static void removeAllRules(WebKitUserContentManager* manager);

    // From now on `follower` holds what `leader` holds: the filter the leader holds now
    // (at once, before the follower's view makes any request), and every filter installed
    // into or removed from the leader later. The follower is not kept alive by this.
    static void follow(WebKitUserContentManager* leader, WebKitUserContentManager* follower);

    WebKitUserContentFilterStore* store() const { return store_.get(); }

private:
    GObjectPtr<WebKitUserContentFilterStore> store_;
};

} // namespace tavrin
