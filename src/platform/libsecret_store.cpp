/*
 * Stores, finds and deletes secrets through libsecret's blocking calls. Each public method
 * connects, searches by the two attributes, and checks for locks before it touches a secret, so a
 * locked keyring becomes an exception instead of a prompt. A GError is turned into a
 * KeychainFailure at the call that produced it. The methods keep no state in the object; what they
 * share is the process-wide bus address lookup and the schema. GLib objects are held in
 * unique_ptrs with the deleters below, so they are released when an exception passes through.
 */
#include "platform/libsecret_store.h"

#include "platform/keychain_failure.h"

#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace tolvex {

namespace {

// unique_ptr does not call its deleter on null, so none of these deleters has to check for it.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
// Releases the list nodes and the reference that each node holds on its item. GLib's empty list is
// a null pointer, so an empty ItemListPtr means that nothing matched.
struct ItemListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using CollectionPtr = std::unique_ptr<SecretCollection, GObjectUnref>;
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

const SecretSchema& itemSchema() {
    static const SecretSchema schema = [] {
        // Value initialisation zeroes the whole attribute array; libsecret takes the first entry
        // without a name as the end of the list.
        SecretSchema made{};
        made.name = "com.orvand.tolvexmail.Secret";
        // Items are found by their two attributes alone, whoever wrote them.
        made.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        made.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return schema;
}

// Takes ownership of the error and frees it on return, after the exception has copied the message.
// A call that failed without setting an error arrives as null and gets the protocol code with an
// empty message.
KeychainFailure failureFrom(GError* raw) {
    const ErrorPtr error(raw);
    if (!error) {
        return KeychainFailure(SECRET_ERROR_PROTOCOL, "");
    }
    return KeychainFailure(error->code, error->message != nullptr ? error->message : "");
}

KeychainFailure lockedFailure() {
    return KeychainFailure(SECRET_ERROR_IS_LOCKED, "The keyring is locked.");
}

// A D-Bus address for a socket path: bytes outside the safe set are written as %XX.
std::string busAddress(const std::string& path) {
    std::string address = "unix:path=";
    for (const unsigned char c : path) {
        const bool safe = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          c == '-' || c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
        if (safe) {
            address += static_cast<char>(c);
        } else {
            // Room for "%", two hex digits and the terminating zero; a space (0x20) becomes "%20".
            // The loop reads unsigned chars so that bytes above 127 do not turn negative and print
            // as more digits.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02x", c);
            address += escaped;
        }
    }
    return address;
}

// A path that is missing or cannot be examined gives false. stat follows symbolic links, so a link
// to a socket counts as one.
bool isSocket(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Must run before libsecret first connects, because the connection is made from this variable. The
// search is done once per process: a socket that appears after the first call is not picked up.
void findSessionBusWhenUnset() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (given != nullptr && given[0] != '\0') {
            return;
        }
        std::vector<std::string> candidates;
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        // Only an absolute path is used, and it is tried before the directory built from the user
        // id, so the session's own setting wins when both sockets exist.
        if (runtime != nullptr && runtime[0] == '/') {
            candidates.push_back(std::string(runtime) + "/bus");
        }
        candidates.push_back("/run/user/" + std::to_string(getuid()) + "/bus");
        for (const auto& candidate : candidates) {
            if (isSocket(candidate)) {
                setenv("DBUS_SESSION_BUS_ADDRESS", busAddress(candidate).c_str(), 0);
                return;
            }
        }
    });
}

// Returns an owned reference to the service, or throws. No flags are passed, so neither a session
// nor the collections are loaded ahead of need.
ServicePtr connect() {
    findSessionBusWhenUnset();
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (service == nullptr) {
        throw failureFrom(error);
    }
    return ServicePtr(service);
}

AttributesPtr attributesFor(const std::string& service, const std::string& account) {
    // The table frees its keys and values with g_free, so each string put in must be a g_strdup
    // copy, the literals included.
    AttributesPtr attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(attributes.get(), g_strdup("service"), g_strdup(service.c_str()));
    g_hash_table_insert(attributes.get(), g_strdup("account"), g_strdup(account.c_str()));
    return attributes;
}

// Every item with that service and account, locked ones included (their attributes are searchable).
ItemListPtr findItems(SecretService* secrets, const std::string& service, const std::string& account,
                      bool loadSecrets) {
    const AttributesPtr attributes = attributesFor(service, account);
    // Without SECRET_SEARCH_ALL only one match would come back, and save and deleteItem would miss
    // duplicates. The unlock flag is left out on purpose, since it could raise a prompt. Secrets
    // are loaded only for read; the other callers need just the items.
    const auto flags =
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
    GError* error = nullptr;
    GList* items =
        secret_service_search_sync(secrets, &itemSchema(), attributes.get(), flags, nullptr, &error);
    // The error decides, not the list: a null list without an error is a valid answer meaning no
    // match.
    if (error != nullptr) {
        g_list_free_full(items, g_object_unref);
        throw failureFrom(error);
    }
    return ItemListPtr(items);
}

