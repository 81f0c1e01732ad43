/*
 * Writes exempt domains into the built-in blocking rules, compiles them, and puts the resulting
 * filter on a content manager and on the managers that follow it. An install runs from
 * ruleListJSON through an asynchronous compile to setFilterEverywhere, which is reached only once
 * compileFinished reports a filter. The state lives on the manager as GObject data, not in the
 * blocker: a generation counter that tells an outdated compile from the current one, and the held
 * filter with its followers. Two blockers working on one manager therefore still see each other's
 * installs and removals.
 */
#include "Infrastructure/WebKitContentBlocker.hpp"

#include "EmbeddedResources.hpp"
#include "Support/AppPaths.hpp"
#include "Support/JSON.hpp"
#include "Support/StartTrace.hpp"
#include "Support/Text.hpp"

#include <webkit/webkit.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <vector>

namespace tavrin {

namespace {

constexpr const char* generationKey = "tavrin-content-blocker-generation";

// A manager that was never counted has no data under the key, which reads as 0; its first advance
// gives 1.
guint generation(WebKitUserContentManager* manager)
{
    return GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(manager), generationKey));
}

guint advanceGeneration(WebKitUserContentManager* manager)
{
    const guint next = generation(manager) + 1;
    g_object_set_data(G_OBJECT(manager), generationKey, GUINT_TO_POINTER(next));
    return next;
}

// What a manager's installs and removals also reach: the managers that follow it (each web
// view's own), and the filter it holds now, which a manager that starts following gets.
constexpr const char* followingKey = "tavrin-content-blocker-following";

struct Following {
    ContentFilterPtr filter;
    // Each GWeakRef has its own heap allocation because GObject records its address: one stored by
    // value would move when the vector grows.
    std::vector<GWeakRef*> followers;

    ~Following()
    {
        for (GWeakRef* follower : followers) {
            g_weak_ref_clear(follower);
            delete follower;
        }
    }
};

// Created on first use and owned by the leader, whose finalization deletes it, so the reference is
// good only while the leader lives.
Following& followingOf(WebKitUserContentManager* leader)
{
    auto* following = static_cast<Following*>(g_object_get_data(G_OBJECT(leader), followingKey));
    if (!following) {
        following = new Following;
        g_object_set_data_full(G_OBJECT(leader), followingKey, following,
                               +[](gpointer data) { delete static_cast<Following*>(data); });
    }
    return *following;
}

// Removes whatever filters the manager has before adding, so a newly compiled list replaces the
// old one instead of stacking on it.
void setFilter(WebKitUserContentManager* manager, WebKitUserContentFilter* filter)
{
    webkit_user_content_manager_remove_all_filters(manager);
    if (filter) {
        webkit_user_content_manager_add_filter(manager, filter);
    }
}

// The manager and every follower still alive hold `filter` alone (none when null).
void setFilterEverywhere(WebKitUserContentManager* leader, WebKitUserContentFilter* filter)
{
    setFilter(leader, filter);
    Following& following = followingOf(leader);
    following.filter = filter ? ContentFilterPtr::retain(filter) : ContentFilterPtr();
    std::erase_if(following.followers, [&](GWeakRef* follower) {
        // The weak reference yields a strong one or null, so a live manager cannot go away while
        // its filter is changed; the unref below gives it back. Entries of managers that are gone
        // are dropped in the same pass.
        gpointer manager = g_weak_ref_get(follower);
        if (!manager) {
            g_weak_ref_clear(follower);
            delete follower;
            return true;
        }
        setFilter(WEBKIT_USER_CONTENT_MANAGER(manager), filter);
        g_object_unref(manager);
        return false;
    });
}

