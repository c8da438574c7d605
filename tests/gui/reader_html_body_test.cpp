// The HTML form of a single message in the reader: the message view on its card, with remote loads
// allowed only once nothing is blocked any more, and a picture of it.
#include "gui/reader/reader_view.h"
#include "gui/reader/web/message_web_view.h"
#include "gui/reader_fixture.h"
#include "gui/screenshots.h"
#include "gui/webengine_display.h"
#include "support/peer_required.h"

#include <QSignalSpy>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace tolvex {
namespace {

class ReaderHTMLBody : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::haveDisplay()) {
            TOLVEX_PEER_MISSING("no X display: run under xvfb-run");
        }
    }

    // The message view of the body card (the card itself has no meta-object of its own to find it by).
    MessageWebView* webView(ReaderView& view) {
        QWidget* const card = view.findChild<QWidget*>(QStringLiteral("htmlBody"));
        return card ? card->findChild<MessageWebView*>() : nullptr;
    }
};

TEST_F(ReaderHTMLBody, RemoteLoadsFollowTheBlockedCount) {
    test::ReaderModel reader;
    reader.setAccounts(1);
    ReaderView view(reader.model, nullptr, std::make_shared<test::RecordingActions>());
    view.resize(900, 700);
    view.show();
    StoredMessage message =
        test::ReaderModel::message(1, "Spring sale", "Green Thumb Shop", "news@greenthumb.example");
    reader.show({message}, {1});
    reader.model->body = test::ReaderModel::body(
        "Spring sale", "<h2>Spring sale</h2><p>Every rake, hoe and trowel is <b>30% off</b> this week.</p>",
        2, 3);
    test::settle();
    MessageWebView* const blocked = webView(view);
    ASSERT_NE(blocked, nullptr);
    EXPECT_EQ(view.findChild<QTextEdit*>(QStringLiteral("plainBody")), nullptr);
    ASSERT_TRUE(blocked->loaded());
    EXPECT_FALSE(blocked->loaded()->allowRemote);
    QSignalSpy shown(blocked, &MessageWebView::documentShown);
    EXPECT_TRUE(shown.wait(60'000));
    test::saveScreenshot(view, "reader-html");

    // Loaded once: the body is rebuilt with nothing blocked.
    reader.model->body = test::ReaderModel::body("Spring sale", "<h2>Spring sale</h2>", 2, 0);
    test::settle();
    ASSERT_NE(webView(view), nullptr);
    ASSERT_TRUE(webView(view)->loaded());
    EXPECT_TRUE(webView(view)->loaded()->allowRemote);
}

} // namespace
} // namespace tolvex
