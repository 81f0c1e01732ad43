/*
 * Keeps passwords as items of the desktop's Secret Service through libsecret, found by a service
 * name and an account string built from the credential. Saving, revealing, comparing and reading
 * the keyring's state are chains of asynchronous calls: a heap object with the completion and the
 * working data passes from callback to callback, and the outcome goes out through deliver.
 * Revealing asks the device authenticator first and touches the keyring only after it answers
 * true. Deleting is the exception: it blocks until the keyring has answered and reports failure by
 * throwing a VaultError.
 */
#include "Infrastructure/KeychainPasswordVault.hpp"

#include "Application/PasswordStorageErrors.hpp"
#include "Support/MainQueue.hpp"
#include "Support/Text.hpp"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace tavrin {

namespace {

// Static because the returned pointer must outlive the asynchronous calls that are given it.
// SECRET_SCHEMA_NONE makes the schema's name part of the match, so items stored under another
// schema are not found even when their attributes are equal.
const SecretSchema* passwordSchema()
{
    static const SecretSchema schema = {
        KeychainPasswordVault::schemaName.data(),
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &schema;
}

struct HashTableRelease {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableRelease>;

// The table frees its keys and values with g_free, so even the literal keys must be duplicated.
Attributes attributesFor(const std::string& service, const std::string& account)
{
    Attributes attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(attributes.get(), g_strdup("service"), g_strdup(service.c_str()));
    g_hash_table_insert(attributes.get(), g_strdup("account"), g_strdup(account.c_str()));
    return attributes;
}

// Attribute values travel over D-Bus as strings: they must be UTF-8 without NUL, or
// libsecret would cut or refuse them and two credentials could meet in one item.
bool isAttributeText(std::string_view value)
{
    return text::isValidUTF8(value) && value.find('\0') == std::string_view::npos;
}

using Error = KeychainPasswordVault::VaultError;

// The error must not be null: callers whose call can fail without setting one check that first. A
// missing message becomes an empty detail.
Error keyringError(const GError* error)
{
    return Error::fromKeyring(g_quark_to_string(error->domain), error->code,
                              error->message ? error->message : "");
}

// Hands the completion to MainQueue instead of calling it in place, so an argument refused at once
// reaches the caller by the same route as an answer from the keyring.
template <typename T> void deliver(Completion<T> completion, Result<T> result)
{
    MainQueue::async([completion = std::move(completion), result = std::move(result)]() mutable {
        completion(std::move(result));
    });
}

// Takes back the completion that save allocated; the unique_ptr frees it on each of the three ways
// out.
void storeFinished(GObject*, GAsyncResult* asyncResult, gpointer data)
{
    std::unique_ptr<Completion<void>> completion(static_cast<Completion<void>*>(data));
    GError* error = nullptr;
    if (secret_password_store_finish(asyncResult, &error)) {
        deliver(std::move(*completion), Result<void>::success());
        return;
    }
    // A locked collection makes libsecret raise the keyring's unlock prompt; dismissed
    // (or not shown), the write fails as locked. The caller must not ask again at once.
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
        g_clear_error(&error);
        deliver(std::move(*completion), Result<void>::failure(PasswordKeyringLockedError()));
        return;
    }
    // The failure is built before the error is cleared, since it reads the error's domain, code
    // and message. A write that fails without an error gets status -1.
    Result<void> failure = Result<void>::failure(
        error ? keyringError(error)
              : Error::keychainStatus(-1, "the keyring did not store the item"));
    g_clear_error(&error);
    deliver(std::move(*completion), std::move(failure));
}

Error lockedKeyring()
{
    return Error::keychainStatus(SECRET_ERROR_IS_LOCKED, "The keyring is locked.");
}

struct ItemListRelease {
    void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListRelease>;

// One reveal on its way through the keyring: the items found under the account, tried in
// turn until one gives its secret. The keyring is asked without unlocking anything: a
// locked item must say "locked", not be taken for a missing one, and unlocking is the
// person's decision in their keyring tool.
struct Lookup {
    Completion<std::string> completion;
    // Owns the list and a reference to each item until the lookup ends.
    ItemList items;
    // The entry to try next, borrowed from items; null once the list is used up.
    GList* next = nullptr;
    // Decides what an exhausted list means: "locked" if some item was locked, "not found"
    // otherwise.
    bool sawLockedItem = false;
};

void loadNextSecret(std::unique_ptr<Lookup> lookup);

// Ends the lookup with this item's secret or moves on to the next item. Locked and vanished items
// are passed over; another error ends the lookup at once, even when items remain.
void secretLoaded(GObject* source, GAsyncResult* asyncResult, gpointer data)
{
    std::unique_ptr<Lookup> lookup(static_cast<Lookup*>(data));
    SecretItem* item = SECRET_ITEM(source);
    GError* error = nullptr;
    if (!secret_item_load_secret_finish(item, asyncResult, &error)) {
        if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED) ||
            g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT)) {
            // An item that vanished between the search and this load leaves the flag as it was, so
            // if it was the only one the answer is "not found".
            lookup->sawLockedItem |= error->code == SECRET_ERROR_IS_LOCKED;
            g_clear_error(&error);
            loadNextSecret(std::move(lookup));
            return;
        }
        Error failure = error ? keyringError(error) : Error::keychainStatus(-1);
        g_clear_error(&error);
        deliver(std::move(lookup->completion), Result<std::string>::failure(std::move(failure)));
        return;
    }
    // An item may load without error and still have no secret; it is passed over like a vanished
    // one.
    SecretValue* value = secret_item_get_secret(item);
    if (!value) {
        loadNextSecret(std::move(lookup));
        return;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // The length is passed along because a secret may contain NUL bytes, where a plain C string
    // would end.
    std::string password(bytes ? bytes : "", bytes ? length : 0);
    secret_value_unref(value);
    // Another program may have written the item, so the rule that save applies to passwords is
    // checked again on the way out.
    if (!text::isValidUTF8(password)) {
        deliver(std::move(lookup->completion), Result<std::string>::failure(Error::encodingFailed()));
        return;
    }
    deliver(std::move(lookup->completion), Result<std::string>(std::move(password)));
}

// Starts loading one item or, at the end of the list, delivers the failure. secretLoaded calls it
// again for each item it passes over, so the items are tried one after another and not all at
// once.
void loadNextSecret(std::unique_ptr<Lookup> lookup)
{
    if (!lookup->next) {
        Error failure = lookup->sawLockedItem ? lockedKeyring() : Error::itemNotFound();
        deliver(std::move(lookup->completion), Result<std::string>::failure(std::move(failure)));
        return;
    }
    SecretItem* item = SECRET_ITEM(lookup->next->data);
    // The cursor must move before the lookup is released to the callback; otherwise an item that
    // is passed over would be tried again without end.
    lookup->next = lookup->next->next;
    secret_item_load_secret(item, nullptr, secretLoaded, lookup.release());
}

void itemsFound(GObject*, GAsyncResult* asyncResult, gpointer data)
{
    std::unique_ptr<Lookup> lookup(static_cast<Lookup*>(data));
    GError* error = nullptr;
    lookup->items.reset(secret_service_search_finish(nullptr, asyncResult, &error));
    if (error) {
        Error failure = keyringError(error);
        g_clear_error(&error);
        deliver(std::move(lookup->completion), Result<std::string>::failure(std::move(failure)));
        return;
    }
    // A search without matches gives an empty list, not an error; the cursor is then null and
    // loadNextSecret answers "not found".
    lookup->next = lookup->items.get();
    loadNextSecret(std::move(lookup));
}

void lookUp(const std::string& service, const std::string& account,
            Completion<std::string> completion)
{
    // save refuses such an account, so nothing can be stored under it and the keyring need not be
    // asked.
    if (!isAttributeText(account)) {
        deliver(std::move(completion), Result<std::string>::failure(Error::itemNotFound()));
        return;
    }
    const Attributes attributes = attributesFor(service, account);
    auto lookup = std::make_unique<Lookup>();
    lookup->completion = std::move(completion);
    // SECRET_SEARCH_ALL asks for each match, not just the first, so that one locked item does not
    // hide another that can be read. The flags leave out unlocking and loading; the secrets are
    // loaded one by one later.
    secret_service_search(nullptr, passwordSchema(), attributes.get(), SECRET_SEARCH_ALL, nullptr,
                          itemsFound, lookup.release());
}

} // namespace

