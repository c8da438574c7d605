// What a message row shows and how tall it is, in both densities and at every text size, and its texts
// measured as they are drawn.
#include "gui/list/row_text.h"
#include "gui/logic/message_row_content.h"
#include "gui/logic/message_row_layout.h"
#include "gui/logic/row_tag.h"
#include "gui/logic/snooze_time_label.h"
#include "gui/qt_application.h"
#include "gui/theme/theme_fonts.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace tolvex {
namespace {

using Preview = MessageRowContent::Preview;

// A read message with name, subject and snippet. Tests change single fields of it, so a different
// result can be traced to that field.
StoredMessage message() {
    StoredMessage made;
    made.id = 7;
    made.fromName = "Chloé Martin";
    made.fromAddress = "chloe@example.com";
    made.subject = "Dinner on Friday?";
    made.snippet = "Shall we say eight?";
    made.seen = true;
    return made;
}

TEST(ListRowLayout, ContentEdgeCasesInBothDensities) {
    StoredMessage noName = message();
    noName.fromName.clear();
    StoredMessage noSubject = message();
    noSubject.subject.clear();
    StoredMessage bare = message();
    bare.snippet.clear();
    StoredMessage newsletter = message();
    newsletter.listUnsubscribe = "<https://example.com/leave>";
    StoredMessage attachment = message();
    attachment.hasAttachment = true;
    StoredMessage unreadFlagged = message();
    unreadFlagged.seen = false;
    unreadFlagged.flagged = true;
    // The message inside is read and not flagged while both flags of the conversation are true, so
    // a row that shows them must have taken them from the conversation.
    const Conversation two{message(), 2, true, true};
    const Conversation one{message(), 1, false, false};

    // The defaults describe the plain read message in comfortable density; a case sets only the
    // fields in which it differs.
    struct Expect {
        std::string sender = "Chloé Martin";
        std::string subject = "Dinner on Friday?";
        bool unread = false;
        bool flagged = false;
        std::optional<std::int64_t> count;
        Preview preview = Preview::snippet;
        bool tagOnPreview = false;
        bool tagOnSubject = false;
        bool serverChip = false;
        bool serverSymbol = false;
        bool newsletterChip = false;
        bool spacer = false;
    };
    const auto comfortable = [](Expect e) { return e; };
    // Derives the compact expectation from the comfortable one. It works on a copy, so the table
    // entry stays usable for the other density.
    const auto compactOf = [](Expect e) {
        e.preview = Preview::none;
        // Each value is moved before its source is cleared, and the spacer comes last because it
        // depends on the moved values. A tag alone turns from a blank preview line with the tag
        // into no preview, the tag on the subject line and a spacer.
        e.tagOnSubject = e.tagOnPreview;
        e.tagOnPreview = false;
        e.serverSymbol = e.serverChip;
        e.serverChip = false;
        e.newsletterChip = false;
        e.spacer = e.spacer || e.tagOnSubject || e.serverSymbol;
        return e;
    };
    // The conversation pointers refer to the locals above, which must outlive the table; nullptr
    // means the row has none.
    const struct {
        const char* what;
        StoredMessage row;
        const Conversation* conversation;
        bool onServer;
        bool pending;
        bool tag;
        Expect expect;
    } cases[] = {
        {"a read message", message(), nullptr, false, false, false, {}},
        {"no name shows the address", noName, nullptr, false, false, false,
         [] {
             Expect e;
             e.sender = "chloe@example.com";
             return e;
         }()},
        {"no subject", noSubject, nullptr, false, false, false,
         [] {
             Expect e;
             e.subject = "(no subject)";
             return e;
         }()},
        {"one message shows no count", message(), &one, false, false, false, {}},
        {"the conversation decides unread, flag and count", message(), &two, false, false, false,
         [] {
             Expect e;
             e.unread = true;
             e.flagged = true;
             // A count appears from two messages on; the conversation of one message above shows
             // none.
             e.count = 2;
             return e;
         }()},
        {"without a conversation the message decides", unreadFlagged, nullptr, false, false, false,
         [] {
             Expect e;
             e.unread = true;
             e.flagged = true;
             return e;
         }()},
        {"no snippet, nothing pending, no tag: two lines", bare, nullptr, false, false, false,
         [] {
             Expect e;
             e.preview = Preview::none;
             return e;
         }()},
        {"a pending preview", bare, nullptr, false, true, false,
         [] {
             Expect e;
             // With nothing to show yet, a pending preview still takes its line, so the row has
             // the height of one with a snippet.
             e.preview = Preview::placeholder;
             return e;
         }()},
        {"a tag only keeps a blank preview line", bare, nullptr, false, false, true,
         [] {
             Expect e;
             // There is nothing to read on this line, but the tag sits on it, so the line stays.
             e.preview = Preview::blank;
             e.tagOnPreview = true;
             return e;
         }()},
        {"on the server", message(), nullptr, true, false, false,
         [] {
             Expect e;
             e.serverChip = true;
             return e;
         }()},
        {"a newsletter", newsletter, nullptr, false, false, false,
         [] {
             Expect e;
             e.newsletterChip = true;
             return e;
         }()},
        {"an attachment", attachment, nullptr, false, false, false,
         [] {
             Expect e;
             // The spacer of an attachment stays in compact density too, as compactOf never clears
             // it.
             e.spacer = true;
             return e;
         }()},
    };
    for (const auto& c : cases) {
        for (const ListDensity density : allListDensityCases) {
            const bool compact = density == ListDensity::compact;
            // Names the case and the density in each failure below, since all cases share the same
            // checks.
            SCOPED_TRACE(std::string(c.what) + (compact ? " (compact)" : " (comfortable)"));
            const Expect e = compact ? compactOf(c.expect) : comfortable(c.expect);
            const MessageRowContent content =
                MessageRowContent::make(c.row, c.conversation, c.onServer, c.pending, c.tag, density);
            EXPECT_EQ(content.sender, e.sender);
            EXPECT_EQ(content.subject, e.subject);
            EXPECT_EQ(content.unread, e.unread);
            EXPECT_EQ(content.flagged, e.flagged);
            EXPECT_EQ(content.count, e.count);
            EXPECT_EQ(content.preview, e.preview);
            EXPECT_EQ(content.tagOnPreviewLine, e.tagOnPreview);
            EXPECT_EQ(content.tagOnSubjectLine, e.tagOnSubject);
            EXPECT_EQ(content.onServerChip, e.serverChip);
            EXPECT_EQ(content.onServerSymbol, e.serverSymbol);
            EXPECT_EQ(content.newsletterChip, e.newsletterChip);
            EXPECT_EQ(content.subjectSpacer(), e.spacer);

            // The layout has exactly the lines the content has, and the height the list is given.
            const MessageRowLayout layout =
                MessageRowLayout::make(density, TextSize::standard, false, 320, content);
            // The optional lines of the layout have to agree with the content in both directions:
            // none missing and none extra.
            EXPECT_EQ(layout.previewLine.has_value(), content.hasPreviewLine());
            EXPECT_EQ(layout.chipLine.has_value(), content.hasChipLine());
            // rowHeight works from two flags and takes no width, so it must arrive at the same
            // height as the full layout made at 320. If the two drift apart, rows and their
            // contents no longer fit each other.
            EXPECT_EQ(layout.height,
                      MessageRowLayout::rowHeight(density, TextSize::standard, false,
                                                  content.hasPreviewLine(), content.hasChipLine()));
        }
    }
}

TEST(ListRowLayout, HeightsByDensityAndTextSize) {
    // Comfortable: the avatar (40) or the lines, with 10 above and below; compact: 26 and 6.
    EXPECT_EQ(MessageRowLayout::rowHeight(ListDensity::comfortable, TextSize::standard, false, false, false),
              60);
    EXPECT_EQ(MessageRowLayout::rowHeight(ListDensity::comfortable, TextSize::standard, false, true, false),
              75);
    EXPECT_EQ(MessageRowLayout::rowHeight(ListDensity::comfortable, TextSize::standard, false, true, true),
              98);
    // Here the lines decide as well: 49 less 2 × 6 leaves 37, more than the avatar's 26.
    EXPECT_EQ(MessageRowLayout::rowHeight(ListDensity::compact, TextSize::standard, false, true, true), 49);
    // A ring makes the avatar block 5 larger.
    EXPECT_EQ(MessageRowLayout::rowHeight(ListDensity::comfortable, TextSize::standard, true, false, false),
              65);
    for (const ListDensity density : allListDensityCases) {
        // Starts again for each density. The check needs allTextSizeCases to run from the smallest
        // to the largest size.
        double previous = 0;
        for (const TextSize size : allTextSizeCases) {
            // The preview line is switched on so that the text decides the height. Without it the
            // fixed avatar could hide a small growth of the text.
            const double height = MessageRowLayout::rowHeight(density, size, false, true, false);
            EXPECT_GT(height, previous) << toRaw(size);
            previous = height;
        }
    }

    // Fonts scale with the text size, symbols do not; the unread mark sits in the left padding at the
    // avatar's middle.
    StoredMessage row = message();
    const MessageRowContent content =
        MessageRowContent::make(row, nullptr, false, false, false, ListDensity::compact);
    const MessageRowLayout small =
        MessageRowLayout::make(ListDensity::compact, TextSize::small, false, 320, content);
    // The factor for small text is 0.9, giving 12.6 here and 11.25 for the preview. Both sizes are
    // set although the compact row has no preview line.
    EXPECT_DOUBLE_EQ(small.senderSize, 14 * 0.9);
    EXPECT_DOUBLE_EQ(small.previewSize, 12.5 * 0.9);
    const MessageRowLayout larger = MessageRowLayout::make(
        ListDensity::comfortable, TextSize::larger, false, 320,
        MessageRowContent::make(row, nullptr, false, false, false, ListDensity::comfortable));
    EXPECT_DOUBLE_EQ(larger.subjectSize, 16.9);
    EXPECT_DOUBLE_EQ(larger.dateSize, 15.6);
    EXPECT_EQ(larger.unreadMark.x, 0);
    // Both sides are middles: 4 is half the height of the mark and 20 half of the avatar, which
    // stays at 40 even with larger text.
    EXPECT_EQ(larger.unreadMark.y + 4, larger.avatar.y + 20);
    // Left padding, avatar and gap: the text starts at 64.
    EXPECT_EQ(larger.senderLine.x, 12 + 40 + 12);
}

TEST(ListRowTag, TagsBySnoozeFolderSearchAndAccounts) {
    StoredMessage inbox = message();
    inbox.accountID = "ann@example.org";
    inbox.mailbox = "INBOX";
    inbox.messageID = "<a@example.org>";
    StoredMessage snoozed = inbox;
    snoozed.mailbox = "Snoozed";
    // Lies in the Snoozed mailbox, but its id is not in the map of return times below.
    StoredMessage snoozedUnknown = snoozed;
    snoozedUnknown.messageID = "<unknown@example.org>";
    // Taken once and used for the wake time, the expected label and the call under test, so the
    // passing of time cannot make the labels differ.
    const Timestamp now = currentTimestamp();
    const Timestamp wake = now + std::chrono::hours(30);
    const std::map<std::string, Timestamp> returns = {{"<a@example.org>", wake}};
    // Builds a context for one table entry. It keeps a pointer to the map of return times, which
    // therefore has to outlive the whole table.
    const auto context = [&](std::optional<FolderRef> folder, bool searching, std::size_t accounts) {
        RowTagContext made;
        made.searching = searching;
        made.selectedFolder = std::move(folder);
        made.accountCount = accounts;
        made.accountLabel = [](const std::string& account) {
            // Another account gives "?", so a label made from the wrong account would show in the
            // comparison.
            return account == "ann@example.org" ? "Ann" : "?";
        };
        made.snoozedUntil = &returns;
        return made;
    };
    const auto account = RowTag::Tint::account;
    // A known return time wins over search and folder. Flagged and searches name the mailbox, with
    // the account in front when there are two; All Inboxes names just the account, and nothing
    // when there is one.
    const struct {
        const char* what;
        RowTagContext context;
        StoredMessage row;
        std::optional<RowTag> tag;
    } cases[] = {
        {"a snoozed message, whatever the mailbox", context(FolderRef::allInboxes(), true, 2), snoozed,
         RowTag{"until " + snoozeTimeLabel(wake, now), RowTag::Tint::flag}},
        {"Snoozed without a return time", context(FolderRef::folder("a", "Snoozed"), false, 1),
         snoozedUnknown, std::nullopt},
        {"Flagged, two accounts", context(FolderRef::flagged(), false, 2), inbox,
         RowTag{"Ann \u00B7 INBOX", account}},
        {"Flagged, one account", context(FolderRef::flagged(), false, 1), inbox, RowTag{"INBOX", account}},
        {"searching, two accounts", context(FolderRef::folder("a", "INBOX"), true, 2), inbox,
         RowTag{"Ann \u00B7 INBOX", account}},
        {"All Inboxes, two accounts", context(FolderRef::allInboxes(), false, 2), inbox,
         RowTag{"Ann", account}},
        {"All Inboxes, one account", context(FolderRef::allInboxes(), false, 1), inbox, std::nullopt},
        {"an account folder", context(FolderRef::folder("a", "INBOX"), false, 2), inbox, std::nullopt},
        {"To Reply", context(FolderRef::toReply(), false, 2), inbox, std::nullopt},
        {"Waiting", context(FolderRef::waiting(), false, 2), inbox, std::nullopt},
        {"nothing selected", context(std::nullopt, false, 2), inbox, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.context.rowTag(c.row, now), c.tag) << c.what;
        // kind() must answer none exactly when rowTag() gives no tag. That includes the snoozed
        // message without a return time, where the mailbox alone is not enough.
        EXPECT_EQ(c.context.kind(c.row) != RowTagContext::Kind::none, c.tag.has_value()) << c.what;
    }
}

TEST(ListRowText, AShortTextGivenItsOwnWidthIsDrawnWhole) {
    // Fonts cannot be measured or drawn before the application object exists.
    test::qtApplication();
    QImage canvas(400, 40, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    for (const double size : {10.0, 12.0, 14.0}) {
        const QFont font = themeFont(size);
        for (const char* text :
             {"INBOX", "Archive", "until 19:00", "Yesterday", "Work \u00b7 Sent Items", "12"}) {
            const QString line = QString::fromUtf8(text);
            // Measured by RowText itself, so the test checks that measuring and drawing agree,
            // whichever font the machine supplies.
            const double width = RowText::width(line, font);
            // Starts as true, so the check for false below fails if draw does not set it.
            bool cut = true;
            // draw returns the width it used; given exactly the measured width, it must use all of
            // it, within 0.01 for rounding.
            EXPECT_NEAR(RowText::draw(painter, font, Qt::black, line, 0, 20, width, false, &cut), width, 0.01)
                << text;
            EXPECT_FALSE(cut) << text << " at " << size;
            // Three units less than needed must be reported as cut. The flag is false from the
            // draw before, so draw has to set it again.
            RowText::draw(painter, font, Qt::black, line, 0, 20, width - 3, false, &cut);
            EXPECT_TRUE(cut) << text << " at " << size;
        }
    }
}

} // namespace
} // namespace tolvex
