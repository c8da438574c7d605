// Renders a new message (with recipient suggestions), a reply with its quote and attachments, and the
// reader's reply bar to build/<type>/screenshots/compose-*.png.
#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/compose_window_fixture.h"
#include "gui/reader/reply_bar.h"
#include "gui/screenshots.h"
#include "gui/theme/appearance.h"
#include "gui/theme/card_style.h"
#include "store/records/contact_address.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tolvex::test {
namespace {

// Sets up a light-themed model with two accounts, a signature and some contacts, then saves three
// pictures. The new message and the reply go through a stored draft that a compose window loads,
// while the reply bar stands alone in a small pane. Each test settles before saving, so that
// loading and layout are finished when the picture is taken.
constexpr const char* me = "me@example.com";
// A complete message with CRLF line ends and a blank line between headers and text. The accented
// name makes the rendering cover more than ASCII.
const std::string lunch = "From: Chlo\u00e9 Martin <chloe@example.com>\r\nTo: me@example.com\r\n"
                          "Subject: Dinner on Friday?\r\nDate: Fri, 25 Dec 2026 18:04:00 +0000\r\n"
                          "Message-ID: <dinner@example.com>\r\nMIME-Version: 1.0\r\n"
                          "Content-Type: text/plain; charset=utf-8\r\n\r\n"
                          "Shall we try the new place on the corner?\r\nI can book for eight.\r\n";

class ScreenshotCompose : public ComposeWindowFixture {
protected:
    // The appearance is fixed before any widget exists. With two accounts there is more than one
    // sender to choose from in the From row.
    void SetUp() override {
        Appearance::instance().apply(AppAppearance::light);
        connect(ComposeFixture::account(me, true, "Me Example"));
        connect(ComposeFixture::account("work@example.org", true, "Me at Work"));
        store->saveSignature(me, "Me Example\nexample.com");
        store->recordContacts({{std::string("Joanna Doe"), "joanna@example.org"},
                               {std::string("Jonas Berg"), "jonas@example.net"},
                               {std::nullopt, "jo@example.com"}});
    }
    // Stores the message, shows its folder and selects it. The selection is what a reply is made
    // from, since createDraft is given only the kind of draft and no message.
    StoredMessage selectDinner() {
        const StoredMessage message = storeMessage(me, 1, lunch);
        show(FolderRef::folder(me, "INBOX"));
        model->selection = {*message.id};
        settle();
        return message;
    }
};

TEST_F(ScreenshotCompose, NewMessageWithSuggestions) {
    const std::optional<std::int64_t> draftID = run(AppModel::createDraft(model, std::nullopt));
    ASSERT_TRUE(draftID);
    const auto window = open(*draftID);
    window->resize(680, 600);
    subject(*window)->setText(QStringLiteral("Plans for the weekend"));
    QLineEdit* const to = field(*window, ComposeView::Field::to);
    focus(to);
    to->setText(QStringLiteral("ann@example.org, jo"));
    settle();
    // Checks that "jo" really found contacts, so the picture cannot quietly lose its suggestion
    // row.
    EXPECT_FALSE(window->view()->header()->suggestions().empty());
    saveScreenshot(*window, "compose-new");
}

TEST_F(ScreenshotCompose, ReplyWithQuoteAndAttachments) {
    selectDinner();
    const std::optional<std::int64_t> draftID =
        run(AppModel::createDraft(model, ComposeFactory::Kind::reply));
    ASSERT_TRUE(draftID);
    OutgoingMessage reply = savedMessage(*draftID);
    // The draft's text already holds the quote, so the answer goes in front of it.
    reply.text = "Eight is perfect, see you there!" + reply.text;
    reply.attachments = {{"menu.pdf", "application/pdf", std::vector<std::uint8_t>(184'000, 1)},
                         {"map.png", "image/png", std::vector<std::uint8_t>(2'400'000, 2)}};
    // The changed reply is saved before the window opens, because the window takes its content
    // from the stored draft.
    run(AppModel::saveDraftRecord(model, *draftID, reply));
    const auto window = open(*draftID);
    window->resize(680, 620);
    settle();
    saveScreenshot(*window, "compose-reply");
}

TEST_F(ScreenshotCompose, ReplyBar) {
    AIConfig on;
    on.kind = AIProviderKind::anthropic;
    // The configuration is in the model before the bar is built from that model.
    model->aiConfig = on;
    const StoredMessage message = selectDinner();
    // The pane lives on the stack and owns the widgets created below through their parents, so
    // they are destroyed with it.
    QWidget pane;
    auto* const column = new QVBoxLayout(&pane);
    column->setContentsMargins(0, 0, 0, 0);
    auto* const card = new CardStyle([] { return surfaceColor(ThemeSettings::shared()); }, &pane);
    auto* const inside = new QVBoxLayout(card->content());
    inside->setContentsMargins(0, 0, 0, 0);
    auto* const bar = new ReplyBar(model, {}, message, card->content());
    inside->addWidget(bar);
    column->addWidget(card);
    pane.resize(560, 170);
    pane.show();
    settle();
    bar->editor()->setPlainText(QStringLiteral("Eight is perfect,\nsee you there!"));
    settle();
    saveScreenshot(pane, "compose-reply-bar");
}

} // namespace
} // namespace tolvex::test