// --- Errors ---------------------------------------------------------------------------

KeychainPasswordVault::VaultError
KeychainPasswordVault::VaultError::keychainStatus(std::int32_t status, const std::string& detail)
{
    // Status -1 with the detail "the keyring did not store the item" reads "Keyring error -1: the
    // keyring did not store the item"; without a detail the text ends after the number.
    std::string message = "Keyring error " + std::to_string(status);
    if (!detail.empty()) {
        message += ": " + detail;
    }
    return VaultError(Code::keychainStatus, status, message);
}

KeychainPasswordVault::VaultError KeychainPasswordVault::VaultError::keyringUnavailable()
{
    return VaultError(Code::keyringUnavailable, 0,
                      "No keyring answers: start a Secret Service such as GNOME Keyring or "
                      "KeePassXC, with a default keyring, and try again.");
}

// Sorts a GLib error into "no keyring answers", which the person can mend by starting one, or a
// plain status with its message. G_DBUS_ERROR_NO_REPLY gives the first; G_DBUS_ERROR_ACCESS_DENIED
// is not in the set and gives the second.
KeychainPasswordVault::VaultError
KeychainPasswordVault::VaultError::fromKeyring(std::string_view domain, int code,
                                               const std::string& message)
{
    // The ways a call finds nobody to answer it: no session bus, no Secret Service on it
    // (or one that cannot be started), one that stopped answering, or one without the
    // collection it was asked for.
    static const std::set<int> noAnswerOnTheBus = {
        G_DBUS_ERROR_SERVICE_UNKNOWN,   G_DBUS_ERROR_NAME_HAS_NO_OWNER,
        G_DBUS_ERROR_NO_REPLY,          G_DBUS_ERROR_IO_ERROR,
        G_DBUS_ERROR_BAD_ADDRESS,       G_DBUS_ERROR_NO_SERVER,
        G_DBUS_ERROR_TIMEOUT,           G_DBUS_ERROR_NO_NETWORK,
        G_DBUS_ERROR_DISCONNECTED,      G_DBUS_ERROR_FILE_NOT_FOUND,
        G_DBUS_ERROR_UNKNOWN_METHOD,    G_DBUS_ERROR_TIMED_OUT,
        G_DBUS_ERROR_SPAWN_EXEC_FAILED, G_DBUS_ERROR_SPAWN_FORK_FAILED,
        G_DBUS_ERROR_SPAWN_CHILD_EXITED, G_DBUS_ERROR_SPAWN_CHILD_SIGNALED,
        G_DBUS_ERROR_SPAWN_FAILED,      G_DBUS_ERROR_SPAWN_SETUP_FAILED,
        G_DBUS_ERROR_SPAWN_CONFIG_INVALID, G_DBUS_ERROR_SPAWN_SERVICE_INVALID,
        G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND, G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID,
        G_DBUS_ERROR_SPAWN_FILE_INVALID, G_DBUS_ERROR_SPAWN_NO_MEMORY,
        G_DBUS_ERROR_UNKNOWN_OBJECT,    G_DBUS_ERROR_UNKNOWN_INTERFACE,
    };
    static const std::set<int> noConnection = {
        G_IO_ERROR_NOT_FOUND,          G_IO_ERROR_CLOSED,        G_IO_ERROR_TIMED_OUT,
        G_IO_ERROR_CONNECTION_REFUSED, G_IO_ERROR_BROKEN_PIPE,   G_IO_ERROR_NOT_CONNECTED,
        G_IO_ERROR_CONNECTION_CLOSED,  G_IO_ERROR_PERMISSION_DENIED,
    };
    // Error codes are small numbers that repeat between domains, so a code means something only
    // together with its domain. The two spawn domains need no set: each of their codes counts as a
    // service that could not be started.
    const auto named = [&](GQuark quark) { return domain == g_quark_to_string(quark); };
    if ((named(G_DBUS_ERROR) && noAnswerOnTheBus.contains(code)) ||
        (named(G_IO_ERROR) && noConnection.contains(code)) || named(G_SPAWN_ERROR) ||
        named(G_SPAWN_EXIT_ERROR)) {
        return keyringUnavailable();
    }
    // The name of the error domain means nothing to the person reading it.
    return keychainStatus(code, message);
}