// Expects lowercased ASCII. A port, a path or a wildcard typed by the user fails here:
// "example.com:8080" and "*.example.com" are both refused.
bool isRuleDomainText(std::string_view domain)
{
    return !domain.empty() && std::all_of(domain.begin(), domain.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
}

// Inner dots stay: "..a.b." has its first other character at 2 and its last at 4, giving "a.b".
// Text of dots alone becomes empty.
std::string stripDots(std::string text)
{
    const auto first = text.find_first_not_of('.');
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of('.');
    return text.substr(first, last - first + 1);
}

GObjectPtr<WebKitUserContentFilterStore> sharedStore()
{
    static GObjectPtr<WebKitUserContentFilterStore> store = [] {
        auto folder = AppPaths::cacheFolder() / "ContentFilters";
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            // A cache that cannot be written (a read-only home): the compiled rules live
            // in this user's temporary folder for the run and go when it ends, rather than
            // WebKit leaving its half-written file behind.
            if (const auto temporary = AppPaths::temporaryFolder()) {
                folder = *temporary / "ContentFilters";
                AppPaths::removeWhenTheRunEnds(folder);
            }
        }
        return GObjectPtr<WebKitUserContentFilterStore>::adopt(
            webkit_user_content_filter_store_new(folder.c_str()));
    }();
    return store;
}

struct CompileRequest {
    WebKitContentBlocker::CompileCompletion completion;
};

// Takes back the request that compile released to WebKit, so it is freed on either path. The
// completion gets a filter or an error, never both.
void compileFinished(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<CompileRequest> request(static_cast<CompileRequest*>(data));
    GError* error = nullptr;
    auto filter = ContentFilterPtr::adopt(webkit_user_content_filter_store_save_finish(
        WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error));
    if (filter) {
        request->completion(std::move(filter), std::nullopt);
        return;
    }
    std::string reason = error && error->message && error->message[0]
                             ? error->message
                             : "Unknown content blocker error";
    if (error) {
        g_error_free(error);
    }
    request->completion({}, WebKitContentBlocker::BlockerError::compileFailed(std::move(reason)));
}

} // namespace

// The filter is a reference-counted boxed type, not a GObject, so g_object_ref and g_object_unref
// cannot manage it.
void ContentFilterReferences::ref(WebKitUserContentFilter* filter)
{
    webkit_user_content_filter_ref(filter);
}

void ContentFilterReferences::unref(WebKitUserContentFilter* filter)
{
    webkit_user_content_filter_unref(filter);
}

std::string_view WebKitContentBlocker::defaultRuleListJSON()
{
    return resources::adblock_rules_json;
}

int WebKitContentBlocker::defaultRuleCount()
{
    const Json rules = Json::parse(defaultRuleListJSON(), nullptr, false);
    if (!rules.is_array() ||
        !std::all_of(rules.begin(), rules.end(), [](const Json& r) { return r.is_object(); })) {
        return 0;
    }
    return static_cast<int>(rules.size());
}

const std::vector<std::string>& WebKitContentBlocker::defaultExemptDomains()
{
    static const std::vector<std::string> domains{
        "accounts.google.com", // sign-in
        "www.gstatic.com",     // static content of the same provider
        "apis.google.com",     // its API host
        "stun.l.google.com",   // its STUN host for real-time media
        "chatgpt.com",         // an AI assistant's chat
        "openai.com",          // and its maker
        "livekit.cloud",       // a real-time media cloud
    };
    return domains;
}

// "Example.com." becomes "example.com" and "*example.com"; in WebKit's rule syntax the starred
// form covers subdomains as well. International names are turned into their ASCII form first.
// Entries that do not convert or hold other characters are skipped silently, and the set removes
// duplicates and fixes the order.
std::vector<std::string>
WebKitContentBlocker::normalizedRuleDomains(const std::vector<std::string>& domains)
{
    std::set<std::string> result;
    for (const auto& entry : domains) {
        const std::string cleaned = stripDots(text::lowercased(text::trimmed(entry)));
        if (cleaned.empty()) {
            continue;
        }
        gchar* ascii = g_hostname_to_ascii(cleaned.c_str());
        if (!ascii) {
            continue;
        }
        const std::string domain = stripDots(text::lowercased(ascii));
        g_free(ascii);
        if (!isRuleDomainText(domain)) {
            continue;
        }
        result.insert(domain);
        result.insert("*" + domain);
    }
    return {result.begin(), result.end()};
}

