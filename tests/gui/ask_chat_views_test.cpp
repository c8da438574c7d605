// The chat's views over the model: the input, the footnote, a turn's parts and actions, the transcript's
// scrolling, and the reader's chat pane with its two pages and the mail waiting for a reply.
#include "gui/ai/chat_footnote.h"
#include "gui/ai/chat_input.h"
#include "gui/ai/chat_pane.h"
#include "gui/ai/chat_transcript.h"
#include "gui/ai/chat_turn_view.h"
#include "gui/ai_fixture.h"
#include "gui/reader/selectable_text.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvex {
namespace {

using Proposal = AppModel::AskTurn::Proposal;

// Builds the chat widgets over a test model, acts on them through clicks, keys or direct calls,
// and then checks both the widgets and the model. Changes travel through the model: a widget
// alters askTurns or the selection, and the views take that up when test::settle runs, so a settle
// usually stands between an action and its check. Tests that send a question call useServer first
// and wait for askBusy to clear before they go on to what needs an idle model. The lookup here
// returns an empty string for a missing label, so a comparison with expected text fails without
// dereferencing null.
QString labelText(const QWidget& view, const char* name) {
    const auto* const label = view.findChild<QLabel*>(QString::fromLatin1(name));
    return label != nullptr ? label->text() : QString();
}

// Empty labels are left out, so an index into the result counts only labels with text. The tests
// below rely on this when they read the sender at 0 and the subject at 1 of a source row.
std::vector<std::string> labelsIn(const QWidget& row) {
    std::vector<std::string> texts;
    for (const QLabel* const label : row.findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            texts.push_back(label->text().toStdString());
        }
    }
    return texts;
}

// GoogleTest makes a new fixture object for each test, so turns, saved mail and recorded windows
// do not carry over. Every test starts with one account that has an inbox.
class AskChatViewsTest : public ::testing::Test {
protected:
    AskChatViewsTest() {
        ai.setAccounts(1);
        ai.setFolders(test::ReaderModel::ann, {{"INBOX", "inbox"}});
    }

    // Fills in only the id and the question and leaves the model alone. A test adds the answer,
    // sources or proposal it needs and then assigns the turn to askTurns itself.
    AppModel::AskTurn turn(const std::string& id, const std::string& question) {
        AppModel::AskTurn made;
        made.id = id;
        made.question = question;
        return made;
    }
    // The messages are saved through the test model, not just built in memory, so that actions on
    // them have stored mail to work with. A count of 3 gives "Invoice 1" to "Invoice 3", in that
    // order.
    std::vector<StoredMessage> sources(int count) {
        std::vector<StoredMessage> made;
        for (int index = 1; index <= count; ++index) {
            made.push_back(ai.save(test::ReaderModel::ann, index, "Invoice " + std::to_string(index)));
        }
        return made;
    }
    // Replaces the whole text instead of adding to it, then lets the reactions to the change run,
    // so the button state and height can be checked straight away.
    void type(ChatInput& input, const QString& text) {
        input.field()->setPlainText(text);
        test::settle();
    }

    test::AIModel ai;
    test::ModelServer server{{}};
    // Filled by openWindow below, which captures this fixture. Views that hold the callback are
    // locals of a test body, so they are gone before the list is.
    std::vector<std::string> opened;
    // "identifier" or "identifier:value".
    OpenWindow openWindow = [this](const QString& identifier, std::optional<std::int64_t> value) {
        opened.push_back(identifier.toStdString() + (value ? ":" + std::to_string(*value) : ""));
    };
};

