// The reader's header texts and the states of its action bar and More menu.
#include "gui/logic/reader_action_state.h"
#include "gui/logic/reader_header_text.h"
#include "gui/reader_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvex {
namespace {

using namespace std::chrono;
using Inputs = ReaderActionState::Inputs;

// The three bools in front are easy to swap at the call, so check their order there. An empty
// remoteBlocked stands for a body that is not loaded, which is different from 0, a loaded body
// with nothing blocked. The sender address is fixed and comes back as the state's imageSender.
Inputs inputs(bool flagged, bool seen, bool deletesPermanently, std::optional<std::int64_t> remoteBlocked,
              bool hasUnsubscribeMethod, bool selectedAndNotFromMe) {
    Inputs made;
    made.flagged = flagged;
    made.seen = seen;
    made.deletesPermanently = deletesPermanently;
    made.remoteBlocked = remoteBlocked;
    made.hasUnsubscribeMethod = hasUnsubscribeMethod;
    made.selectedAndNotFromMe = selectedAndNotFromMe;
    made.senderAddress = "ann@example.org";
    return made;
}

TEST(ReaderLabels, RecipientLineReadsTheDayAndTheAccount) {
    // Comes before the times are formatted, because the expected texts depend on the process-wide
    // zone and locale.
    test::pinReaderLocale();
    // The present is passed in as a fixed moment, so "Today" does not depend on the day the test
    // runs.
    const Timestamp now = test::berlinTime(2026y / December / 27d, 15, 0);
    struct Case {
        const char* what;
        std::optional<Timestamp> date;
        std::size_t accounts;
        const char* label;
        std::string expected;
    };
    const Case cases[] = {
        {"today", test::berlinTime(2026y / December / 27d, 9, 30), 1, "", "Today 9:30\u202fAM · to me"},
        {"just after midnight", test::berlinTime(2026y / December / 27d, 0, 5), 1, "",
         "Today 12:05\u202fAM · to me"},
        {"yesterday", test::berlinTime(2026y / December / 26d, 23, 59), 1, "",
         "Dec 26, 2026, 11:59\u202fPM · to me"},
        {"no date", std::nullopt, 1, "", "to me"},
        {"two accounts", test::berlinTime(2026y / December / 27d, 9, 30), 2, "Work",
         "Today 9:30\u202fAM · to Work"},
        {"two accounts, no date", std::nullopt, 2, "Work", "to Work"},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(ReaderHeaderText::recipientLine(entry.date, entry.accounts, entry.label, now),
                  entry.expected)
            << entry.what;
    }
}

TEST(ReaderLabels, SenderAndSubjectFallBack) {
    StoredMessage message;
    message.fromAddress = "billing@shop.example";
    // fromName is empty here, so the address takes its place; once a name is set, the name wins.
    EXPECT_EQ(ReaderHeaderText::sender(message), "billing@shop.example");
    message.fromName = "Shop";
    EXPECT_EQ(ReaderHeaderText::sender(message), "Shop");
    EXPECT_EQ(ReaderHeaderText::subject(""), "(no subject)");
    // Only an empty subject gets the replacement text. A single space counts as a subject and is
    // kept.
    EXPECT_EQ(ReaderHeaderText::subject(" "), " ");
    EXPECT_EQ(ReaderHeaderText::selectedTitle(2), "2 messages selected");
}

// The help texts name what a click will do, while the flag symbol shows the present state: a
// flagged message has the filled flag and the help "Unflag". The Trash case differs from the first
// one only in deletesPermanently, and only its delete help changes.
TEST(ReaderLabels, ActionBarFollowsTheMessage) {
    struct Case {
        const char* what;
        Inputs inputs;
        std::string deleteHelp, flagSymbol, flagHelp;
        bool flagActive;
        std::string readSymbol, readHelp;
    };
    const Case cases[] = {
        {"unread, unflagged", inputs(false, false, false, std::nullopt, false, true),
         "Move to Trash (Ctrl+Backspace)", "flag", "Flag (Ctrl+Shift+L)", false, "envelope.open",
         "Mark as read (Ctrl+Shift+U)"},
        {"read, flagged", inputs(true, true, false, std::nullopt, false, true),
         "Move to Trash (Ctrl+Backspace)", "flag.fill", "Unflag (Ctrl+Shift+L)", true, "envelope.badge",
         "Mark as unread (Ctrl+Shift+U)"},
        {"in the Trash", inputs(false, false, true, std::nullopt, false, true), "Delete permanently", "flag",
         "Flag (Ctrl+Shift+L)", false, "envelope.open", "Mark as read (Ctrl+Shift+U)"},
    };
    for (const Case& entry : cases) {
        // Puts the case's name into each failure below, since the checks themselves do not say
        // which row they belong to.
        SCOPED_TRACE(entry.what);
        const ReaderActionState state = ReaderActionState::make(entry.inputs);
        EXPECT_EQ(state.deleteHelp, entry.deleteHelp);
        EXPECT_EQ(state.flagSymbol, entry.flagSymbol);
        EXPECT_EQ(state.flagHelp, entry.flagHelp);
        EXPECT_EQ(state.flagActive, entry.flagActive);
        EXPECT_EQ(state.readSymbol, entry.readSymbol);
        EXPECT_EQ(state.readHelp, entry.readHelp);
    }
    EXPECT_EQ(ReaderActionState::archiveHelp(), "Archive (Meta+Ctrl+A)");
    EXPECT_EQ(ReaderActionState::editDraftHelp(),
              "Continue this draft here (Ctrl+Alt+E). Saving replaces the copy on the server.");
}

// Each group of entries hangs on one input. "Load Images" needs a blocked count above 0, so an
// empty count and 0 both hide it. "Unsubscribe" follows hasUnsubscribeMethod, and the sender
// entries follow selectedAndNotFromMe. The own message has one blocked image, which shows that
// images can be loaded there although the sender entries are hidden. Where there is nothing to
// load, imageSender is empty.
TEST(ReaderLabels, MoreMenuEntriesFollowTheBodyAndTheSender) {
    struct Case {
        const char* what;
        Inputs inputs;
        bool loadImages, unsubscribe, senderEntries;
    };
    const Case cases[] = {
        {"body not loaded", inputs(false, false, false, std::nullopt, false, true), false, false, true},
        {"nothing blocked", inputs(false, false, false, 0, false, false), false, false, false},
        {"two blocked", inputs(false, false, false, 2, false, false), true, false, false},
        {"a list", inputs(false, false, false, 0, true, false), false, true, false},
        {"own message", inputs(false, false, false, 1, false, false), true, false, false},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.what);
        const ReaderActionState state = ReaderActionState::make(entry.inputs);
        EXPECT_EQ(state.showLoadImages, entry.loadImages);
        // "Always Load Images from" the sender, beside "Load Images".
        EXPECT_EQ(state.imageSender, entry.loadImages ? "ann@example.org" : "");
        EXPECT_EQ(state.showUnsubscribe, entry.unsubscribe);
        EXPECT_EQ(state.showSenderEntries, entry.senderEntries);
    }
}

} // namespace
} // namespace tolvex
