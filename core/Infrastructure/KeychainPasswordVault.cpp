#include "Infrastructure/KeychainPasswordVault.hpp"

#include "Support/MainQueue.hpp"
#include "Support/Text.hpp"

#include <memory>
#include <optional>
#include <utility>

namespace tavrin {

namespace {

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

Error keyringError(const GError* error)
{
    return Error::keychainStatus(error->code, std::string(g_quark_to_string(error->domain)) + ": " +
                                                  error->message);
}

template <typename T> void deliver(Completion<T> completion, Result<T> result)
{
    MainQueue::async([completion = std::move(completion), result = std::move(result)]() mutable {
        completion(std::move(result));
    });
}

void storeFinished(GObject*, GAsyncResult* asyncResult, gpointer data)
{
    std::unique_ptr<Completion<void>> completion(static_cast<Completion<void>*>(data));
    GError* error = nullptr;
    if (secret_password_store_finish(asyncResult, &error)) {
        deliver(std::move(*completion), Result<void>::success());
        return;
    }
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
    ItemList items;
    GList* next = nullptr;
    bool sawLockedItem = false;
};

void loadNextSecret(std::unique_ptr<Lookup> lookup);

void secretLoaded(GObject* source, GAsyncResult* asyncResult, gpointer data)
{
    std::unique_ptr<Lookup> lookup(static_cast<Lookup*>(data));
    SecretItem* item = SECRET_ITEM(source);
    GError* error = nullptr;
    if (!secret_item_load_secret_finish(item, asyncResult, &error)) {
        if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED) ||
            g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT)) {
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
    SecretValue* value = secret_item_get_secret(item);
    if (!value) {
        loadNextSecret(std::move(lookup));
        return;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string password(bytes ? bytes : "", bytes ? length : 0);
    secret_value_unref(value);
    if (!text::isValidUTF8(password)) {
        deliver(std::move(lookup->completion), Result<std::string>::failure(Error::encodingFailed()));
        return;
    }
    deliver(std::move(lookup->completion), Result<std::string>(std::move(password)));
}

void loadNextSecret(std::unique_ptr<Lookup> lookup)
{
    if (!lookup->next) {
        Error failure = lookup->sawLockedItem ? lockedKeyring() : Error::itemNotFound();
        deliver(std::move(lookup->completion), Result<std::string>::failure(std::move(failure)));
        return;
    }
    SecretItem* item = SECRET_ITEM(lookup->next->data);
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
    lookup->next = lookup->items.get();
    loadNextSecret(std::move(lookup));
}

void lookUp(const std::string& service, const std::string& account,
            Completion<std::string> completion)
{
    if (!isAttributeText(account)) {
        deliver(std::move(completion), Result<std::string>::failure(Error::itemNotFound()));
        return;
    }
    const Attributes attributes = attributesFor(service, account);
    auto lookup = std::make_unique<Lookup>();
    lookup->completion = std::move(completion);
    secret_service_search(nullptr, passwordSchema(), attributes.get(), SECRET_SEARCH_ALL, nullptr,
                          itemsFound, lookup.release());
}

} // namespace

// --- Errors ---------------------------------------------------------------------------

KeychainPasswordVault::VaultError
KeychainPasswordVault::VaultError::keychainStatus(std::int32_t status, const std::string& detail)
{
    std::string message = "Keyring error " + std::to_string(status);
    if (!detail.empty()) {
        message += ": " + detail;
    }
    return VaultError(Code::keychainStatus, status, message);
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
                                             std::shared_ptr<DeviceAuthenticator> authenticator)
    : service_(std::move(service)), authenticator_(std::move(authenticator))
{
}

std::string KeychainPasswordVault::account(const PasswordCredential& credential)
{
    return credential.origin + "|" + credential.username + "|" + credential.id.uuidString();
}

void KeychainPasswordVault::save(const std::string& password, const PasswordCredential& credential,
                                 Completion<void> completion)
{
    const std::string itemAccount = account(credential);
    if (!text::isValidUTF8(password) || !isAttributeText(itemAccount)) {
        deliver(std::move(completion), Result<void>::failure(Error::encodingFailed()));
        return;
    }
    const Attributes attributes = attributesFor(service_, itemAccount);
    const std::string label = "Tavrin: " + credential.username + " on " + credential.origin;
    SecretValue* value =
        secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain");
    // The Secret Service replaces an item whose attributes match: the old password
    // stays until the new one is stored, never deleted first.
    secret_password_storev_binary(passwordSchema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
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
        if (!failure && !g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT)) {
            failure = !error ? Error::keychainStatus(-1, "the keyring did not delete the item")
                      : g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)
                          ? lockedKeyring()
                          : keyringError(error);
        }
        g_clear_error(&error);
    }
    if (failure) {
        throw *failure;
    }
}

} // namespace tavrin