TEST_F(AskChatViewsTest, TheInputSendsOnlyWhatCanBeAsked) {
    ai.useServer(server);
    std::vector<std::string> sent;
    ChatInput::Options options;
    options.placeholder = QStringLiteral("Ask about your mail\u2026");
    options.sent = [&] { sent.push_back("sent"); };
    ChatInput input(ai.model, options);
    input.resize(400, 60);
    input.show();
    test::settle();
    // Heights are compared with fieldHeight and not with pixel numbers, so the test does not
    // depend on the font.
    EXPECT_EQ(input.field()->height(), input.fieldHeight(1));
    EXPECT_EQ(input.sendButton()->accessibleName(), QStringLiteral("Ask"));

    // Blanks and a line break: nothing to send, Return does nothing.
    type(input, QStringLiteral("   \n"));
    EXPECT_FALSE(input.sendButton()->isEnabled());
    QTest::keyClick(input.field(), Qt::Key_Return);
    EXPECT_TRUE(ai.model->askTurns->empty());

    // Shift+Return breaks the line; the field grows to four lines, then scrolls.
    type(input, QString());
    QTest::keyClicks(input.field(), QStringLiteral("one"));
    for (int line = 0; line < 5; ++line) {
        QTest::keyClick(input.field(), Qt::Key_Return, Qt::ShiftModifier);
    }
    // Five breaks after "one" make six lines, two more than the field may grow to, so the height
    // below must stop at four.
    EXPECT_EQ(input.field()->toPlainText(), QStringLiteral("one\n\n\n\n\n"));
    EXPECT_EQ(input.field()->height(), input.fieldHeight(4));

    type(input, QStringLiteral("  what is new?  "));
    EXPECT_TRUE(input.sendButton()->isEnabled());
    QTest::keyClick(input.field(), Qt::Key_Return);
    ASSERT_EQ(ai.model->askTurns->size(), 1u);
    // The blanks around the question are trimmed before it becomes a turn, while those inside it
    // stay.
    EXPECT_EQ(ai.model->askTurns->front().question, "what is new?");
    EXPECT_TRUE(input.field()->toPlainText().isEmpty());
    // One call in total also shows that the earlier Return on blank text and the Shift+Returns did
    // not report a send.
    EXPECT_EQ(sent.size(), 1u);

    // While the turn runs, and with AI off, typed text stays.
    type(input, QStringLiteral("and then?"));
    // This has to be checked before the wait below, while the first turn is still running. Text is
    // present, so the running turn is what blocks sending.
    EXPECT_FALSE(input.canSend());
    ASSERT_TRUE(test::waitFor([&] { return !ai.model->askBusy.get(); }));
    // A default AIConfig means AI is off. The turn has finished by now, so a refusal to send can
    // come only from this setting.
    ai.model->aiConfig = AIConfig{};
    test::settle();
    EXPECT_FALSE(input.sendButton()->isEnabled());
    // Calling send directly goes past the disabled button and tests the check inside send itself.
    // It must keep the text and add no turn.
    input.send();
    EXPECT_EQ(input.field()->toPlainText(), QStringLiteral("and then?"));
    EXPECT_EQ(ai.model->askTurns->size(), 1u);
}

TEST_F(AskChatViewsTest, ATallInputStartsOverAndTheFootnoteNamesTheProvider) {
    ai.useServer(server);
    // The old turn is there to tell replacing from appending: with startsOver one turn is left
    // after sending, and without it there would be two.
    ai.model->askTurns = {turn("old", "Old question")};
    ChatInput::Options options;
    options.tall = true;
    options.startsOver = true;
    ChatInput input(ai.model, options);
    ChatFootnote footnote(ai.model);
    input.show();
    test::settle();
    EXPECT_EQ(input.field()->height(), input.fieldHeight(2));
    EXPECT_EQ(
        footnote.text().toStdString(),
        "Answered by Model server on this computer (Ollama, LM Studio), from the mail this computer finds "
        "for your question. No email is sent, moved or deleted unless you press a button.");
    type(input, QStringLiteral("New question"));
    input.send();
    ASSERT_EQ(ai.model->askTurns->size(), 1u);
    EXPECT_EQ(ai.model->askTurns->front().question, "New question");
    ASSERT_TRUE(test::waitFor([&] { return !ai.model->askBusy.get(); }));
    // The footnote object is the same one as before, so the new text shows that it follows the
    // model's setting after it was built.
    ai.model->aiConfig = AIConfig{};
    test::settle();
    EXPECT_EQ(footnote.text(), QStringLiteral("AI is off."));
}

