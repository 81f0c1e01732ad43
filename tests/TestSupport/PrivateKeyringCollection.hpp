#pragma once

// A keyring collection of a test's own, on the keyring daemon of the test's session bus.

#include "Support/UUID.hpp"
#include "Support/MainQueue.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <string>

namespace tavrin::testing {

// A keyring collection of the test's own, so that locking it never touches what tests
// running side by side use. The daemon's internal interface makes and unlocks it with a
// password given here, where the Secret Service API would ask a person in a prompt.
class PrivateKeyringCollection {
public:
    PrivateKeyringCollection()
    {
        GError* error = nullptr;
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!bus_) {
            ADD_FAILURE() << error->message;
            g_clear_error(&error);
            return;
        }
        GVariant* opened = call("org.freedesktop.Secret.Service", "OpenSession",
                                g_variant_new("(sv)", "plain", g_variant_new_string("")));
        if (!opened) {
            return;
        }
        GVariant* output = nullptr;
        const char* session = nullptr;
        g_variant_get(opened, "(v&o)", &output, &session);
        session_ = session;
        g_variant_unref(output);
        g_variant_unref(opened);

        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        const std::string label = "Tavrin locked test " + UUID().uuidString();
        g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label",
                              g_variant_new_string(label.c_str()));
        GVariant* created = call(internalInterface, "CreateWithMasterPassword",
                                 g_variant_new("(a{sv}@(oayays))", &properties, masterSecret()));
        if (!created) {
            return;
        }
        const char* path = nullptr;
        g_variant_get(created, "(&o)", &path);
        path_ = path;
        g_variant_unref(created);
    }
    ~PrivateKeyringCollection()
    {
        if (!path_.empty()) {
            unlock();
            if (GVariant* deleted = call("org.freedesktop.Secret.Collection", "Delete", nullptr,
                                         path_.c_str())) {
                g_variant_unref(deleted);
            }
        }
        g_clear_object(&bus_);
    }
    PrivateKeyringCollection(const PrivateKeyringCollection&) = delete;
    PrivateKeyringCollection& operator=(const PrivateKeyringCollection&) = delete;

    const std::string& path() const { return path_; }

    // Locks it as any Secret Service client would.
    bool lock()
    {
        GError* error = nullptr;
        // Without loading the collections here: loading reads every collection's items, and
        // an item another test deletes meanwhile fails the whole call ("No such secret item");
        // the wait below loads them again until ours is among them.
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        if (!service) {
            ADD_FAILURE() << error->message;
            g_clear_error(&error);
            return false;
        }
        // The service learns of the new collection from a signal, on the main context.
        SecretCollection* collection = nullptr;
        MainQueue::runUntil(
            [&] {
                secret_service_load_collections_sync(service, nullptr, nullptr);
                GList* collections = secret_service_get_collections(service);
                for (GList* entry = collections; entry && !collection; entry = entry->next) {
                    if (path_ == g_dbus_proxy_get_object_path(G_DBUS_PROXY(entry->data))) {
                        collection = SECRET_COLLECTION(g_object_ref(entry->data));
                    }
                }
                g_list_free_full(collections, g_object_unref);
                return collection != nullptr;
            },
            answerBound);
        GList* objects = collection ? g_list_append(nullptr, collection) : nullptr;
        const bool locked =
            objects && secret_service_lock_sync(service, objects, nullptr, nullptr, &error) == 1;
        if (error) {
            ADD_FAILURE() << error->message;
            g_clear_error(&error);
        }
        g_list_free_full(objects, g_object_unref);
        g_object_unref(service);
        return locked;
    }
    void unlock()
    {
        if (GVariant* unlocked =
                call(internalInterface, "UnlockWithMasterPassword",
                     g_variant_new("(o@(oayays))", path_.c_str(), masterSecret()))) {
            g_variant_unref(unlocked);
        }
    }

    // How long a test waits for the keyring's answer before it gives up: past any fixed
    // limit of libsecret's own, within the test's time-out.
    static constexpr double answerBound = 90;

private:
    static constexpr const char* internalInterface =
        "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface";

    GVariant* masterSecret() const
    {
        static constexpr char password[] = "tavrin-private-collection";
        return g_variant_new("(o@ay@ays)", session_.c_str(),
                             g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                             g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password,
                                                       sizeof password - 1, 1),
                             "text/plain");
    }
    // The daemon is asked without a time limit of our own: the one keyring of a test run
    // answers every program running side by side, and on a loaded machine (a fresh run
    // starting all of them at once) an answer can take longer than any fixed limit. The
    // test's own time-out ends a daemon that never answers.
    GVariant* call(const char* interface, const char* method, GVariant* parameters,
                   const char* objectPath = "/org/freedesktop/secrets")
    {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.secrets", objectPath,
                                                      interface, method, parameters, nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, G_MAXINT, nullptr,
                                                      &error);
        if (!reply) {
            ADD_FAILURE() << method << ": " << error->message;
            g_clear_error(&error);
        }
        return reply;
    }

    GDBusConnection* bus_ = nullptr;
    std::string session_;
    std::string path_;
};

} // namespace tavrin::testing
