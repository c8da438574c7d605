// The reader's AI menu and the AI card: the off state, the items and what they start, the card's texts,
// the busy line over an earlier card and closing it.
#include "gui/ai/ai_card_view.h"
#include "gui/ai/ai_menu.h"
#include "gui/ai_fixture.h"
#include "gui/menu_entries.h"
#include "gui/reader/reader_view.h"
#include "gui/theme/tool_button.h"

#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvex {
namespace {

using test::entry;
using test::entryTitles;

// Looks the label up by object name and reads it only if it would show with `view` on screen. A
// missing label and a hidden one both give an empty string, so comparing with QString() means "not
// shown".
QString labelText(const QWidget& view, const char* name) {
    const auto* const label = view.findChild<QLabel*>(QString::fromLatin1(name));
    return label != nullptr && label->isVisibleTo(&view) ? label->text() : QString();
}

// Tests change `ai.model`, let the Qt loop settle, then read the menu or card. The views are
// locals of each test, so they are gone before the model and the `opened` list they refer to.
class AIMenusTest : public ::testing::Test {
protected:
    AIMenusTest() { ai.setAccounts(1); }

    // Opens message 7 with its body loaded, as the reader has it.
    void openMessage() {
        // The selection, the conversation and the key of the loaded body all carry the id 7, so
        // the message counts as opened and has text to work on.
        const StoredMessage message = test::ReaderModel::message(7, "Rechnung");
        ai.show({message}, {7});
        ai.model->conversation = {message};
        ai.model->conversationBodies = {{7, test::ReaderModel::body("Guten Tag, anbei die Rechnung.")}};
    }

