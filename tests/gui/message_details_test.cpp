// The message details panel: its rows from the stored message, the headers and the receiving server's
// authentication results (the examples of RFC 8601 Appendix B), and the panel itself.
#include "gui/logic/message_details_rows.h"
#include "gui/reader/message_details_view.h"
#include "gui/reader/selectable_text.h"
#include "gui/reader_fixture.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvex {
namespace {

using namespace std::chrono;
using Row = MessageDetailsRows::Row;

// Compares the detail rows made from a stored message, its raw source if there is one, and either
// the receiving server's name or an origin already worked out, then checks the panel that shows
// them. The stored message and the headers carry different senders and subjects, so the results
// show which side a row takes. With readable headers the sender comes from them, while the subject
// stays the stored one. The origin rows come last and appear only for results the receiving server
// itself wrote.
StoredMessage stored(const std::string& subject) {
    StoredMessage message;
    message.fromName = "Chloé Martin";
    message.fromAddress = "chloe@example.com";
    message.subject = subject;
    message.date = test::berlinTime(2026y / December / 27d, 9, 30);
    return message;
}

// Empty results leave the whole header out instead of writing one without a value. The blank line
// ends the headers, so "Body" is not part of them.
Bytes source(const std::string& results) {
    const std::string text =
        (results.empty() ? std::string() : "Authentication-Results: " + results + "\r\n") +
        "From: Chloe <chloe@example.com>\r\n"
        "To: Ann Example <ann@example.org>, ben@example.net\r\n"
        "Cc: \"Dev Team\" <team@example.org>\r\n"
        "Subject: Parsed subject\r\n"
        "Date: Sun, 27 Dec 2026 09:30:00 +0100\r\n"
        "Message-ID: <1@example.com>\r\n"
        "\r\n"
        "Body\r\n";
    return Bytes(text.begin(), text.end());
}

// The character before AM is a narrow no-break space; a plain space would not match. The text also
// assumes the pinned locale.
const std::string dateText = "Sunday, December 27, 2026 at 9:30\u202fAM";

// "Chloe" without the accent is the header's spelling, and the stored name has it. The quotes
// around "Dev Team" belong to the header syntax and are gone from the row.
std::vector<Row> headerRows() {
    return {{"from", "Chloe <chloe@example.com>"},
            {"to", "Ann Example <ann@example.org>, ben@example.net"},
            {"cc", "Dev Team <team@example.org>"},
            {"date", dateText},
            {"subject", "Stored subject"}};
}

TEST(MessageDetails, OriginFromTheAppendixExamples) {
    // The date row is written in the reader's locale, so without this the expected text would
    // depend on the machine.
    test::pinReaderLocale();
    // The origin lists just the rows expected after the header rows; an empty one means that none
    // are added.
    struct Case {
        const char* example;
        std::string results;
        std::string receivingServer;
        std::vector<Row> origin;
    };
    // A pass gives a row and a fail does not. In the failing SPF case the passed auth result adds
    // nothing either, so "checked by" goes as well. In B.6 the results name example.net while the
    // mail was received by example.com, so even a passed signature is ignored.
    const Case cases[] = {
        // Nothing was checked: "checked by" alone is not shown.
        {"B.2", "example.org 1; none", "example.org", {}},
        {"B.3",
         "example.com; spf=pass smtp.mailfrom=example.net",
         "example.com",
         {{"mailed-by", "example.net"}, {"checked by", "example.com"}}},
        {"B.5",
         "example.com; dkim=pass (good signature) header.d=example.com",
         "example.com",
         {{"signed-by", "example.com"}, {"checked by", "example.com"}}},
        {"B.5 failing SPF",
         "example.com; auth=pass (cram-md5) smtp.auth=sender@example.com; spf=fail smtp.mailfrom=example.com",
         "example.com",
         {}},
        {"B.6 another server's results",
         "example.net; dkim=pass (good signature) header.i=@newyork.example.com",
         "example.com",
         {}},
        {"no results", "", "example.com", {}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.example);
        std::vector<Row> expected = headerRows();
        // Appending fixes the order too: the origin rows must follow the subject.
        expected.insert(expected.end(), entry.origin.begin(), entry.origin.end());
        EXPECT_EQ(
            MessageDetailsRows::make(stored("Stored subject"), source(entry.results), entry.receivingServer),
            expected);
    }
}

TEST(MessageDetails, WithoutSourceOrHeaders) {
    test::pinReaderLocale();
    // An empty subject turns into "(no subject)". Without a source there are no recipients to
    // show, so the "to" and "cc" rows are missing and the sender is the stored one.
    StoredMessage message = stored("");
    EXPECT_EQ(MessageDetailsRows::make(message, std::nullopt, "example.com"),
              (std::vector<Row>{{"from", "Chloé Martin <chloe@example.com>"},
                                {"date", dateText},
                                {"subject", "(no subject)"}}));
    // Without a name the address stands alone, with no angle brackets, and without a date the
    // whole row is left out.
    message.fromName.clear();
    message.date.reset();
    EXPECT_EQ(MessageDetailsRows::make(message, std::nullopt, "example.com"),
              (std::vector<Row>{{"from", "chloe@example.com"}, {"subject", "(no subject)"}}));

    // Headers that can't be read: the stored sender, plus the origin that is found.
    MessageDetails none;
    // This form of the call takes the finished origin in place of a server name, so no results are
    // parsed and the two values appear as given.
    SenderVerification::Origin origin;
    origin.signedBy = "example.com";
    origin.checkedBy = "mx.example.org";
    EXPECT_EQ(MessageDetailsRows::make(message, std::nullopt, origin),
              (std::vector<Row>{{"from", "chloe@example.com"},
                                {"subject", "(no subject)"},
                                {"signed-by", "example.com"},
                                {"checked by", "mx.example.org"}}));
    // Headers that are present but empty give the same rows as none at all, and an empty origin
    // adds nothing.
    EXPECT_EQ(MessageDetailsRows::make(message, none, SenderVerification::Origin{}),
              (std::vector<Row>{{"from", "chloe@example.com"}, {"subject", "(no subject)"}}));
}

TEST(MessageDetails, PanelShowsTheRowsAsSelectableTextAndNeverTheSource) {
    test::ReaderModel reader;
    const Bytes raw = source("example.com; spf=pass smtp.mailfrom=example.net");
    MessageDetailsView panel(stored("<b>Stored</b> subject"), raw, "example.com", nullptr);
    ASSERT_EQ(panel.width(), MessageDetailsView::panelWidth);
    std::vector<std::string> labels;
    // Finds the row names alone, which shows that the values are widgets of another kind. Plain
    // text format keeps Qt from guessing that a text is markup.
    for (const QLabel* const label : panel.findChildren<QLabel*>()) {
        labels.push_back(label->text().toStdString());
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    EXPECT_EQ(labels,
              (std::vector<std::string>{"from", "to", "cc", "date", "subject", "mailed-by", "checked by"}));
    const auto* const subject = panel.findChild<SelectableText*>(QStringLiteral("subject"));
    ASSERT_NE(subject, nullptr);
    // The tags must appear as typed; a subject treated as rich text would lose them.
    EXPECT_EQ(subject->text(), QStringLiteral("<b>Stored</b> subject"));
    // Tests the one flag, so further ways of interacting with the text may be set beside it.
    EXPECT_TRUE(subject->textInteractionFlags() & Qt::TextSelectableByMouse);
    // The source given to the panel holds both strings, so finding either one in a value would
    // mean that raw text got through.
    for (const SelectableText* const value : panel.findChildren<SelectableText*>()) {
        EXPECT_FALSE(value->text().contains(QStringLiteral("Authentication-Results")));
        EXPECT_FALSE(value->text().contains(QStringLiteral("Body")));
    }
}

} // namespace
} // namespace tolvex