TEST_F(AskChatViewsTest, AProposalIsConfirmedOrCancelledFromItsButtons) {
    AppModel::AskTurn archive = turn("a", "archive these");
    archive.sources = sources(3);
    archive.proposal = Proposal{ChatPlan::Action::archive, Proposal::State::pending};
    AppModel::AskTurn trash = turn("t", "delete it");
    // This message is shared with the first turn. The archive button is pressed first, so the
    // trash action works on a message that was archived a moment before.
    trash.sources = {archive.sources[0]};
    trash.proposal = Proposal{ChatPlan::Action::trash, Proposal::State::pending};
    ai.model->askTurns = {archive, trash};
    ChatTranscript transcript(ai.model);
    transcript.resize(500, 600);
    transcript.show();
    test::settle();
    ASSERT_EQ(transcript.turnViews().size(), 2u);
    ChatTurnView* first = transcript.turnViews()[0];
    // While pending, the proposal is a SelectableText named "proposal"; once done or cancelled it
    // is a QLabel named "proposalText". Looking up the wrong name finds nothing.
    EXPECT_EQ(
        first->findChild<SelectableText*>(QStringLiteral("proposal"))->text(),
        QStringLiteral("Archive these 3 messages? Nothing changes until you press the button, and you can "
                       "undo it afterwards."));
    EXPECT_EQ(first->confirmButton()->text(), QStringLiteral("Archive"));
    EXPECT_EQ(first->sourceRows().size(), 3u);

    first->confirmButton()->click();
    test::settle();
    // Fetched again after the click because the transcript may have replaced the view when the
    // turn changed, which would leave the old pointer dangling.
    first = transcript.turnViews()[0];
    EXPECT_EQ(ai.model->askTurns->front().proposal->state, Proposal::State::done);
    EXPECT_EQ(labelText(*first, "proposalText"), QStringLiteral("Done: archive, 3 messages."));
    // A settled proposal has no confirm button, so it cannot be carried out twice, but its sources
    // stay listed.
    EXPECT_EQ(first->confirmButton(), nullptr);
    EXPECT_EQ(first->sourceRows().size(), 3u);

    ChatTurnView* second = transcript.turnViews()[1];
    EXPECT_EQ(second->confirmButton()->text(), QStringLiteral("Move to Trash"));
    second->confirmButton()->click();
    test::settle();
    EXPECT_EQ(labelText(*transcript.turnViews()[1], "proposalText"),
              QStringLiteral("Done: move to trash, 1 message."));

    AppModel::AskTurn flag = turn("f", "flag them");
    flag.sources = archive.sources;
    flag.proposal = Proposal{ChatPlan::Action::flag, Proposal::State::pending};
    // Assigning a new list drops both earlier turns, which is why the flag turn is found at index
    // 0.
    ai.model->askTurns = {flag};
    test::settle();
    transcript.turnViews()[0]->cancelButton()->click();
    test::settle();
    EXPECT_EQ(labelText(*transcript.turnViews()[0], "proposalText"),
              QStringLiteral("Cancelled. Nothing was changed."));
    EXPECT_EQ(transcript.turnViews()[0]->cancelButton(), nullptr);
    // Cancelling takes the buttons away and keeps the source rows, just as confirming does.
    EXPECT_EQ(transcript.turnViews()[0]->sourceRows().size(), 3u);
}

TEST_F(AskChatViewsTest, AnAnswerShowsWhereTheMailWentAndCopies) {
    // This turn has an answer but nothing was sent for it, so it shows neither a provenance line
    // nor a copy button.
    AppModel::AskTurn none = turn("n", "anything?");
    none.answer = "Nothing there right now.";
    AppModel::AskTurn local = turn("l", "what did Chloé send?");
    local.answer = "An invoice.";
    local.error = "The model declined this request.";
    local.sent = 1;
    local.onDevice = true;
    StoredMessage bare = ai.save(test::ReaderModel::ann, 9, "", "", "bare@example.net");
    local.sources = {bare};
    ai.model->askTurns = {none, local};
    ChatTranscript transcript(ai.model);
    transcript.resize(500, 600);
    transcript.show();
    test::settle();
    const ChatTurnView& quiet = *transcript.turnViews()[0];
    EXPECT_EQ(quiet.findChild<QWidget*>(QStringLiteral("provenanceLine")), nullptr);
    EXPECT_EQ(quiet.copyButton(), nullptr);

    ChatTurnView& answered = *transcript.turnViews()[1];
    EXPECT_EQ(labelText(answered, "provenance"), QStringLiteral("Answered on this computer from 1 message"));
    const QWidget* const error = answered.findChild<QWidget*>(QStringLiteral("error"));
    const QWidget* const answer = answered.findChild<QWidget*>(QStringLiteral("answer"));
    ASSERT_TRUE(error && answer);
    // A smaller y is higher up, so the error stands above the answer. The comparison holds only
    // while both widgets have the same parent, because y is relative to it.
    EXPECT_LT(error->y(), answer->y());
    ASSERT_EQ(answered.sourceRows().size(), 1u);
    const std::vector<std::string> row = labelsIn(*answered.sourceRows()[0]);
    EXPECT_EQ(row[0], "bare@example.net");
    EXPECT_EQ(row[1], "(no subject)");

    answered.copyButton()->click();
    // Only the answer is copied; the error, the provenance line and the sources stay out of the
    // clipboard.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("An invoice."));

    // Opened from a window that is not the Ask AI window: the message is selected, nothing else.
    QTest::mouseClick(answered.sourceRows()[0], Qt::LeftButton);
    EXPECT_EQ(ai.model->selection.get(), std::set<std::int64_t>{*bare.id});
}