std::string WebKitContentBlocker::ruleListJSON(const std::vector<std::string>& exemptDomains)
{
    Json rules = json::parse(defaultRuleListJSON());
    if (!rules.is_array() ||
        !std::all_of(rules.begin(), rules.end(), [](const Json& r) { return r.is_object(); })) {
        return std::string(defaultRuleListJSON());
    }
    const auto domains = normalizedRuleDomains(exemptDomains);
    if (!domains.empty()) {
        for (auto& rule : rules) {
            auto trigger = rule.find("trigger");
            // WebKit refuses a trigger that has both if-domain and unless-domain, and one bad rule
            // fails the whole list, so rules already limited to certain domains keep their own
            // condition. An unless-domain already present is replaced.
            if (trigger == rule.end() || !trigger->is_object() || trigger->contains("if-domain")) {
                continue;
            }
            (*trigger)["unless-domain"] = domains;
        }
    }
    try {
        return rules.dump(2);
    } catch (const Json::type_error&) {
        // Text that is not valid UTF-8 cannot be written; the built-in list still can.
        return std::string(defaultRuleListJSON());
    }
}

WebKitContentBlocker::WebKitContentBlocker(WebKitUserContentFilterStore* store)
    : store_(store ? GObjectPtr<WebKitUserContentFilterStore>::retain(store) : sharedStore())
{
}

void WebKitContentBlocker::compile(const std::string& identifier, const std::string& encodedRules,
                                   CompileCompletion completion) const
{
    startTrace::mark("content rules: compile asked");
    // GBytes takes its own copy, so the caller's string may go as soon as this returns.
    GBytes* bytes = g_bytes_new(encodedRules.data(), encodedRules.size());
    webkit_user_content_filter_store_save(store_.get(), identifier.c_str(), bytes, nullptr,
                                          compileFinished,
                                          new CompileRequest{std::move(completion)});
    g_bytes_unref(bytes);
}

void WebKitContentBlocker::installDefaultRules(WebKitUserContentManager* manager,
                                               const std::vector<std::string>& exemptDomains,
                                               InstallCompletion completion) const
{
    // Advanced before compiling, so the latest request wins whichever compile ends first: if
    // install 1 finishes after install 2 has begun, it finds 2 on the manager and leaves the
    // filters alone.
    const guint installGeneration = advanceGeneration(manager);
    std::string rules;
    try {
        rules = ruleListJSON(exemptDomains);
    } catch (const JSONDecodingError& error) {
        // Here the completion runs before this method returns; after a compile it runs later.
        completion(BlockerError::compileFailed(error.description()));
        return;
    }
    // Keeps the manager alive until the compile ends, since the callback reads its generation and
    // may change its filters.
    auto heldManager = GObjectPtr<WebKitUserContentManager>::retain(manager);
    compile(std::string(ruleListIdentifier), rules,
            [heldManager, installGeneration, completion = std::move(completion)](
                ContentFilterPtr filter, std::optional<BlockerError> error) {
                if (generation(heldManager.get()) != installGeneration) {
                    // A newer install, or switching blocking off, came after this one.
                    completion(std::nullopt);
                    return;
                }
                // A failed compile leaves the filter of an earlier install in force.
                if (error) {
                    completion(std::move(error));
                    return;
                }
                setFilterEverywhere(heldManager.get(), filter.get());
                startTrace::mark("content rules: installed");
                completion(std::nullopt);
            });
}

void WebKitContentBlocker::installDefaultRules(WebKitUserContentManager* manager,
                                               InstallCompletion completion) const
{
    installDefaultRules(manager, defaultExemptDomains(), std::move(completion));
}

void WebKitContentBlocker::removeAllRules(WebKitUserContentManager* manager)
{
    // Without this, a compile still under way would put its filter back after the removal.
    advanceGeneration(manager);
    setFilterEverywhere(manager, nullptr);
}

void WebKitContentBlocker::follow(WebKitUserContentManager* leader,
                                  WebKitUserContentManager* follower)
{
    Following& following = followingOf(leader);
    auto* reference = new GWeakRef;
    // Weak, so following does not prolong the follower's life.
    g_weak_ref_init(reference, follower);
    following.followers.push_back(reference);
    // Gives the follower the current filter at once; when the leader holds none, the follower's
    // own filters are cleared.
    setFilter(follower, following.filter.get());
}

} // namespace tavrin
