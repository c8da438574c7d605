// The invitation card: its texts for requests, cancellations and partial invitations, and its answers.
#include "app/theme/theme_settings.h"
#include "gui/logic/invite_card_text.h"
#include "gui/reader/invite_card.h"
#include "gui/reader_fixture.h"
#include "gui/theme/theme_colors.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tolvex {
namespace {

using namespace std::chrono;

// Reads a stored invitation as raw bytes and parses it. A stream that could not be opened yields
// no bytes instead of an error, so a missing file first shows at the parse check, which prints its
// name.
CalendarInvite fixture(const std::string& name) {
    std::ifstream file(std::string(TOLVEX_SOURCE_DIR "/tests/gui/fixtures/") + name, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration. Binary mode leaves the file's line ends as they are for the parser.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
    const std::optional<CalendarInvite> parsed = CalendarInvite::parse(bytes);
    // A function that returns a value cannot use ASSERT, so the test goes on after a failed parse;
    // value_or then hands it a default invite instead of reading an empty optional.
    EXPECT_TRUE(parsed) << name;
    return parsed.value_or(CalendarInvite{});
}

// Builds a request without organizer or attendees. Start and end are assigned only when given, so
// a missing time keeps the default state of the field.
CalendarInvite invite(std::optional<Timestamp> start, std::optional<Timestamp> end, bool allDay) {
    CalendarInvite made;
    made.method = "REQUEST";
    made.uid = "uid-1";
    made.summary = "Planning";
    if (start) {
        made.start = *start;
    }
    if (end) {
        made.end = *end;
    }
    made.allDay = allDay;
    return made;
}

TEST(InviteCard, TimeLine) {
    // The expected strings spell out one locale's dates and 12-hour times, so the locale is pinned
    // before any text is made.
    test::pinReaderLocale();
    const Timestamp nine = test::berlinTime(2026y / March / 3d, 9, 0);
    const Timestamp ten = test::berlinTime(2026y / March / 3d, 10, 30);
    const Timestamp nextDay = test::berlinTime(2026y / March / 4d, 11, 0);
    struct Case {
        const char* what;
        CalendarInvite invite;
        std::string expected;
    };
    // The space before AM and PM is U+202F, and an ordinary space would fail the comparison. An
    // end on the same day adds its time alone; one on another day brings its own date, in a
    // shorter form: 9:00 on March 3 to 11:00 on March 4 ends in "Mar 4, 2026, 11:00 AM".
    const Case cases[] = {
        {"no start", invite(std::nullopt, ten, false), "Time not given"},
        {"no start, all day", invite(std::nullopt, std::nullopt, true), "Time not given"},
        {"all day ignores the end", invite(test::berlinTime(2026y / March / 3d, 0, 0), nextDay, true),
         "Tuesday, March 3, 2026 · all day"},
        {"start alone", invite(nine, std::nullopt, false), "Tuesday, March 3, 2026 at 9:00\u202fAM"},
        {"same day", invite(nine, ten, false), "Tuesday, March 3, 2026 at 9:00\u202fAM to 10:30\u202fAM"},
        {"two days", invite(nine, nextDay, false),
         "Tuesday, March 3, 2026 at 9:00\u202fAM to Mar 4, 2026, 11:00\u202fAM"},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(InviteCardText::timeText(entry.invite), entry.expected) << entry.what;
    }
}

TEST(InviteCard, RequestAndCancellationExamples) {
    test::pinReaderLocale();
    const CalendarInvite request = fixture("rfc5546_request.ics");
    // The second argument is the answer already given; nullopt stands for none, so the card still
    // offers the choice.
    const InviteCardText asked = InviteCardText::make(request, std::nullopt);
    EXPECT_EQ(asked.symbol, "calendar");
    EXPECT_EQ(asked.title, "Conference");
    EXPECT_EQ(asked.time, "Tuesday, July 1, 1997 at 10:00\u202fPM to 11:00\u202fPM");
    // The number is taken from the parsed attendees, so this checks the wording and not how many
    // the fixture lists.
    EXPECT_EQ(asked.organizerLine,
              "From a@example.com · " + std::to_string(request.attendees.size()) + " invited");
    EXPECT_TRUE(asked.answerable);
    EXPECT_FALSE(asked.answered);
    EXPECT_EQ(InviteCardText::make(request, CalendarInvite::Answer::tentative).answered,
              "Tentatively accepted");

    // A cancellation offers no answer and shows none either: even with accepted passed in,
    // answered stays empty.
    const InviteCardText cancelled = InviteCardText::make(fixture("rfc5546_cancel.ics"), std::nullopt);
    EXPECT_EQ(cancelled.symbol, "calendar.badge.minus");
    EXPECT_EQ(cancelled.title, "Cancelled: Conference");
    EXPECT_FALSE(cancelled.answerable);
    EXPECT_FALSE(
        InviteCardText::make(fixture("rfc5546_cancel.ics"), CalendarInvite::Answer::accepted).answered);
}

// One invite is changed step by step, so each expectation rests on the fields set above it and the
// order of the blocks matters.
TEST(InviteCard, OrganizerLineAndMethods) {
    test::pinReaderLocale();
    CalendarInvite lone = invite(std::nullopt, std::nullopt, false);
    EXPECT_FALSE(InviteCardText::make(lone, std::nullopt).organizerLine);
    EXPECT_FALSE(InviteCardText::make(lone, std::nullopt).answerable) << "a request without organizer";

    // With a display name the line shows the name and leaves the address out. A single attendee is
    // not counted; the second one brings "2 invited".
    lone.organizer = MailAddress{"Dana Park", "dana@example.com"};
    lone.attendees = {MailAddress{std::nullopt, "ann@example.org"}};
    EXPECT_EQ(InviteCardText::make(lone, std::nullopt).organizerLine, "From Dana Park");
    lone.attendees.push_back(MailAddress{std::nullopt, "ben@example.net"});
    EXPECT_EQ(InviteCardText::make(lone, std::nullopt).organizerLine, "From Dana Park · 2 invited");

    // The organizer is set by now, so its absence no longer explains the result; what differs from
    // an answerable request is the case of the method.
    lone.method = "request";
    EXPECT_FALSE(InviteCardText::make(lone, std::nullopt).answerable) << "methods compare exactly";
    // A published event keeps its bare summary as title, without the prefix a cancellation gets.
    lone.method = "PUBLISH";
    EXPECT_EQ(InviteCardText::make(lone, std::nullopt).symbol, "calendar");
    EXPECT_EQ(InviteCardText::make(lone, std::nullopt).title, "Planning");
}

class InviteCardView : public ::testing::Test {
protected:
    // Keeps the order of answerButtons(), which the test below relies on when it clicks by index.
    std::vector<QString> buttonTitles(const InviteCard& card) {
        std::vector<QString> titles;
        for (QPushButton* const button : card.answerButtons()) {
            titles.push_back(button->text());
        }
        return titles;
    }

    test::ReaderModel reader;
    // Shared with the card, so the test can read the recorded calls after the clicks. Cards are
    // locals of the test bodies and are gone before these members are destroyed.
    std::shared_ptr<test::RecordingActions> actions = std::make_shared<test::RecordingActions>();
};

TEST_F(InviteCardView, AnswersNeedAnAccountThatSendsAndGiveWayToTheAnswer) {
    reader.setAccounts(2);
    const CalendarInvite request = fixture("rfc5546_request.ics");
    StoredMessage message = test::ReaderModel::message(1, "Invitation: Conference");
    message.accountID = test::ReaderModel::ben;
    reader.show({message}, {1});
    InviteCard card(reader.model, actions, request);
    test::settle();
    ASSERT_EQ(buttonTitles(card), (std::vector<QString>{"Accept", "Maybe", "Decline"}));
    for (QPushButton* const button : card.answerButtons()) {
        // The buttons are there but disabled: an account that cannot send does not remove them.
        EXPECT_FALSE(button->isEnabled()) << "ben has no outgoing server";
    }

    // The same message now belongs to the other account. The card is not built again, so it has to
    // follow the model.
    message.accountID = test::ReaderModel::ann;
    reader.show({message}, {1});
    test::settle();
    ASSERT_EQ(card.answerButtons().size(), 3u);
    for (QPushButton* const button : card.answerButtons()) {
        EXPECT_TRUE(button->isEnabled());
    }
    // Index 1 is "Maybe", recorded as TENTATIVE; the size check above guards the indexing.
    QTest::mouseClick(card.answerButtons()[1], Qt::LeftButton);
    QTest::mouseClick(card.findChild<QPushButton*>(QStringLiteral("openInCalendar")), Qt::LeftButton);
    EXPECT_EQ(actions->calls, (std::vector<std::string>{"answerInvite(TENTATIVE)", "openInvitationFile"}));

    std::map<std::string, CalendarInvite::Answer> answers;
    // Answers are keyed by the invite's uid. Declined differs from the "Maybe" clicked before, so
    // the text "Declined" can only come from this map.
    answers[request.uid] = CalendarInvite::Answer::declined;
    reader.model->inviteAnswers = answers;
    test::settle();
    EXPECT_TRUE(card.answerButtons().empty());
    const QWidget* const answered = card.findChild<QWidget*>(QStringLiteral("inviteAnswered"));
    ASSERT_NE(answered, nullptr);
    EXPECT_EQ(answered->findChild<QLabel*>(QStringLiteral("text"))->text(), QStringLiteral("Declined"));
}

TEST_F(InviteCardView, NamesAreShownAsText) {
    reader.setAccounts(1);
    CalendarInvite markup = invite(std::nullopt, std::nullopt, false);
    markup.summary = "<b>Party</b> & <i>cake</i>";
    markup.organizer = MailAddress{"<img src=x>", "x@example.com"};
    InviteCard card(reader.model, actions, markup);
    const QLabel* const title = card.findChild<QLabel*>(QStringLiteral("inviteTitle"));
    ASSERT_NE(title, nullptr);
    // A QLabel left on automatic format may render such a string as rich text, while text()
    // returns the same characters either way. The format is therefore checked besides the text.
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(title->text(), QStringLiteral("<b>Party</b> & <i>cake</i>"));
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("inviteOrganizer"))->text(),
              QStringLiteral("From <img src=x>"));
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("inviteTime"))->text(),
              QStringLiteral("Time not given"));
}

TEST_F(InviteCardView, LinkFollowsTheAccent) {
    reader.setAccounts(1);
    InviteCard card(reader.model, actions, invite(std::nullopt, std::nullopt, false));
    // Looked up once and kept, so the test expects the same button to be restyled and not
    // replaced.
    const auto* const open = card.findChild<QPushButton*>(QStringLiteral("openInCalendar"));
    ThemeSettings::shared().accent = AccentChoice::green;
    test::settle();
    // The colour is compared in its "#rrggbb" form, as the style sheet has to contain it.
    EXPECT_TRUE(open->styleSheet().contains(accentColor(AccentChoice::green, &card).name()));
    ThemeSettings::shared().accent = AccentChoice::red;
    test::settle();
    EXPECT_TRUE(open->styleSheet().contains(accentColor(AccentChoice::red, &card).name()));
    // The settings are shared by the whole process, so the test leaves them on violet and not on
    // its last test colour.
    ThemeSettings::shared().accent = AccentChoice::violet;
}

} // namespace
} // namespace tolvex
