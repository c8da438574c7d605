// The message list, the open message and paging back against a real Dovecot on 127.0.0.1.
#include "app/mailbox_fixture.h"
#include "net/imap/live_imap_session.h"
#include "support/dovecot_server.h"
#include "support/peer_required.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tolvex::test {
namespace {

constexpr const char* alice = "alice@example.test";
constexpr int folderSize = 1'000;

// A maildir of `count` messages, each its own conversation, to import in one go.
void writeMaildir(const std::filesystem::path& root, int count) {
    for (const char* sub : {"cur", "new", "tmp"}) {
        std::filesystem::create_directories(root / sub);
    }
    for (int n = 1; n <= count; ++n) {
        std::ofstream file(root / "cur" /
                               (std::to_string(1'700'000'000 + n) + ".m" + std::to_string(n) + ":2,"),
                           std::ios::binary);
        const int day = 1 + n / 60;
        const int minute = n % 60;
        file << "From: Ann <ann@example.org>\r\nTo: alice@example.test\r\nSubject: Note " << n
             << "\r\nMessage-ID: <note" << n << "@example.org>\r\nDate: Mon, " << day
             << " Jan 2024 10:" << (minute < 10 ? "0" : "") << minute << ":00 +0000\r\nMIME-Version: 1.0\r\n"
             << "Content-Type: text/plain; charset=utf-8\r\n\r\nBody of note " << n << ".\r\n";
    }
    std::filesystem::permissions(root.parent_path(), std::filesystem::perms::all);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.parent_path())) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::all);
    }
}

TEST(MessageListLive, AThousandMessageFolderListsTheNewest500OpensFromTheStoreAndPagesBack) {
    std::unique_ptr<DovecotServer> dovecot;
    try {
        dovecot = std::make_unique<DovecotServer>();
    } catch (const std::exception& error) {
        TOLVEX_PEER_MISSING(std::string("Dovecot could not be started: ") + error.what());
    }
    TempDir source;
    writeMaildir(source / "import", folderSize);
    // The source's root folder is its INBOX; imported under no parent it fills the user's INBOX.
    dovecot->doveadm("import -u alice maildir:" + (source / "import").string() + " '' all");

    MailboxFixture fixture;
    auto ledger = std::make_shared<NetworkLedger>(fixture.store);
    const ServerEndpoint endpoint{"127.0.0.1", dovecot->imapsPort(), TransportSecurity::implicitTLS};
    const std::shared_ptr<LiveIMAPSession> connected = LiveIMAPSession::connect(
        endpoint, "alice", "secret", ledger, alice, TLSSettings{dovecot->certificatePath()});
    fixture.connect(alice,
                    std::make_unique<LiveIMAPSession>(connected->server(), connected->endpoint(),
                                                      connected->ledger(), connected->accountID()),
                    600);
    const std::optional<FolderRef> inbox = fixture.model->inboxFolderRef(alice);
    ASSERT_TRUE(inbox);
    fixture.sync(alice, inbox->name);
    AppModel& model = *fixture.model;
    model.selectedFolder = *inbox;

    ASSERT_EQ(model.messages->size(), 500u);
    EXPECT_EQ(model.messages->front().subject, "Note 1000");
    EXPECT_EQ(model.messages->back().subject, "Note 501");
    EXPECT_TRUE(model.hasOlderMail.get());

    // The body is fetched once: with the message gone from the server it still opens from the store.
    const StoredMessage opened = model.messages->front();
    model.selectMessage(opened.id);
    fixture.loop.runUntilIdle();
    ASSERT_TRUE(model.body->has_value());
    EXPECT_NE(model.body.get()->text.value_or("").find("Body of note 1000."), std::string::npos);
    dovecot->doveadm("expunge -u alice mailbox " + inbox->name + " uid " + std::to_string(opened.uid));
    model.selectMessage(std::nullopt);
    model.selectMessage(opened.id);
    fixture.loop.runUntilIdle();
    ASSERT_TRUE(model.body->has_value());
    EXPECT_FALSE(model.lastError->has_value()) << *model.lastError.get();

    // The 100 stored behind the list come first, without the server.
    model.loadOlderMail();
    EXPECT_FALSE(model.loadingOlder.get());
    EXPECT_EQ(model.listLimit.get(), 600);
    EXPECT_EQ(model.messages->size(), 600u);
    EXPECT_EQ(model.messages->back().subject, "Note 401");
    EXPECT_TRUE(model.hasOlderMail.get());

    model.loadOlderMail();
    fixture.loop.runUntilIdle();
    EXPECT_FALSE(model.loadingOlder.get());
    // The 400 stored (all that was left) raise the limit by as much.
    EXPECT_EQ(fixture.store->fetchMessages(alice, inbox->name, 2'000).size(),
              static_cast<std::size_t>(folderSize));
    EXPECT_EQ(model.listLimit.get(), 1'000);
    EXPECT_EQ(model.messages->size(), 1'000u);
    EXPECT_EQ(model.messages->back().subject, "Note 1");
    EXPECT_FALSE(model.hasOlderMail.get());
}

} // namespace
} // namespace tolvex::test
