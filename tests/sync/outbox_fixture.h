// Fixture of the outbox and draft tests: a real mail store on a temporary database and a syncer over a
// FakeIMAPSession and a FakeSMTPTransport that the test keeps pointers to.
#pragma once

#include "content/outgoing_message.h"
#include "privacy/mail_html_pipeline.h"
#include "store/mail_store.h"
#include "support/temp_dir.h"
#include "sync/account_syncer.h"
#include "sync/fake_imap_session.h"
#include "sync/fake_smtp_transport.h"
#include "sync/syncer_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace tolvex::test {

class OutboxFixture : public ::testing::Test {
protected:
    static constexpr const char* account = "acct-1";

    OutboxFixture()
        : store_(std::make_shared<MailStore>((folder_ / "mail.sqlite").string(), syncerTestKey())) {
        syncer_ = makeSyncer(store_, true, true);
    }

    // A syncer of the account over its own fakes; the pointers of the last one made are kept.
    std::unique_ptr<AccountSyncer> makeSyncer(std::shared_ptr<MailStore> store, bool withSMTP,
                                              bool saveSentCopy) {
        auto fake = std::make_unique<FakeIMAPSession>();
        fake_ = fake.get();
        std::unique_ptr<FakeSMTPTransport> smtp;
        if (withSMTP) {
            smtp = std::make_unique<FakeSMTPTransport>();
            smtp_ = smtp.get();
        }
        return std::make_unique<AccountSyncer>(account, std::move(store), std::move(fake),
                                               MailHTMLPipeline::standard(), 200, std::move(smtp),
                                               saveSentCopy);
    }

    static OutgoingMessage message(const std::string& subject) {
        return OutgoingMessage::make(MailAddress::make("Me", "me@example.org"),
                                     {MailAddress::make("Ann", "ann@example.org")}, {}, {}, subject, "Hello.",
                                     {}, std::nullopt, {});
    }

    // A fixed clock well after anything queued now, to the millisecond as the store keeps it.
    static Timestamp fixedNow() {
        return std::chrono::time_point_cast<std::chrono::milliseconds>(currentTimestamp() +
                                                                       std::chrono::hours(1));
    }

    void addFolder(const std::string& name, const char* role) {
        store_->saveFolders({storedFolder(account, name, std::string(role))});
        fake_->addFolder({name, std::nullopt, true});
    }

    MailStore& store() { return *store_; }
    FakeIMAPSession& fake() { return *fake_; }
    FakeSMTPTransport& smtp() { return *smtp_; }
    AccountSyncer& syncer() { return *syncer_; }

    TempDir folder_;
    std::shared_ptr<MailStore> store_;
    FakeIMAPSession* fake_ = nullptr;
    FakeSMTPTransport* smtp_ = nullptr;
    std::unique_ptr<AccountSyncer> syncer_;
};

} // namespace tolvex::test
