// Mail actions on a model with one connected account: five messages in INBOX (listed "Mail 5" first)
// and two in Trash, all synced.
#pragma once

#include "app/mailbox_fixture.h"

#include <gtest/gtest.h>

namespace tolvex::test {

class ActionsFixture : public ::testing::Test, public MailboxFixture {
protected:
    static constexpr const char* alice = "alice@example.com";

    void SetUp() override {
        server = &addAccount(alice);
        for (int n = 1; n <= 5; ++n) {
            deliver(*server, "INBOX",
                    mailHeader("m" + std::to_string(n), "Mail " + std::to_string(n), 100 - n));
        }
        for (int n = 1; n <= 2; ++n) {
            deliver(*server, "Trash",
                    mailHeader("t" + std::to_string(n), "Old " + std::to_string(n), 200 - n));
        }
        sync(alice, "INBOX");
        sync(alice, "Trash");
        model->selectedFolder = FolderRef::folder(alice, "INBOX");
        server->clearCalls();
    }

    std::int64_t idOf(const std::string& subject) const {
        for (const StoredMessage& message : model->messages.get()) {
            if (message.subject == subject) {
                return *message.id;
            }
        }
        ADD_FAILURE() << "not listed: " << subject;
        return -1;
    }

    void select(std::initializer_list<const char*> subjects) {
        std::set<std::int64_t> ids;
        for (const char* subject : subjects) {
            ids.insert(idOf(subject));
        }
        model->selection = ids;
        loop.runUntilIdle();
    }

    // The ids of the selected rows as subjects.
    std::set<std::string> selectedSubjects() const {
        std::set<std::string> chosen;
        for (const StoredMessage& message : model->selectedMessages()) {
            chosen.insert(message.subject);
        }
        return chosen;
    }

    FakeIMAPSession* server = nullptr;
};

} // namespace tolvex::test