KeychainPasswordVault::VaultError KeychainPasswordVault::VaultError::authenticationFailed()
{
    return VaultError(Code::authenticationFailed, 0, "The device owner was not authenticated.");
}

KeychainPasswordVault::VaultError KeychainPasswordVault::VaultError::encodingFailed()
{
    return VaultError(Code::encodingFailed, 0, "The password is not valid UTF-8 text.");
}

KeychainPasswordVault::VaultError KeychainPasswordVault::VaultError::itemNotFound()
{
    return VaultError(Code::itemNotFound, 0, "No saved password was found in the keyring.");
}

// --- The vault ------------------------------------------------------------------------

KeychainPasswordVault::KeychainPasswordVault(std::string service,
                                             std::shared_ptr<DeviceAuthenticator> authenticator,
                                             std::string collection)
    : service_(std::move(service)), authenticator_(std::move(authenticator)),
      collection_(std::move(collection))
{
}

// The id keeps two credentials with the same origin and username in separate items. Saving,
// revealing, deleting and comparing all build the account here, and stored items are found only by
// this exact string: if its form changes, the existing items are no longer found.
std::string KeychainPasswordVault::account(const PasswordCredential& credential)
{
    return credential.origin + "|" + credential.username + "|" + credential.id.uuidString();
}