// Called before the first change, so that one locked duplicate stops the whole operation while
// nothing has been altered. An empty list passes.
void throwIfAnyLocked(GList* items) {
    for (GList* node = items; node != nullptr; node = node->next) {
        if (secret_item_get_locked(static_cast<SecretItem*>(node->data))) {
            throw lockedFailure();
        }
    }
}

// The default keyring, where new items go; none when the session has no default keyring.
CollectionPtr defaultCollection(SecretService* secrets) {
    GError* error = nullptr;
    SecretCollection* collection = secret_collection_for_alias_sync(secrets, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &error);
    // A null collection without an error means the alias points nowhere; it is returned as an
    // empty pointer, and each caller decides what that means.
    if (error != nullptr) {
        if (collection != nullptr) {
            g_object_unref(collection);
        }
        throw failureFrom(error);
    }
    return CollectionPtr(collection);
}

} // namespace

std::optional<std::string> LibsecretStore::read(const std::string& service, const std::string& account) {
    const ServicePtr secrets = connect();
    const ItemListPtr items = findItems(secrets.get(), service, account, true);
    if (!items) {
        // No match may only mean the keyring cannot be searched while locked.
        const CollectionPtr collection = defaultCollection(secrets.get());
        if (collection && secret_collection_get_locked(collection.get())) {
            throw lockedFailure();
        }
        return std::nullopt;
    }
    // With several matches the first one is used. save writes the same data to each match, so
    // after a complete save it does not matter which comes first.
    auto* item = static_cast<SecretItem*>(items->data);
    if (secret_item_get_locked(item)) {
        throw lockedFailure();
    }
    ValuePtr value(secret_item_get_secret(item));
    // The search may hand back an unlocked item without its secret. Loading it explicitly here
    // either supplies the value or yields an error that can be reported.
    if (!value) {
        GError* error = nullptr;
        if (!secret_item_load_secret_sync(item, nullptr, &error)) {
            throw failureFrom(error);
        }
        value.reset(secret_item_get_secret(item));
    }
    if (!value) {
        return std::nullopt;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    // Built from pointer and length because the data is binary: a 32-byte key with a zero byte in
    // it must still come back as 32 bytes.
    return std::string(bytes, length);
}

void LibsecretStore::save(const std::string& data, const std::string& service, const std::string& account) {
    const ServicePtr secrets = connect();
    const ItemListPtr items = findItems(secrets.get(), service, account, false);
    // Comes before the choice between updating and adding: a locked match must stop the save, or a
    // second item with the same attributes could be made beside it.
    throwIfAnyLocked(items.get());
    const ValuePtr value(
        secret_value_new(data.data(), static_cast<gssize>(data.size()), "application/octet-stream"));
    // Existing items are updated where they are, whichever keyring holds them, so the default
    // keyring is not consulted. A failure part way leaves the earlier matches with the new data
    // and the later ones with the old.
    if (items) {
        for (GList* node = items.get(); node != nullptr; node = node->next) {
            GError* error = nullptr;
            if (!secret_item_set_secret_sync(static_cast<SecretItem*>(node->data), value.get(), nullptr,
                                             &error)) {
                throw failureFrom(error);
            }
        }
        return;
    }
    // Adding to a locked or missing keyring would ask the desktop for a prompt; refuse instead.
    const CollectionPtr collection = defaultCollection(secrets.get());
    if (!collection) {
        throw KeychainFailure(SECRET_ERROR_NO_SUCH_OBJECT, "There is no default keyring.");
    }
    if (secret_collection_get_locked(collection.get())) {
        throw lockedFailure();
    }
    const AttributesPtr attributes = attributesFor(service, account);
    // The label is what keyring managers display; lookups here go by the attributes, so changing
    // its form does not hide existing items.
    const std::string label = service + " (" + account + ")";
    GError* error = nullptr;
    if (!secret_service_store_sync(secrets.get(), &itemSchema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                   label.c_str(), value.get(), nullptr, &error)) {
        throw failureFrom(error);
    }
}

void LibsecretStore::deleteItem(const std::string& service, const std::string& account) {
    const ServicePtr secrets = connect();
    const ItemListPtr items = findItems(secrets.get(), service, account, false);
    throwIfAnyLocked(items.get());
    // A missing item gives an empty list and the loop does nothing. If one deletion fails, those
    // before it stay deleted and the rest are not tried.
    for (GList* node = items.get(); node != nullptr; node = node->next) {
        GError* error = nullptr;
        if (!secret_item_delete_sync(static_cast<SecretItem*>(node->data), nullptr, &error)) {
            throw failureFrom(error);
        }
    }
}

} // namespace tolvex
