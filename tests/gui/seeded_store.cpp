/*
 * Creates a MailStore file in the given folder with fixed content and points an AppModel at it.
 * The constructor does all the writing: eight folders, then six messages. showIn hands the same
 * store to a model by shared pointer and sets accounts and the unread count by hand, without
 * querying the store, so both halves must be kept in step. Constructor and key() take their bytes
 * from one function, so they agree.
 */
#include "gui/seeded_store.h"

#include "app/folder_ref.h"

#include <chrono>
#include <vector>

namespace tolvex::test {

namespace {

// Computed, not random, so each call gives the same bytes: 3, 10, 17 and so on up to 31 * 7 + 3 =
// 220, which still fits in a byte.
Bytes seededKey() {
    Bytes key(32);
    for (std::size_t index = 0; index < key.size(); ++index) {
        key[index] = static_cast<std::uint8_t>(index * 7 + 3);
    }
    return key;
}

StoredMessage message(const std::string& account, const std::string& mailbox, std::int64_t uid,
                      const std::string& fromName, const std::string& fromAddress, const std::string& subject,
                      int hoursAgo, bool seen) {
    StoredMessage made;
    made.accountID = account;
    made.mailbox = mailbox;
    made.uid = uid;
    // The account is part of the ID because uids repeat across accounts: uid 1 exists for both ann
    // and ben.
    made.messageID = "<seed-" + std::to_string(uid) + "-" + account + ">";
    made.subject = subject;
    made.fromName = fromName;
    made.fromAddress = fromAddress;
    made.date = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now() -
                                                                        std::chrono::hours(hoursAgo));
    made.snippet = "A few words of " + subject + " to show in the list.";
    made.seen = seen;
    return made;
}

} // namespace

Bytes SeededStore::key() {
    return seededKey();
}

SeededStore::SeededStore(const TempDir& folder)
    : store(std::make_shared<MailStore>((folder / "mail.sqlite").string(), seededKey())) {
    std::vector<StoredFolder> folders;
    for (const std::string account : {ann, ben}) {
        for (const auto& [name, role] : std::vector<std::pair<std::string, std::string>>{
                 {"INBOX", "inbox"}, {"Sent", "sent"}, {"Archive", "archive"}, {"Trash", "trash"}}) {
            StoredFolder made;
            made.accountID = account;
            made.name = name;
            made.role = role;
            made.uidValidity = 1;
            folders.push_back(made);
        }
    }
    store->saveFolders(folders);

    std::vector<StoredMessage> messages = {
        message(ann, "INBOX", 1, "Chloé Martin", "chloe@example.com", "Dinner on Friday?", 1, false),
        message(ann, "INBOX", 2, "", "billing@shop.example", "Your receipt", 5, true),
        message(ann, "INBOX", 3, "Dev Team", "team@example.org", "Release notes for 2.4", 26, true),
        message(ann, "Sent", 4, "Ann", ann, "Re: Dinner on Friday?", 0, true),
        message(ben, "INBOX", 1, "Kenji Sato", "kenji@example.jp", "Photos from the trip", 3, false),
        message(ben, "INBOX", 2, "Sign-in", "no-reply@accounts.example", "Your code is 482913", 0, false),
    };
    // These indexes are positions in the list above, so inserting a message there shifts them.
    // Message 3, Ann's sent reply, is threaded to message 0 through its ID.
    messages[2].flagged = true;
    messages[3].inReplyTo = messages[0].messageID;
    messages[3].references = messages[0].messageID;
    messages[4].senderVerified = true;
    store->saveMessages(messages);
}

void SeededStore::showIn(AppModel& model) const {
    std::vector<AccountConfig> accounts(2);
    accounts[0].email = ann;
    accounts[0].displayName = "Ann Example";
    accounts[1].email = ben;
    accounts[1].displayName = "Ben Example";
    model.accounts = accounts;
    model.accountsLoaded = true;
    model.store = store;
    std::map<FolderRef, std::int64_t> unread;
    // Matches the three messages seeded with seen = false: one of Ann's and two of Ben's. Change
    // it along with them.
    unread[FolderRef::allInboxes()] = 3;
    model.unread = unread;
}

} // namespace tolvex::test
