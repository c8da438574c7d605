// Locks the Secret Service's default collection, as the desktop does when the screen locks.
#pragma once

#include <libsecret/secret.h>

#include <gtest/gtest.h>

namespace tolvex::test {

// Call it from a void function or a test body. A failed ASSERT returns only from here, so the
// caller goes on unless it checks for a fatal failure.
inline void lockDefaultKeyring() {
    GError* error = nullptr;
    SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_NE(secrets, nullptr);
    SecretCollection* collection = secret_collection_for_alias_sync(secrets, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(collection, nullptr);
    // The list only borrows the collection: g_list_free releases the nodes, and the reference
    // needs its own unref.
    GList* objects = g_list_append(nullptr, collection);
    const gint locked = secret_service_lock_sync(secrets, objects, nullptr, nullptr, &error);
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(secrets);
    // Checked after the releases, because ASSERT_EQ returns at once. One object went in, so a
    // count of 1 means it was locked.
    ASSERT_EQ(locked, 1) << (error != nullptr ? error->message : "");
}

} // namespace tolvex::test