void KeychainPasswordVault::save(const std::string& password, const PasswordCredential& credential,
                                 Completion<void> completion)
{
    const std::string itemAccount = account(credential);
    // The two checks differ on purpose: the password goes as bytes with a length and may contain
    // NUL, while the account is an attribute and may not.
    if (!text::isValidUTF8(password) || !isAttributeText(itemAccount)) {
        deliver(std::move(completion), Result<void>::failure(Error::encodingFailed()));
        return;
    }
    const Attributes attributes = attributesFor(service_, itemAccount);
    const std::string label = "Tavrin: " + credential.username + " on " + credential.origin;
    // libsecret keeps its own reference while the write is under way, so ours is dropped right
    // after the call.
    SecretValue* value =
        secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain");
    // The Secret Service replaces an item whose attributes match: the old password
    // stays until the new one is stored, never deleted first.
    secret_password_storev_binary(passwordSchema(), attributes.get(), collection_.c_str(),
                                  label.c_str(), value, nullptr, storeFinished,
                                  new Completion<void>(std::move(completion)));
    secret_value_unref(value);
}

void KeychainPasswordVault::revealPassword(const PasswordCredential& credential,
                                           const std::string& reason,
                                           Completion<std::string> completion)
{
    // The answer may come after this vault is gone: it carries copies, not `this`.
    authenticator_->authenticate(
        reason, [service = service_, itemAccount = account(credential),
                 completion = std::move(completion)](Result<bool> answer) mutable {
            // A failed authentication passes on the authenticator's own error, while an answer of
            // false becomes authenticationFailed. Neither goes on to the keyring.
            if (!answer) {
                deliver(std::move(completion), Result<std::string>::failure(answer.error()));
                return;
            }
            if (!answer.value()) {
                deliver(std::move(completion),
                        Result<std::string>::failure(Error::authenticationFailed()));
                return;
            }
            lookUp(service, itemAccount, std::move(completion));
        });
}

// Blocks until the keyring has answered for each item. Finding no item counts as success;
// otherwise each item is tried even after one has failed, and the first failure is thrown at the
// end.
void KeychainPasswordVault::deletePassword(const PasswordCredential& credential)
{
    const std::string itemAccount = account(credential);
    if (!isAttributeText(itemAccount)) {
        return; // no item can have been stored under it
    }
    const Attributes attributes = attributesFor(service_, itemAccount);
    // Each item is deleted by itself: clearing by attributes passes over locked items and
    // still reports success, and the caller would then forget a secret that stays.
    GError* error = nullptr;
    // Without the unlock flag locked items are still listed, so their deletion is tried and its
    // failure can be reported.
    const ItemList items(secret_service_search_sync(nullptr, passwordSchema(), attributes.get(),
                                                    SECRET_SEARCH_ALL, nullptr, &error));
    if (error) {
        Error failure = keyringError(error);
        g_clear_error(&error);
        throw failure;
    }
    std::optional<Error> failure;
    for (GList* entry = items.get(); entry; entry = entry->next) {
        if (secret_item_delete_sync(SECRET_ITEM(entry->data), nullptr, &error)) {
            continue;
        }
        // An item that is already gone is as good as deleted. g_error_matches accepts a null error
        // and returns false, so a refusal without an error gets past this test and becomes status
        // -1 below.
        if (!failure && !g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT)) {
            failure = !error ? Error::keychainStatus(-1, "the keyring did not delete the item")
                      : g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)
                          ? lockedKeyring()
                          : keyringError(error);
        }
        // GLib expects the error to be null when the next call starts, so it is cleared even when
        // its failure was not kept.
        g_clear_error(&error);
    }
    if (failure) {
        throw *failure;
    }
}