TEST_F(AskChatViewsTest, TheTranscriptScrollsToTheNewestTurnOnChangesOnly) {
    std::vector<AppModel::AskTurn> turns;
    for (int index = 0; index < 6; ++index) {
        AppModel::AskTurn made = turn("t" + std::to_string(index), "Question " + std::to_string(index));
        // The long answers make six turns taller than the 300 pixel transcript. If everything
        // fitted, there would be nowhere to scroll and the checks below would mean nothing.
        made.answer = std::string(400, 'w');
        turns.push_back(made);
    }
    ai.model->askTurns = turns;
    ChatTranscript transcript(ai.model);
    transcript.resize(400, 300);
    transcript.show();
    test::settle();
    // Turns that were there before the transcript was built set no scroll target, so it opens at
    // the top.
    EXPECT_FALSE(transcript.scrollTarget());
    EXPECT_EQ(transcript.verticalScrollBar()->value(), 0);

    // Only a step is added to the last turn and the number of turns stays at six, so a change
    // within a turn has to be enough to start scrolling.
    turns.back().steps.push_back({"s", "Looked at unread mail", "3 messages"});
    ai.model->askTurns = turns;
    test::settle();
    ASSERT_TRUE(transcript.scrollTarget());
    EXPECT_GT(*transcript.scrollTarget(), 0);
    // The bar may take a while to reach its target, so the test waits for the two values to meet
    // before it measures positions.
    ASSERT_TRUE(
        test::waitFor([&] { return transcript.verticalScrollBar()->value() == *transcript.scrollTarget(); }));
    const QWidget* const last = transcript.turnViews().back();
    // QRect::bottom() is top plus height minus one, hence the added 1. A turn at y 1900 with
    // height 100 ends at 2000; with the bar at 1700 that is 300, the bottom edge of a viewport 300
    // high.
    EXPECT_EQ(last->geometry().bottom() + 1 - transcript.verticalScrollBar()->value(),
              transcript.viewport()->height());
}

TEST_F(AskChatViewsTest, TheHomePageListsFourWaitingMessagesAndOpensThem) {
    ai.useServer(server);
    for (int index = 1; index <= 6; ++index) {
        // Six messages are saved, two more than the page lists, so the four rows found below show
        // the limit.
        ai.save(test::ReaderModel::ann, index, "Question " + std::to_string(index), "",
                "p" + std::to_string(index) + "@example.com", index * 10, "Can you send the numbers?");
    }
    // The counts are set by hand. Zero unread adds no chip and two flagged adds one, which with
    // the two constant chips makes the three expected below.
    ai.model->unread = {{FolderRef::allInboxes(), 0}, {FolderRef::flagged(), 2}, {FolderRef::toReply(), 6}};
    ChatPane pane(ai.model, openWindow);
    pane.resize(700, 800);
    pane.show();
    test::settle();
    EXPECT_FALSE(pane.showsTranscript());
    // The greeting depends on the hour the test runs at, so only its start and the name at its end
    // are compared. Searching with rfind from position 0 matches only at the very beginning.
    EXPECT_EQ(pane.greetingLabel()->text().toStdString().rfind("Good ", 0), 0u);
    EXPECT_TRUE(pane.greetingLabel()->text().endsWith(QStringLiteral(", Ann")));
    // The list is read off the loop.
    ASSERT_TRUE(test::waitFor([&] { return !pane.waitingRows().empty(); }));
    ASSERT_EQ(pane.waitingRows().size(), 4u);
    EXPECT_EQ(labelsIn(*pane.waitingRows()[0]),
              (std::vector<std::string>{"Reply to p1@example.com", "Question 1"}));
    EXPECT_EQ(pane.chips().size(), 3u);
    EXPECT_FALSE(pane.continueButton()->isVisible());

    // Opening a waiting message also switches to the folder of mail to reply to. Rows and
    // waiting() share their order, so index 1 means the same message in both.
    QTest::mouseClick(pane.waitingRows()[1], Qt::LeftButton);
    EXPECT_EQ(ai.model->selectedFolder.get(), FolderRef::toReply());
    EXPECT_EQ(ai.model->selection.get(), std::set<std::int64_t>{*pane.waiting()[1].id});
}

