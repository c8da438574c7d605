// Pictures of the AI views: the chat's home page, a transcript with a pending proposal and sources, the
// Ask AI window, and a summary card in the reader.
#include "gui/ai/ai_rewrite_menu.h"
#include "gui/ai/ask_window.h"
#include "gui/ai/chat_pane.h"
#include "gui/ai_fixture.h"
#include "gui/compose/editor/compose_text_view.h"
#include "gui/compose/editor/format_bar.h"
#include "gui/compose/editor/rich_text_controller.h"
#include "gui/reader/reader_view.h"
#include "gui/screenshots.h"
#include "gui/theme/window_background.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tolvex {
namespace {

using Proposal = AppModel::AskTurn::Proposal;

// Tests fill ai.model and then hand a view to place(), which shows it in the shared window.
// Because ai is declared before window, it is destroyed after it, so the views inside the window
// go before the fixture they draw from.
class ScreenshotAI : public ::testing::Test {
protected:
    ScreenshotAI() {
        ai.setAccounts(2);
        ai.setFolders(test::ReaderModel::ann, {{"INBOX", "inbox"}});
        ai.model->aiConfig = AIConfig{AIProviderKind::anthropic, "", ""};
        // These counts are written straight into the model and are not computed from saved
        // messages, so a test that saves mail has to match them itself. ChatHome saves three
        // questions, the same number as the toReply count here.
        ai.model->unread = {
            {FolderRef::allInboxes(), 4}, {FolderRef::flagged(), 1}, {FolderRef::toReply(), 3}};
    }

    // A pane-sized window on the app's background.
    void place(QWidget* view, QSize size) {
        // A QWidget accepts one layout, so place() can be called once per test; a second view
        // would not get a layout of its own.
        auto* const layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // The background is a sibling of the view and not in the layout, so it has to be pushed to
        // the bottom of the stack or it could cover the view.
        background->lower();
        layout->addWidget(view);
        window.resize(size);
        window.show();
        test::settle();
        // No layout manages the background, so its size is set by hand, after settle(), when the
        // window has its final size.
        background->setGeometry(window.rect());
    }

    // Builds two turns: an answered one with steps and sources, and one whose archive proposal is
    // still pending. It also saves the two source messages through the fixture, one for ann and
    // one for ben, so calling it changes the fixture as well as returning data.
    std::vector<AppModel::AskTurn> conversation() {
        AppModel::AskTurn answered;
        answered.id = "a";
        answered.question = "What's waiting on me today?";
        answered.steps = {{"s1", "Mail that needs your reply", "2 people"},
                          {"s2", "Unread mail", "4 messages"}};
        answered.answer =
            "Chloé asks whether the Northwind invoice can be paid by Friday, and Marc wants your "
            "slides for Thursday's review.";
        answered.sources = {
            ai.save(test::ReaderModel::ann, 1, "Northwind invoice 2031", "Chloé Martin", "chloe@example.com",
                    40),
            ai.save(test::ReaderModel::ben, 2, "Slides for Thursday", "Marc Weber", "marc@example.net", 300)};
        answered.sent = 6;
        answered.destination = "api.anthropic.com";
        AppModel::AskTurn proposal;
        proposal.id = "p";
        proposal.question = "Archive these";
        // The saved messages are reused, so both turns point at the same two sources and nothing
        // is saved a second time.
        proposal.sources = answered.sources;
        proposal.proposal = Proposal{ChatPlan::Action::archive, Proposal::State::pending};
        return {answered, proposal};
    }

    test::AIModel ai;
    QWidget window;
    WindowBackground* background = new WindowBackground(&window);
};

TEST_F(ScreenshotAI, ChatHome) {
    // The loop saves messages 11, 12 and 13. The second has an empty sender name, so the picture
    // also covers a row that has just an address to show.
    for (int index = 1; index <= 3; ++index) {
        ai.save(test::ReaderModel::ann, 10 + index, "Can we meet on day " + std::to_string(index) + "?",
                index == 2 ? "" : "Sam Lee", "sam" + std::to_string(index) + "@example.com", index * 30,
                "Could you tell me which day works?");
    }
    auto* const pane = new ChatPane(ai.model, nullptr);
    place(pane, QSize(720, 760));
    // The rows may come in after the pane is shown, so the test waits for all three; if they don't
    // arrive, it ends here without writing a half-filled picture.
    ASSERT_TRUE(test::waitFor([pane] { return pane->waitingRows().size() == 3; }));
    test::saveScreenshot(window, "ai-chat-home");
}

TEST_F(ScreenshotAI, TranscriptWithAProposal) {
    ai.model->askTurns = conversation();
    place(new ChatPane(ai.model, nullptr), QSize(720, 860));
    test::saveScreenshot(window, "ai-transcript");
}

TEST_F(ScreenshotAI, AskWindow) {
    ai.model->askTurns = conversation();
    place(new AskWindow(ai.model, nullptr), QSize(560, 760));
    test::saveScreenshot(window, "ai-ask-window");
}

TEST_F(ScreenshotAI, SummaryCard) {
    const StoredMessage message = test::ReaderModel::message(7, "Northwind invoice 2031");
    ai.show({message}, {7});
    ai.model->body = test::ReaderModel::body("Hello Ann,\n\nplease find the invoice attached. It is due on "
                                             "Friday.\n\nBest,\nChloé");
    // The finished card is put into the model by hand, so the picture needs no answer from a
    // provider.
    AppModel::AICard card;
    card.text = "Chloé sends the Northwind invoice 2031 and asks for payment by Friday.";
    card.destination = "api.anthropic.com";
    card.truncated = true;
    ai.model->aiCard = card;
    place(new ReaderView(ai.model, nullptr), QSize(820, 620));
    test::saveScreenshot(window, "ai-summary-card");
}

TEST_F(ScreenshotAI, RewriteChipsInTheFormatBar) {
    auto* const editor = new QWidget;
    auto* const column = new QVBoxLayout(editor);
    // The format bar, the rewrite menu and the text view work through this one controller, which
    // is why it is shared. The text view is attached last, by setTextView(), before any content is
    // set.
    const auto controller = std::make_shared<RichTextController>();
    auto* const bar = new FormatBar(controller, editor);
    bar->setRewriteMenu(new AIRewriteMenu(ai.model, controller));
    auto* const text = new ComposeTextView(editor);
    controller->setTextView(text);
    text->setContent(
        RichText::fromPlainText("Thanks, eight works for me.\n\nOn Monday Ann wrote:\n> Dinner at eight?"));
    column->addWidget(bar);
    column->addWidget(text, 1);
    // The editor has no parent until place() adds it to the window's layout, which makes the
    // window its owner.
    place(editor, QSize(820, 260));
    test::saveScreenshot(window, "ai-rewrite-chips");
}

} // namespace
} // namespace tolvex
