// Rows made from server headers: every field copied, the category from the user's choice or the
// classifier.
#include "syncer_test_support.h"

#include "store/sql/database_queue.h"
#include "store/codec/encrypted_connection.h"
#include "store/text/mail_classifier.h"
#include "store/sql/sql_connection.h"

#include <limits>

namespace tolvex::test {
namespace {

using StoredMessageFromHeader = SyncerFixture<>;

// The address keeps mixed case so that a test can tell a copied spelling from a normalised one.
// The UID is the largest 32-bit value, 4294967295, which a signed 32-bit field could not hold.
RemoteHeader fullHeader() {
    RemoteHeader header(std::numeric_limits<std::uint32_t>::max(), "<a1@example.org>", "<parent@example.org>",
                        "Quarterly report", "Ann Lee", "Ann.Lee@Example.ORG",
                        Timestamp(std::chrono::milliseconds(1'700'000'000'123)), true, false, true, 4096,
                        "<mailto:leave@example.org>", true, "<root@example.org> <parent@example.org>");
    // `listID`, `precedence` and `autoSubmitted` are signals for the classifier; the copying test
    // below looks for no such fields in the row.
    header.listID = "<reports.example.org>";
    header.precedence = "bulk";
    header.autoSubmitted = "auto-generated";
    header.hasAttachment = true;
    return header;
}

TEST_F(StoredMessageFromHeader, CopiesTheHeaderAndLeavesTheStoresFieldsEmpty) {
    const RemoteHeader header = fullHeader();
    const StoredMessage row = syncer().makeStoredMessage(header, "INBOX/Reports");
    // `id`, `snippet`, `threadID` and `senderVerified` have no counterpart in the header, so a new
    // row must leave them absent, or empty in the case of the snippet.
    EXPECT_EQ(row.id, std::nullopt);
    EXPECT_EQ(row.accountID, account);
    EXPECT_EQ(row.mailbox, "INBOX/Reports");
    EXPECT_EQ(row.uid, 4294967295);
    EXPECT_EQ(row.messageID, header.messageID);
    EXPECT_EQ(row.subject, "Quarterly report");
    EXPECT_EQ(row.fromName, "Ann Lee");
    EXPECT_EQ(row.fromAddress, "Ann.Lee@Example.ORG");
    EXPECT_EQ(row.date, header.date);
    EXPECT_EQ(row.snippet, "");
    EXPECT_TRUE(row.seen);
    EXPECT_FALSE(row.flagged);
    EXPECT_TRUE(row.answered);
    EXPECT_EQ(row.size, 4096);
    EXPECT_EQ(row.inReplyTo, "<parent@example.org>");
    EXPECT_EQ(row.listUnsubscribe, "<mailto:leave@example.org>");
    EXPECT_TRUE(row.listUnsubscribePost);
    EXPECT_EQ(row.references, "<root@example.org> <parent@example.org>");
    EXPECT_EQ(row.threadID, std::nullopt);
    EXPECT_EQ(row.hasAttachment, true);
    EXPECT_EQ(row.senderVerified, std::nullopt);

    // The row saves and reads back with its full UID.
    store().saveMessages({row});
    // The lookup takes account, mailbox and UID, so a UID narrowed anywhere on the way in or out
    // would find no row or show a different number below.
    const auto saved = store().fetchMessageByUID(account, "INBOX/Reports", 4294967295);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->uid, 4294967295);
}

// A header that gives no size or attachment information must not turn into a size of 0 or "no
// attachment": absent means unknown. `listUnsubscribePost` is different, since it reads as false
// when nothing was set.
TEST_F(StoredMessageFromHeader, AnUnknownSizeAndAttachmentStayAbsent) {
    RemoteHeader header;
    header.uid = 12;
    header.subject = "Hi";
    const StoredMessage row = syncer().makeStoredMessage(header, "INBOX");
    EXPECT_EQ(row.size, std::nullopt);
    EXPECT_EQ(row.hasAttachment, std::nullopt);
    EXPECT_EQ(row.messageID, std::nullopt);
    EXPECT_FALSE(row.listUnsubscribePost);
}

// The expected category comes from the classifier itself, fed with signals built here by hand.
// What is tested is therefore how `makeStoredMessage` maps header fields to signals, not the
// classifier's rules. No sender choice is stored in this test, so none can override the result.
TEST_F(StoredMessageFromHeader, TheClassifierDecidesFromTheHeaderSignals) {
    RemoteHeader plain;
    plain.uid = 1;
    plain.fromAddress = "friend@example.org";
    plain.subject = "Lunch tomorrow?";
    RemoteHeader bulk = fullHeader();
    RemoteHeader receipt;
    receipt.uid = 2;
    receipt.fromAddress = "no-reply@shop.example";
    receipt.subject = "Your order has shipped";
    RemoteHeader listed;
    listed.uid = 3;
    listed.fromAddress = "deals@shop.example";
    listed.subject = "50% off everything";
    listed.listUnsubscribe = "<https://shop.example/u>";

    for (const RemoteHeader& header : {plain, bulk, receipt, listed}) {
        MailClassifier::Signals signals;
        signals.fromAddress = header.fromAddress;
        signals.subject = header.subject;
        // The classifier is told just whether an unsubscribe header exists; its text plays no
        // part. Of the four headers, `bulk` and `listed` carry one.
        signals.listUnsubscribe = header.listUnsubscribe.has_value();
        signals.listID = header.listID;
        signals.precedence = header.precedence;
        signals.autoSubmitted = header.autoSubmitted;
        EXPECT_EQ(syncer().makeStoredMessage(header, "INBOX").category, MailClassifier::classify(signals))
            << header.subject;
    }
    // Address and subject alone are enough for a plain message.
    EXPECT_EQ(syncer().makeStoredMessage(plain, "INBOX").category, MailCategory::primary);
}

TEST_F(StoredMessageFromHeader, TheUsersChoiceForTheSenderWinsWhateverTheLetterCase) {
    RemoteHeader header = fullHeader();
    // The values are positional and must follow the field order of `Signals`. The third,
    // `listUnsubscribe`, is true because `fullHeader` sets that header.
    MailClassifier::Signals signals{header.fromAddress, header.subject,    true,
                                    header.listID,      header.precedence, header.autoSubmitted};
    // If the classifier chose social by itself, the expectations below would hold without any
    // stored choice being read.
    ASSERT_NE(MailClassifier::classify(signals), MailCategory::social);
    // The choice is saved in lower case, then looked up with the mixed-case address of
    // `fullHeader` and again in capitals, so a case-sensitive comparison fails at least once.
    store().setSenderCategory("ann.lee@example.org", MailCategory::social);
    EXPECT_EQ(syncer().makeStoredMessage(header, "INBOX").category, MailCategory::social);
    header.fromAddress = "ANN.LEE@EXAMPLE.ORG";
    EXPECT_EQ(syncer().makeStoredMessage(header, "INBOX").category, MailCategory::social);
}

TEST_F(StoredMessageFromHeader, AFailedChoiceLookupFallsBackToTheClassifier) {
    RemoteHeader header;
    header.uid = 9;
    header.fromAddress = "friend@example.org";
    header.subject = "Hello";
    // Forums differs from the primary category expected at the end, so the result shows whether
    // the choice or the classifier decided.
    store().setSenderCategory("friend@example.org", MailCategory::forums);
    // Behind the store's back: the table of choices goes, so the lookup throws.
    DatabaseQueue raw(EncryptedConnection::open((folder_ / "mail.sqlite").string(), syncerTestKey()));
    // A second connection to the same file, opened with the same key, drops the table while the
    // fixture's store stays open.
    raw.write([](SQLConnection& db) { db.execute("DROP TABLE sender_category"); });
    // Shows that the lookup really throws. Had it merely returned no choice, the next line would
    // pass without testing the fallback from an error.
    EXPECT_ANY_THROW(store().fetchSenderCategory("friend@example.org"));
    EXPECT_EQ(syncer().makeStoredMessage(header, "INBOX").category, MailCategory::primary);
}

} // namespace
} // namespace tolvex::test
