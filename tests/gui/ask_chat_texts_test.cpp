// The chat's texts: greetings by the hour, the chips by the counts, the proposal and provenance texts.
#include "gui/logic/chat_texts.h"
#include "gui/reader_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvex {
namespace {

using State = AppModel::AskTurn::Proposal::State;
using Action = ChatPlan::Action;

// Compares the strings ChatTexts returns with their full expected wording, so a changed comma or
// plural is caught here. The functions are called directly with plain values, without a window, a
// model server or an event loop. The greeting and proposal tests walk a table of cases, while the
// others check single calls. The greeting test pins the reader locale before it builds any moment,
// because its results are worded for one language and one zone.
TEST(AskChatTextsTest, TheGreetingFollowsTheHourOfTheUsersZone) {
    test::pinReaderLocale();
    struct Case {
        int hour;
        int minute;
        std::optional<std::string> name;
        const char* greeting;
    };
    // The cases sit on both sides of each switch: 11:59 is still morning and 12:00 is afternoon,
    // 17:59 is still afternoon and 18:00 is evening. Midnight counts as morning. Without a name
    // the comma goes too.
    const std::vector<Case> cases = {
        {11, 59, "Ann", "Good morning, Ann"},     {12, 0, std::nullopt, "Good afternoon"},
        {17, 59, std::nullopt, "Good afternoon"}, {18, 0, "Ann", "Good evening, Ann"},
        {0, 0, std::nullopt, "Good morning"},
    };
    for (const Case& testCase : cases) {
        // The hour makes a round trip: it is set as Berlin time and read back by hourOf. Berlin is
        // one hour ahead of UTC in January, so reading the 12:00 case in UTC would give 11 and
        // "Good morning".
        const Timestamp moment =
            test::berlinTime(std::chrono::year{2026} / 1 / 15, testCase.hour, testCase.minute);
        EXPECT_EQ(ChatTexts::greeting(ChatTexts::hourOf(moment), testCase.name), testCase.greeting)
            << testCase.hour << ":" << testCase.minute;
    }
    EXPECT_EQ(ChatTexts::todayLine(test::berlinTime(std::chrono::year{2026} / 1 / 15, 9, 0)),
              "Thursday, January 15");
}

TEST(AskChatTextsTest, ChipsForUnreadAndFlaggedNeedCounts) {
    const std::vector<std::string> two = {"What's waiting on me today?", "Who hasn't answered me?"};
    EXPECT_EQ(ChatTexts::suggestions({}), two);
    // A count of zero has to act like a missing entry, so this gives the same two chips as the
    // empty list above.
    EXPECT_EQ(ChatTexts::suggestions({{FolderRef::allInboxes(), 0}, {FolderRef::flagged(), 0}}), two);
    // The chips that depend on counts go between the two constant ones. The numbers 3 and 1 only
    // switch them on and do not appear in the text.
    EXPECT_EQ(ChatTexts::suggestions({{FolderRef::allInboxes(), 3}, {FolderRef::flagged(), 1}}),
              (std::vector<std::string>{"What's waiting on me today?", "Show my unread",
                                        "Go through my flagged mail", "Who hasn't answered me?"}));
}

TEST(AskChatTextsTest, ProposalTextsByStateAndCount) {
    struct Case {
        Action action;
        State state;
        std::size_t count;
        const char* text;
    };
    // A count of one changes "these 3 messages" to "this message" in the question and "messages"
    // to "message" in the result. The cancelled text mentions neither the action nor the count.
    const std::vector<Case> cases = {
        {Action::archive, State::pending, 3,
         "Archive these 3 messages? Nothing changes until you press the button, and you can undo it "
         "afterwards."},
        {Action::archive, State::done, 3, "Done: archive, 3 messages."},
        {Action::trash, State::pending, 1,
         "Move to Trash this message? Nothing changes until you press the button, and you can undo it "
         "afterwards."},
        {Action::trash, State::done, 1, "Done: move to trash, 1 message."},
        {Action::markUnread, State::pending, 2,
         "Mark as Unread these 2 messages? Nothing changes until you press the button, and you can undo it "
         "afterwards."},
        {Action::unflag, State::cancelled, 2, "Cancelled. Nothing was changed."},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(ChatTexts::proposalText({testCase.action, testCase.state}, testCase.count), testCase.text);
    }
    EXPECT_EQ(ChatTexts::actionTitle(Action::unflag), "Remove Flag");
}

TEST(AskChatTextsTest, ProvenanceAndFootnote) {
    // For an answer made on this computer the host plays no part in the text, so it may be empty.
    EXPECT_EQ(ChatTexts::provenanceText(1, true, ""), "Answered on this computer from 1 message");
    EXPECT_EQ(ChatTexts::provenanceText(5, false, "api.example.com"),
              "5 messages sent to api.example.com, recorded in Network Activity");
    AppModel::AskTurn turn;
    turn.answer = "Nothing new.";
    // An answer alone is not enough to show provenance; the line appears once at least one message
    // was sent, as the change of sent to 1 shows.
    EXPECT_FALSE(ChatTexts::showsProvenance(turn));
    turn.sent = 1;
    EXPECT_TRUE(ChatTexts::showsProvenance(turn));

    EXPECT_EQ(ChatTexts::footnote(AIProviderKind::off), "AI is off.");
    EXPECT_EQ(
        ChatTexts::footnote(AIProviderKind::localServer),
        "Answered by Model server on this computer (Ollama, LM Studio), from the mail this computer finds "
        "for your question. No email is sent, moved or deleted unless you press a button.");
    EXPECT_EQ(ChatTexts::providerLine(AIProviderKind::off), "AI is off");
}

} // namespace
} // namespace tolvex