TEST_F(AskChatViewsTest, AskingFromHomeReplacesTheOldConversation) {
    ai.useServer(server);
    ai.model->askTurns = {turn("old", "Old question")};
    ChatPane pane(ai.model, openWindow);
    pane.resize(700, 800);
    pane.show();
    test::settle();
    // A conversation that already exists makes the pane open on the transcript, and the parts of
    // the home page are then absent.
    EXPECT_TRUE(pane.showsTranscript());
    EXPECT_TRUE(pane.waitingRows().empty());
    EXPECT_EQ(pane.findChild<QLabel*>(QStringLiteral("waitingHeading")), nullptr);

    // Going back changes only the page. The turns stay in the model, which is what lets the
    // continue button return to them.
    pane.backButton()->click();
    test::settle();
    EXPECT_FALSE(pane.showsTranscript());
    EXPECT_TRUE(pane.continueButton()->isVisible());
    pane.continueButton()->click();
    test::settle();
    EXPECT_TRUE(pane.showsTranscript());
    pane.backButton()->click();
    test::settle();

    pane.homeInput()->field()->setPlainText(QStringLiteral("What's new?"));
    test::settle();
    pane.homeInput()->send();
    test::settle();
    // Still one turn: a question from the home page takes the place of "Old question" and is not
    // added after it.
    ASSERT_EQ(ai.model->askTurns->size(), 1u);
    EXPECT_EQ(ai.model->askTurns->front().question, "What's new?");
    EXPECT_TRUE(pane.showsTranscript());
    // Chips wait while the turn runs.
    pane.backButton()->click();
    test::settle();
    EXPECT_FALSE(pane.chips().front()->isEnabled());
    ASSERT_TRUE(test::waitFor([&] { return !ai.model->askBusy.get(); }));
    // The wait ends as soon as askBusy is false; this lets the pane react to that before the chips
    // are checked.
    test::settle();
    EXPECT_TRUE(pane.chips().front()->isEnabled());
    // The last chip asks "Who hasn't answered me?". It sends its text at once and, like the home
    // input, replaces the conversation.
    pane.chips().back()->click();
    test::settle();
    ASSERT_EQ(ai.model->askTurns->size(), 1u);
    EXPECT_EQ(ai.model->askTurns->front().question, "Who hasn't answered me?");
    EXPECT_TRUE(pane.showsTranscript());

    // Unlike the back button, this empties askTurns, so there is nothing left to continue.
    pane.startOverButton()->click();
    test::settle();
    EXPECT_TRUE(ai.model->askTurns->empty());
    EXPECT_FALSE(pane.showsTranscript());
}

TEST_F(AskChatViewsTest, WithAIOffTheHomePageShowsTheNoticeInstead) {
    // No useServer call comes before this, so the model still has its default setting, in which AI
    // is off.
    ChatPane pane(ai.model, openWindow);
    pane.show();
    test::settle();
    // The input is not built at all in this state, so code that uses homeInput() has to allow for
    // null.
    EXPECT_EQ(pane.homeInput(), nullptr);
    EXPECT_TRUE(pane.chips().empty());
    ASSERT_NE(pane.findChild<QWidget*>(QStringLiteral("aiOffNotice")), nullptr);
    pane.findChild<QAbstractButton*>(QStringLiteral("openSettings"))->click();
    // The AI pane.
    EXPECT_EQ(opened, (std::vector<std::string>{"settings:4"}));
}

} // namespace
} // namespace tolvex