    test::AIModel ai;
    // Every request to open a window, in order. Tests compare the whole list, so an unexpected
    // extra window fails them too.
    std::vector<std::string> opened;
    // "identifier" or "identifier:value".
    OpenWindow openWindow = [this](const QString& identifier, std::optional<std::int64_t> value) {
        // The suffix depends on whether a value is present, not on the value itself: 4 gives
        // "settings:4", no value gives "ask", and a 0 would still give ":0".
        opened.push_back(identifier.toStdString() + (value ? ":" + std::to_string(*value) : ""));
    };
};

// The provider is left unset here, which is what makes AI count as off. The menu is never popped
// up, so populate() is called by hand to fill it.
TEST_F(AIMenusTest, AIOffOffersOnlyTheWayToSettings) {
    AIMenu menu(ai.model, openWindow);
    test::settle();
    menu.populate();
    EXPECT_EQ(entryTitles(*menu.menu()), (std::vector<std::string>{"AI is off", "Set Up AI\u2026"}));
    EXPECT_FALSE(entry(*menu.menu(), QStringLiteral("AI is off"))->isEnabled());
    EXPECT_EQ(menu.button()->accessibleName(), QStringLiteral("AI is off. Turn it on in Settings."));
    entry(*menu.menu(), QStringLiteral("Set Up AI\u2026"))->trigger();
    // The AI pane.
    EXPECT_EQ(opened, (std::vector<std::string>{"settings:4"}));
}

TEST_F(AIMenusTest, AIOnItemsOpenTheWindowAndStartCardsOnlyWhenTheyCan) {
    ai.useOnDevice();
    AIMenu menu(ai.model, openWindow);
    test::settle();
    EXPECT_EQ(menu.button()->accessibleName(), QStringLiteral("AI: summarize or translate"));
    menu.populate();
    EXPECT_EQ(entryTitles(*menu.menu()),
              (std::vector<std::string>{"Ask AI About My Mail\u2026", "-", "Summarize Conversation",
                                        "Translate to English"}));
    entry(*menu.menu(), QStringLiteral("Ask AI About My Mail\u2026"))->trigger();
    EXPECT_EQ(opened, (std::vector<std::string>{"ask"}));

    // No bodies loaded, and two messages selected: nothing starts, nothing is reported.
    ai.show({test::ReaderModel::message(7, "A"), test::ReaderModel::message(8, "B")}, {7, 8});
    // These are the items filled in before the selection changed. They must look at the model when
    // triggered, since the same Translate item starts work further down once a body is loaded.
    entry(*menu.menu(), QStringLiteral("Summarize Conversation"))->trigger();
    entry(*menu.menu(), QStringLiteral("Translate to English"))->trigger();
    // No wait is needed: a request that starts sets `aiBusy` before trigger() returns, as the last
    // check of this test shows.
    EXPECT_FALSE(ai.model->aiBusy.get());
    EXPECT_FALSE(ai.model->lastError.get());

    openMessage();
    entry(*menu.menu(), QStringLiteral("Translate to English"))->trigger();
    EXPECT_EQ(ai.model->aiBusy.get(), "Translating\u2026");
}

TEST_F(AIMenusTest, TheCardSaysWhereItsTextWent) {
    struct Case {
        AppModel::AICard::Kind::Case kind;
        bool onDevice;
        bool truncated;
        const char* title;
        const char* provenance;
    };
    // Language and destination are filled in for both cases, so the first one also shows that a
    // summary's title leaves out the language and an on-device card leaves out the host.
    const std::vector<Case> cases = {
        {AppModel::AICard::Kind::Case::summary, true, false, "Summary", "Made on this computer"},
        {AppModel::AICard::Kind::Case::translation, false, true, "Translation (German)",
         "Text sent to api.example.com, recorded in Network Activity"},
    };
    // One view serves both cases, so the second card must replace every label of the first, and
    // the shortened note must appear where it was hidden.
    AICardView view(ai.model);
    view.resize(500, 300);
    view.show();
    for (const Case& testCase : cases) {
        AppModel::AICard card;
        card.kind.kind = testCase.kind;
        card.kind.language = "German";
        card.text = "The invoice is due on Friday.";
        card.onDevice = testCase.onDevice;
        card.truncated = testCase.truncated;
        card.destination = "api.example.com";
        ai.model->aiCard = card;
        test::settle();
        EXPECT_EQ(labelText(view, "cardTitle").toStdString(), testCase.title);
        EXPECT_EQ(labelText(view, "provenance").toStdString(), testCase.provenance);
        EXPECT_EQ(labelText(view, "truncated"),
                  testCase.truncated ? QStringLiteral("\u00B7 long mail was shortened to fit") : QString());
    }
}

TEST_F(AIMenusTest, AFailedTranslationShowsTheSummaryAgainAndCloseRemovesIt) {
    const test::ModelServer server{{}};
    test::ModelServer::Answer refused{500, R"({"error":{"message":"overloaded"}})", {}};
    // Spreads the refusal over 0.4 seconds, so the request is still running when the busy line is
    // checked.
    refused.chunks = 2;
    refused.seconds = 0.4;
    server.reset({refused});
    ai.useServer(server);
    openMessage();
    AppModel::AICard summary;
    // The kind keeps its default, which the view titles "Summary".
    summary.text = "Ann sends the invoice.";
    summary.onDevice = true;
    ai.model->aiCard = summary;
    AICardView view(ai.model);
    view.resize(500, 300);
    view.show();
    test::settle();
    // The view shows one of three things: nothing, a busy text or a card. The card must be up
    // first, or its return after the failure would prove nothing.
    ASSERT_TRUE(std::holds_alternative<AppModel::AICard>(view.shown()));

    ai.model->translateSelectedMessage();
    test::settle();
    EXPECT_EQ(labelText(view, "busyText"), QStringLiteral("Translating\u2026"));
    // The summary gives way to the busy line while the request runs.
    EXPECT_EQ(labelText(view, "cardTitle"), QString());
    // `aiBusy` is cleared when the request ends, also on failure. The settle after it lets the
    // view catch up with the model before its labels are read.
    ASSERT_TRUE(test::waitFor([&] { return !ai.model->aiBusy.get(); }));
    test::settle();
    EXPECT_TRUE(ai.model->lastError.get());
    EXPECT_EQ(labelText(view, "cardTitle"), QStringLiteral("Summary"));

    view.findChild<QToolButton*>(QStringLiteral("closeCard"))->click();
    test::settle();
    // Closing clears the card in the model, so the view empties because its source did.
    EXPECT_FALSE(ai.model->aiCard.get());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(view.shown()));
    EXPECT_FALSE(view.isVisible());
}

TEST_F(AIMenusTest, TheReaderShowsTheCardAndTheMenu) {
    openMessage();
    ReaderView reader(ai.model, openWindow);
    reader.resize(900, 700);
    reader.show();
    // Set by hand after the reader is built, so no request runs and the embedded card has to
    // notice the change.
    ai.model->aiBusy = std::string("Summarizing\u2026");
    test::settle();
    const QList<AICardView*> cards = reader.findChildren<AICardView*>();
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards.front()->shown(), AICardView::Shown(std::string("Summarizing\u2026")));
    EXPECT_NE(reader.findChild<AIMenu*>(), nullptr);
}

} // namespace
} // namespace tolvex
