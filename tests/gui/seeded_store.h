// A small mail store for view tests: two accounts with their folders and a handful of messages (read and
// unread, flagged, a thread, one from a verified sender), and a model that shows it.
#pragma once

#include "app/app_model.h"
#include "store/mail_store.h"
#include "support/temp_dir.h"

#include <memory>

namespace tolvex::test {

struct SeededStore {
    static constexpr const char* ann = "ann@example.org";
    static constexpr const char* ben = "ben@example.net";

    // The store's key, for opening a second connection to it.
    static Bytes key();

    // Written in `folder` ("mail.sqlite").
    explicit SeededStore(const TempDir& folder);

    // The store, the two accounts and their unread counts, set on the model.
    void showIn(AppModel& model) const;

    std::shared_ptr<MailStore> store;
};

} // namespace tolvex::test
