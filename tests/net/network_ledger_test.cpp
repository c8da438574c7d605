/*
 * Checks that each recorded connection becomes one row in the mail store, for both forms of
 * record(), and that a ledger without a working store does not disturb its caller. The fixture
 * opens one encrypted database in a temporary folder and gives the same store to the ledger that
 * writes and to the tests that read back. A test therefore records first and compares the fetched
 * rows afterwards. The last test pins the raw texts of the kinds, which are also what a row holds
 * as its kind.
 */
#include "net/network_ledger.h"

#include "store/codec/encrypted_connection.h"
#include "store/mail_store.h"
#include "store/sql/database_queue.h"
#include "store/sql/sql_connection.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>

namespace tolvex {
namespace {

// The order of the fields matters, because members are initialised as declared: store_ needs
// folder_, through path(), and key_, and ledger_ needs store_.
class NetworkLedgerTest : public ::testing::Test {
protected:
    std::string path() const { return (folder_ / "mail.sqlite").string(); }

    test::TempDir folder_;
    Bytes key_ = Bytes(32, 0x5a);
    std::shared_ptr<MailStore> store_ = std::make_shared<MailStore>(path(), key_);
    NetworkLedger ledger_{store_};

    std::vector<NetworkEvent> rows() { return store_->fetchNetworkEvents(100); }
};

TEST_F(NetworkLedgerTest, WritesTheHostInLowerCaseAndTheDetailUnchanged) {
    const Timestamp before = currentTimestamp();
    ledger_.record(NetworkLedger::Kind::unsubscribe, "Lists.Example.ORG", 443, true, "a@example.org",
                   "Unsubscribe from  \"News\" ");
    const auto written = rows();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].host, "lists.example.org");
    EXPECT_EQ(written[0].detail, "Unsubscribe from  \"News\" ");
    EXPECT_EQ(written[0].kind, "unsubscribe");
    EXPECT_EQ(written[0].accountID, "a@example.org");
    EXPECT_EQ(written[0].port, 443);
    EXPECT_TRUE(written[0].encrypted);
    // The lower bound leaves a millisecond of slack, so a stored time that has lost its finest
    // digits still passes.
    EXPECT_GE(written[0].at, before - std::chrono::milliseconds(1));
    EXPECT_LE(written[0].at, currentTimestamp());
}

TEST_F(NetworkLedgerTest, FirstFormWithoutPortOrAccountStoresNeither) {
    ledger_.record(NetworkLedger::Kind::browser, "example.com", std::nullopt, false, std::nullopt,
                   "Open a link");
    const auto written = rows();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].port, std::nullopt);
    EXPECT_EQ(written[0].accountID, std::nullopt);
    EXPECT_FALSE(written[0].encrypted);
}

TEST_F(NetworkLedgerTest, EndpointFormTakesPortAndEncryptionFromTheEndpoint) {
    const struct {
        TransportSecurity security;
        int port;
        bool encrypted;
    } cases[] = {
        {TransportSecurity::plainText, 143, false},
        {TransportSecurity::startTLS, 143, true},
        {TransportSecurity::implicitTLS, 993, true},
    };
    // STARTTLS counts as encrypted although it shares port 143 with the plain case, so the port
    // alone cannot decide the flag. Rows pile up over the loop, and reading rows[0] relies on the
    // newest row coming first.
    for (const auto& c : cases) {
        ledger_.record(NetworkLedger::Kind::imap, ServerEndpoint{"IMAP.Example.com", c.port, c.security},
                       "me@example.com", "Sign in and sync");
        const auto written = rows();
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written[0].encrypted, c.encrypted) << toRaw(c.security);
        EXPECT_EQ(written[0].port, c.port);
        EXPECT_EQ(written[0].host, "imap.example.com");
        EXPECT_EQ(written[0].kind, "imap");
    }
    EXPECT_EQ(rows().size(), 3u);
}

// A detached ledger has nowhere to write: recording through it must simply not fail.
TEST(NetworkLedgerDetached, RecordingWithoutStoreFailsNothing) {
    const NetworkLedger detached(nullptr);
    EXPECT_NO_THROW(
        detached.record(NetworkLedger::Kind::ai, "api.example.com", 443, true, std::nullopt, "Ask"));
    EXPECT_NO_THROW(detached.record(NetworkLedger::Kind::smtp,
                                    ServerEndpoint{"smtp.example.com", 465, TransportSecurity::implicitTLS},
                                    std::nullopt, "Send"));
    EXPECT_EQ(detached.store(), nullptr);
}

TEST_F(NetworkLedgerTest, AFailingStoreLosesTheRowSilently) {
    // A second connection with the same path and key drops the table behind the back of store_.
    // The fetch at the end must throw, which proves that the table was really gone when record()
    // stayed quiet.
    DatabaseQueue raw(EncryptedConnection::open(path(), key_));
    raw.write([](SQLConnection& db) { db.execute("DROP TABLE network_event"); });
    EXPECT_NO_THROW(
        ledger_.record(NetworkLedger::Kind::logo, "example.com", 443, true, std::nullopt, "Logo"));
    EXPECT_THROW(store_->fetchNetworkEvents(10), std::exception);
}

TEST(NetworkLedgerKind, RawTextsRoundTripExactly) {
    const char* texts[] = {"imap",          "imapPush", "smtp", "unsubscribe", "oauth",
                           "remoteContent", "browser",  "ai",   "update",      "logo"};
    // The sizes must agree before the loop indexes both lists, and the texts must stand in the
    // order of allKinds.
    ASSERT_EQ(std::size(texts), NetworkLedger::allKinds.size());
    for (size_t i = 0; i < std::size(texts); ++i) {
        EXPECT_EQ(toRaw(NetworkLedger::allKinds[i]), texts[i]);
        EXPECT_EQ(fromRaw<NetworkLedger::Kind>(texts[i]), NetworkLedger::allKinds[i]);
    }
    // Matching is exact: "imappush" differs from "imapPush" only in one capital and still gives no
    // kind.
    for (const char* unknown : {"IMAP", "mail", "imappush", ""})
        EXPECT_EQ(fromRaw<NetworkLedger::Kind>(unknown), std::nullopt) << unknown;
}

} // namespace
} // namespace tolvex
