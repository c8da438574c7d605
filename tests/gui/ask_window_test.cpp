// The Ask AI window: its header and contents by the AI choice and the conversation, starting over, and the
// account picker that scopes the questions asked from it.
#include "gui/ai/ask_window.h"
#include "gui/ai/chat_input.h"
#include "gui/ai/chat_transcript.h"
#include "gui/ai/chat_turn_view.h"
#include "gui/ai/empty_state_view.h"
#include "gui/ai_fixture.h"
#include "gui/screenshots.h"
#include "gui/theme/appearance.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvex {
namespace {

using Content = AskWindow::Content;

// Shows an AskWindow over the test model and checks that its parts follow the model. Two things
// choose the content: with AI off the off state is shown whatever the conversation holds, and with
// AI on an empty askTurns gives the empty state and a filled one the transcript. Each test changes
// the model or uses the window's controls, lets the event loop settle and then reads the window
// again. The fixture starts with one account, and its server is used only by tests that call
// useServer. Windows asked for through openWindow are recorded as text in opened instead of being
// shown.
class AskWindowTest : public ::testing::Test {
protected:
    AskWindowTest() { ai.setAccounts(1); }

    test::AIModel ai;
    test::ModelServer server{{}};
    std::vector<std::string> opened;
    // "identifier" or "identifier:value".
    OpenWindow openWindow = [this](const QString& identifier, std::optional<std::int64_t> value) {
        opened.push_back(identifier.toStdString() + (value ? ":" + std::to_string(*value) : ""));
    };
};

TEST_F(AskWindowTest, AIOffShowsTheOffStateEvenOverAConversation) {
    AppModel::AskTurn turn;
    turn.id = "t";
    turn.question = "Anything new?";
    // The conversation is there to compete with the off state: on its own it would bring up the
    // transcript, so the check of the content shows which of the two wins.
    ai.model->askTurns = {turn};
    AskWindow window(ai.model, openWindow);
    window.show();
    test::settle();
    EXPECT_EQ(window.content(), Content::aiOff);
    EXPECT_EQ(window.providerLine()->text(), QStringLiteral("AI is off"));
    EXPECT_EQ(
        window.offState()->description(),
        QStringLiteral("Choose where questions are answered: on this computer, or with a provider of your "
                       "choice."));
    // The wrapped description is as tall as its lines need.
    window.resize(600, 600);
    test::settle();
    const auto* const description = window.offState()->findChild<QLabel*>(QStringLiteral("description"));
    ASSERT_NE(description, nullptr);
    // For a wrapped label heightForWidth gives the height its lines need at that width. A label
    // lower than this would cut off its last lines.
    EXPECT_GE(description->height(), description->heightForWidth(description->width()));
    window.offState()->actionButton()->click();
    // The AI pane.
    EXPECT_EQ(opened, (std::vector<std::string>{"settings:4"}));
    EXPECT_TRUE(window.input()->isVisible());
    // The question box takes no text and says why.
    QPlainTextEdit* const field = window.input()->field();
    EXPECT_TRUE(field->isReadOnly());
    EXPECT_EQ(field->placeholderText(), QStringLiteral("AI is off. Turn it on in Settings to ask."));
    field->setFocus();
    // Real key presses are needed here, because read-only stops the user's typing but not
    // setPlainText, which would change the text anyway.
    QTest::keyClicks(field, QStringLiteral("Anything?"));
    test::settle();
    EXPECT_TRUE(field->toPlainText().isEmpty());
    EXPECT_FALSE(window.input()->sendButton()->isEnabled());
}

TEST_F(AskWindowTest, TheDisclaimerIsShownWholeBesideTheAccountPickerAtTheDefaultWidth) {
    ai.useServer(server);
    // Replaces the fixture's single account, since the picker exists only when there is more than
    // one to choose from.
    ai.setAccounts(2);
    std::vector<AccountConfig> accounts = ai.model->accounts.get();
    // A long address can make the picker wide and leave the disclaimer little room, which is the
    // hard case for this layout.
    accounts[1].email = "accounts-payable.northwind-traders@example.org";
    ai.model->accounts = accounts;
    AskWindow window(ai.model, openWindow);
    window.resize(560, 640);
    window.show();
    test::settle();
    ASSERT_NE(window.accountPicker(), nullptr);
    QLabel* const disclaimer = window.disclaimer();
    // Every line of it fits in what it is given, and none of it lies under the picker.
    EXPECT_GE(disclaimer->height(), disclaimer->heightForWidth(disclaimer->width()));
    // The height check alone could pass with a label too narrow for its longest word, so the width
    // is held to the label's own minimum as well.
    EXPECT_GE(disclaimer->width(), disclaimer->minimumSizeHint().width());
    // Both points are mapped to the window, as positions relative to different parents could not
    // be compared. The right edge of the picker may touch the left edge of the disclaimer but not
    // pass it.
    EXPECT_LE(window.accountPicker()->mapTo(&window, QPoint(window.accountPicker()->width(), 0)).x(),
              disclaimer->mapTo(&window, QPoint(0, 0)).x());
    EXPECT_LE(disclaimer->mapTo(&window, QPoint(disclaimer->width(), 0)).x(), window.width());
    test::saveScreenshot(window, "ask-ai-560");
}

TEST_F(AskWindowTest, TheContentFollowsTheConversation) {
    ai.useServer(server);
    AskWindow window(ai.model, openWindow);
    window.show();
    test::settle();
    EXPECT_EQ(window.content(), Content::empty);
    EXPECT_EQ(window.providerLine()->text(),
              QStringLiteral("Model server on this computer (Ollama, LM Studio)"));
    // There are no turns yet, so there is nothing to start over from.
    EXPECT_FALSE(window.newConversationButton()->isEnabled());
    EXPECT_EQ(window.accountPicker(), nullptr);
    // Only the end of the description is compared, which leaves the text before the line break
    // free to change.
    EXPECT_TRUE(window.emptyState()->description().endsWith(
        QStringLiteral("\nThe mail is found on this computer; only those messages are given to the AI.")));

    window.input()->field()->setPlainText(QStringLiteral("What is new?"));
    test::settle();
    window.input()->send();
    test::settle();
    // The transcript appears as soon as the question is in the model; the wait for the answer
    // comes only after this check.
    EXPECT_EQ(window.content(), Content::transcript);
    ASSERT_TRUE(test::waitFor([&] { return !ai.model->askBusy.get(); }));
    window.newConversationButton()->click();
    test::settle();
    EXPECT_TRUE(ai.model->askTurns->empty());
    EXPECT_EQ(window.content(), Content::empty);
}

TEST_F(AskWindowTest, ThePickerScopesNewQuestionsToOneAccount) {
    ai.setAccounts(2);
    ai.setFolders(test::ReaderModel::ann, {{"INBOX", "inbox"}});
    ai.setFolders(test::ReaderModel::ben, {{"INBOX", "inbox"}});
    ai.save(test::ReaderModel::ann, 1, "Ann's invoice");
    ai.save(test::ReaderModel::ben, 2, "Ben's report");
    ai.useServer(server);
    AskWindow window(ai.model, openWindow);
    window.show();
    test::settle();
    QComboBox* const picker = window.accountPicker();
    ASSERT_NE(picker, nullptr);
    std::vector<std::string> items;
    for (int index = 0; index < picker->count(); ++index) {
        items.push_back(picker->itemText(index).toStdString());
    }
    EXPECT_EQ(items,
              (std::vector<std::string>{"All Accounts", test::ReaderModel::ann, test::ReaderModel::ben}));

    // Index 0 is "All Accounts", so the accounts start at 1 and index 2 is the second one, Ben.
    picker->setCurrentIndex(2);
    EXPECT_EQ(window.account(), test::ReaderModel::ben);
    // A question takes two requests, answered in this order: the first reply is the plan that says
    // which mail to look for, the second is the answer itself. The plan asks for recent mail and
    // names no account, so the limit to Ben has to come from the picker.
    server.reset({test::AIModel::reply(R"({"sources":["recent"],"search":"","days":0})"),
                  test::AIModel::reply("Ben sent a report [1].")});
    window.input()->field()->setPlainText(QStringLiteral("What came in?"));
    test::settle();
    window.input()->send();
    ASSERT_TRUE(test::waitFor([&] { return !ai.model->askBusy.get(); }));
    ASSERT_EQ(server.requests().size(), 2u);
    // The second request is the one that carries the mail found. Finding Ben's report in it shows
    // that mail was given at all, without which the absence of Ann's invoice would prove nothing.
    const std::string given = test::lastUserText(server.requests()[1]);
    EXPECT_NE(given.find("Ben's report"), std::string::npos);
    EXPECT_EQ(given.find("Ann's invoice"), std::string::npos);

    picker->setCurrentIndex(0);
    // "All Accounts" is held as an empty optional, not as an account with a special name.
    EXPECT_FALSE(window.account());
}

TEST_F(AskWindowTest, ANewLookRecoloursTheHeaderTheEmptyStateAndTheTurns) {
    ai.useServer(server);
    Appearance::instance().apply(AppAppearance::light);
    AskWindow window(ai.model, openWindow);
    window.show();
    test::settle();
    // QColor lightness runs from 0 to 255, so 128 splits it in half: text must be below it in the
    // light look and above it in the dark one.
    const auto textColour = [](const QWidget* widget) {
        return widget->palette().color(QPalette::WindowText);
    };
    // The label is looked up on every call, so the check also holds if the empty state replaces it
    // when the look changes.
    const auto description = [&] {
        return textColour(window.emptyState()->findChild<QLabel*>(QStringLiteral("description")));
    };
    EXPECT_LT(textColour(window.providerLine()).lightness(), 128);
    EXPECT_LT(description().lightness(), 128);

    AppModel::AskTurn turn;
    turn.id = "t";
    turn.question = "Anything new?";
    turn.answer = "Nothing today.";
    ai.model->askTurns = {turn};
    test::settle();
    ASSERT_EQ(window.transcript()->turnViews().size(), 1u);
    // A QPointer turns null when its object is destroyed. That makes the check after the switch
    // possible, where a plain pointer would be left dangling.
    const QPointer<ChatTurnView> madeInLight = window.transcript()->turnViews().front();

    Appearance::instance().apply(AppAppearance::dark);
    test::settle();
    EXPECT_GT(textColour(window.providerLine()).lightness(), 128);
    // The transcript is the content by now, so this shows that the empty state is recoloured even
    // while it is not the part in use.
    EXPECT_GT(description().lightness(), 128);
    // The turn is made anew in the new colours.
    EXPECT_TRUE(madeInLight.isNull());
    ASSERT_EQ(window.transcript()->turnViews().size(), 1u);
    // Appearance is one instance for the whole process, so without this step later tests would
    // start in the dark look.
    Appearance::instance().apply(AppAppearance::light);
}

} // namespace
} // namespace tolvex