// --- What the settings show and what an import need not write --------------------------

namespace {

// The state is asked of the Secret Service itself, on every read: a collection proxy that
// libsecret keeps would answer from what it heard last.
constexpr const char* secretsBusName = "org.freedesktop.secrets";

// One state read on its way: busFound gets the connection, aliasRead turns an alias into a
// collection path where that is needed, and lockedPropertyRead gives the final answer. A step that
// fails answers "unavailable" and ends the chain there.
struct StateRead {
    Completion<PasswordKeyringState> completion;
    std::string collection;
    GDBusConnection* bus = nullptr;

    // Drops the connection reference that busFound stored; it is still null when no bus was found.
    ~StateRead() { g_clear_object(&bus); }
    // Moves the completion out, so it may be called once for each read.
    void answer(PasswordKeyringState state)
    {
        deliver(std::move(completion), Result<PasswordKeyringState>(state));
    }
};

// The reply of a finished bus call; null, the error dropped, when the call failed.
GVariant* finishedReply(GObject* source, GAsyncResult* asyncResult)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), asyncResult, &error);
    g_clear_error(&error);
    return reply;
}

void lockedPropertyRead(GObject* source, GAsyncResult* asyncResult, gpointer data)
{
    std::unique_ptr<StateRead> read(static_cast<StateRead*>(data));
    GVariant* reply = finishedReply(source, asyncResult);
    if (!reply) {
        read->answer(PasswordKeyringState::unavailable);
        return;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // A value that is missing or not a boolean counts as locked, so "unlocked" is reported only
    // when the service said so.
    const bool locked = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)
                            ? g_variant_get_boolean(value)
                            : true;
    if (value) {
        g_variant_unref(value);
    }
    g_variant_unref(reply);
    read->answer(locked ? PasswordKeyringState::locked : PasswordKeyringState::unlocked);
}

void readLockedProperty(std::unique_ptr<StateRead> read, const std::string& path)
{
    // Fetched before the call because read.release() is one of its arguments: arguments have no
    // fixed order, and read may already be empty when the others are evaluated.
    GDBusConnection* bus = read->bus;
    g_dbus_connection_call(bus, secretsBusName, path.c_str(), "org.freedesktop.DBus.Properties",
                           "Get",
                           g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           lockedPropertyRead, read.release());
}

void aliasRead(GObject* source, GAsyncResult* asyncResult, gpointer data)
{
    std::unique_ptr<StateRead> read(static_cast<StateRead*>(data));
    GVariant* reply = finishedReply(source, asyncResult);
    if (!reply) {
        read->answer(PasswordKeyringState::unavailable);
        return;
    }
    const char* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    // The "&o" format lends a pointer into the reply, so the path must be copied before the reply
    // is released.
    const std::string collection = path ? path : "/";
    g_variant_unref(reply);
    if (collection == "/") {
        read->answer(PasswordKeyringState::unavailable); // a service without that keyring
        return;
    }
    readLockedProperty(std::move(read), collection);
}

void busFound(GObject*, GAsyncResult* asyncResult, gpointer data)
{
    std::unique_ptr<StateRead> read(static_cast<StateRead*>(data));
    GError* error = nullptr;
    read->bus = g_bus_get_finish(asyncResult, &error);
    if (!read->bus) {
        g_clear_error(&error);
        read->answer(PasswordKeyringState::unavailable);
        return;
    }
    // The collection may be an object path or an alias. A path such as
    // "/org/freedesktop/secrets/collection/login" is asked directly; a name such as "default" goes
    // through ReadAlias first.
    if (read->collection.starts_with('/')) {
        // Copied to a local because the next call moves read away, and its arguments may be
        // evaluated in either order.
        const std::string path = read->collection;
        readLockedProperty(std::move(read), path);
        return;
    }
    GDBusConnection* bus = read->bus;
    GVariant* alias = g_variant_new("(s)", read->collection.c_str());
    g_dbus_connection_call(bus, secretsBusName, "/org/freedesktop/secrets",
                           "org.freedesktop.Secret.Service", "ReadAlias", alias, G_VARIANT_TYPE("(o)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, aliasRead, read.release());
}

// The accounts run parallel to the candidates: the same index means the same credential in both,
// and in the result.
struct Comparison {
    std::vector<PasswordVault::StoredPasswordCandidate> candidates;
    std::vector<std::string> accounts; // one a candidate
    Completion<std::vector<bool>> completion;
};

// Matches the items of one search to the candidates by account and delivers one flag a candidate,
// in the candidates' order. A flag is true only if at least one item was found under the account
// and each of them holds that password.
void itemsLoaded(GObject*, GAsyncResult* asyncResult, gpointer data)
{
    std::unique_ptr<Comparison> comparison(static_cast<Comparison*>(data));
    GError* error = nullptr;
    const ItemList items(secret_service_search_finish(nullptr, asyncResult, &error));
    if (error) {
        Error failure = keyringError(error);
        g_clear_error(&error);
        deliver(std::move(comparison->completion),
                Result<std::vector<bool>>::failure(std::move(failure)));
        return;
    }
    // Per account: whether every item under it holds the candidate's password. The
    // secrets are compared where libsecret keeps them and never copied.
    std::map<std::string_view, std::size_t> candidateByAccount;
    for (std::size_t i = 0; i < comparison->accounts.size(); ++i) {
        candidateByAccount.emplace(comparison->accounts[i], i);
    }
    // Zero means no item seen yet, a positive number counts the equal items, and -1 marks a
    // difference. Two equal items give 2 and so true; an equal one followed by a different one
    // goes from 1 to -1 and gives false.
    std::vector<int> matches(comparison->candidates.size(), 0);
    for (GList* entry = items.get(); entry; entry = entry->next) {
        SecretItem* item = SECRET_ITEM(entry->data);
        GHashTable* attributes = secret_item_get_attributes(item);
        const char* account = static_cast<const char*>(g_hash_table_lookup(attributes, "account"));
        const auto found = account ? candidateByAccount.find(account) : candidateByAccount.end();
        g_hash_table_unref(attributes);
        // The search covers the whole service, so items of credentials outside this comparison
        // turn up too and are skipped. A candidate already at -1 stays there, because a later
        // equal item must not undo the difference.
        if (found == candidateByAccount.end() || matches[found->second] < 0) {
            continue;
        }
        SecretValue* value = secret_item_get_secret(item); // none when locked
        gsize length = 0;
        const gchar* bytes = value ? secret_value_get(value, &length) : nullptr;
        // The view carries the length, so the whole secret is compared, including bytes after a
        // NUL. Without bytes the item counts as different.
        const bool equal = bytes && std::string_view(bytes, length) ==
                                        comparison->candidates[found->second].password;
        if (value) {
            secret_value_unref(value);
        }
        matches[found->second] = equal ? matches[found->second] + 1 : -1;
    }
    std::vector<bool> unchanged;
    for (int match : matches) {
        unchanged.push_back(match > 0);
    }
    deliver(std::move(comparison->completion), Result<std::vector<bool>>(std::move(unchanged)));
}

} // namespace

// The state is read once for each call and nothing is remembered. The collection name is copied
// into the read, so the callbacks do not need the vault.
void KeychainPasswordVault::readKeyringState(Completion<PasswordKeyringState> completion)
{
    auto read = std::make_unique<StateRead>();
    read->completion = std::move(completion);
    read->collection = collection_;
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, busFound, read.release());
}

void KeychainPasswordVault::findUnchangedPasswords(std::vector<StoredPasswordCandidate> candidates,
                                                   Completion<std::vector<bool>> completion)
{
    auto comparison = std::make_unique<Comparison>();
    // The accounts are built while the candidates are still here; the vector is moved into the
    // comparison just after.
    for (const auto& candidate : candidates) {
        comparison->accounts.push_back(account(candidate.credential));
    }
    comparison->candidates = std::move(candidates);
    comparison->completion = std::move(completion);
    // With no candidates the empty answer is known already, and the search through the keyring is
    // spared.
    if (comparison->candidates.empty()) {
        deliver(std::move(comparison->completion), Result<std::vector<bool>>(std::vector<bool>()));
        return;
    }
    // One search of the service's items, their secrets loaded with them in one call,
    // instead of a lookup a row. Locked items are left locked: they count as different.
    Attributes attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    // The account is left out on purpose: with the service alone the search returns the items of
    // all accounts, and itemsLoaded sorts them out.
    g_hash_table_insert(attributes.get(), g_strdup("service"), g_strdup(service_.c_str()));
    secret_service_search(nullptr, passwordSchema(), attributes.get(),
                          static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                          nullptr, itemsLoaded, comparison.release());
}

} // namespace tavrin
