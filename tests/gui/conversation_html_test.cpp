// HTML bubbles in the conversation: sized to their content (plus 8, clamped), made only near the visible
// part, and the wheel over one scrolls the conversation; and screenshots of a conversation.
#include "gui/conversation_fixture.h"
#include "gui/reader/conversation/bubble.h"
#include "gui/reader/conversation/conversation_view.h"
#include "gui/reader/conversation/html_box.h"
#include "gui/reader/conversation/plain_text_box.h"
#include "gui/screenshots.h"
#include "gui/web_view_harness.h"
#include "gui/webengine_display.h"
#include "support/peer_required.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace tolvex {
namespace {

class ConversationHtml : public ::testing::Test {
protected:
    // Runs once, before the first test's fixture is built, so that the tests do not work on the
    // user's own theme settings.
    static void SetUpTestSuite() { test::useTemporaryThemeSettings(); }
    void SetUp() override {
        if (!test::haveDisplay()) {
            TOLVEX_PEER_MISSING("no X display: run under xvfb-run");
        }
    }

    // Built anew for each test, before SetUp() looks for a display.
    test::ConversationFixture fixture;
};

TEST_F(ConversationHtml, BubblesTakeTheirContentHeightAndMakeTheirViewsNearTheViewport) {
    std::vector<StoredMessage> messages;
    std::map<std::int64_t, StoredBody> bodies;
    for (std::int64_t id = 1; id <= 8; ++id) {
        messages.push_back(test::ConversationFixture::message(id, "news@example.org"));
        // The text is a single blank, which leaves the html as the only thing to show. Seven
        // messages are 300 pixels high, and the last, at 5000, is far over the limit.
        bodies[id] =
            test::ConversationFixture::body(id, " ",
                                            "<div style='height:" + std::to_string(id == 8 ? 5000 : 300) +
                                                "px'>" + std::to_string(id) + "</div>");
    }
    fixture.model->conversation = messages;
    fixture.model->conversationBodies = bodies;
    ConversationView view(fixture.model, nullptr);
    view.resize(700, 500);
    view.show();
    // What is near the visible part can only be told once the window is really on screen. The long
    // limits here are for slow machines, and each wait ends as soon as its condition holds.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, 30000));
    fixture.settle();

    const std::vector<Bubble*> bubbles = view.bubbles();
    ASSERT_EQ(bubbles.size(), 8u);
    // Shown at the bottom: the last bubbles have views, the first ones none yet.
    HtmlBox* const last = bubbles.back()->htmlBox();
    ASSERT_NE(last, nullptr);
    ASSERT_NE(last->webView(), nullptr);
    // The first bubble already has its box; only the costly web view inside it is put off.
    EXPECT_EQ(bubbles.front()->htmlBox()->webView(), nullptr);
    // The page's height arrives some time after loading, so it is polled. 5000 pixels are over the
    // limit, and the box stops at 1400.
    ASSERT_TRUE(QTest::qWaitFor([last] { return last->htmlHeight() == 1400; }, 60000)) << last->htmlHeight();
    HtmlBox* const seventh = bubbles[6]->htmlBox();
    ASSERT_TRUE(QTest::qWaitFor([seventh] { return seventh->webView() != nullptr; }, 30000));
    // 300 for the div, 32 more that the page takes around it and the 8 added on top make 340,
    // which is under the limit and so stays as it is.
    ASSERT_TRUE(QTest::qWaitFor([seventh] { return seventh->htmlHeight() == 300 + 32 + 8; }, 60000))
        << seventh->htmlHeight();
    EXPECT_EQ(seventh->height(), 340);

    // The wheel over a web view scrolls the conversation.
    QScrollBar* const bar = view.scrollArea()->verticalScrollBar();
    // Bubbles that are still growing move the end of the scroll bar. The test waits until the bar
    // rests at the bottom, so that the value taken next is a sound starting point.
    ASSERT_TRUE(QTest::qWaitFor([bar] { return bar->value() == bar->maximum(); }, 30000));
    const int before = bar->value();
    // A web view passes its input to the child widget that is its focus proxy, so the event is
    // sent there, where a real turn of the wheel would arrive.
    QWidget* const page = last->webView()->focusProxy();
    ASSERT_NE(page, nullptr);
    // An angle of 120 is one notch of a common wheel, and a positive one turns up, away from the
    // end. The bar's value must therefore fall.
    QWheelEvent wheel(QPointF(50, 50), page->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent() delivers before it returns, so the bar can be read on the next line.
    QCoreApplication::sendEvent(page, &wheel);
    EXPECT_LT(bar->value(), before);

    // Scrolled to the top, the first bubble gets its view.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    ASSERT_TRUE(
        QTest::qWaitFor([&bubbles] { return bubbles.front()->htmlBox()->webView() != nullptr; }, 30000));
}

// The pictures are not compared with anything. The assertions see to it that the content is there
// before each one is taken.
TEST_F(ConversationHtml, Screenshots) {
    using test::ConversationFixture;
    fixture.model->conversation =
        std::vector<StoredMessage>{ConversationFixture::message(1, "ann@example.org", "Ann Berg"),
                                   ConversationFixture::message(2, ConversationFixture::me, "", "Sent"),
                                   ConversationFixture::message(3, "ben@example.net", "Ben Ortiz"),
                                   ConversationFixture::message(4, "news@example.org", "Weekly News"),
                                   ConversationFixture::message(5, ConversationFixture::me, "", "Sent")};
    // The bodies differ on purpose: plain text, a reply with a quote, html without any text, and a
    // text of blanks only.
    fixture.model->conversationBodies = std::map<std::int64_t, StoredBody>{
        {1, ConversationFixture::body(1, "Shall we meet on Friday at noon? The usual place by the river.")},
        {2, ConversationFixture::body(
                2, "Friday works for me.\n\nOn Tuesday, Ann Berg wrote:\n> Shall we meet?")},
        {3, ConversationFixture::body(3, "Count me in, I will bring the maps.")},
        {4,
         ConversationFixture::body(4, std::nullopt,
                                   "<h2 style='color:#3b5bdb'>This week</h2><p>Three things worth reading, "
                                   "and a <a href='https://example.org/more'>link to more</a>.</p>")},
        {5, ConversationFixture::body(5, "   ")}};
    // The contents are filler; the names, types and sizes of 245,000 and 1,900,000 bytes are what
    // differ.
    fixture.model->attachments = std::map<std::int64_t, std::vector<MailAttachment>>{
        {3,
         {MailAttachment{0, "river-map.pdf", "application/pdf", std::vector<std::uint8_t>(245'000, 'x')},
          MailAttachment{1, "photo.jpg", "image/jpeg", std::vector<std::uint8_t>(1'900'000, 'x')}}}};
    ConversationView view(fixture.model, nullptr);
    view.resize(640, 900);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, 30000));
    fixture.settle();
    // Index 3 is message 4, the one with html.
    HtmlBox* const html = view.bubbles()[3]->htmlBox();
    ASSERT_NE(html, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([html] { return html->webView() != nullptr; }, 30000));
    // A height other than 220 is taken as the sign that the page has been measured.
    ASSERT_TRUE(QTest::qWaitFor([html] { return html->htmlHeight() != 220; }, 60000));
    // Qt WebEngine draws pages in a process of its own, so the height can be known before the
    // pixels arrive. The short pause gives them time.
    QTest::qWait(300);
    test::saveScreenshot(view, "conversation-group");
    // Index 1 is message 2, the reply with a quote. The second picture shows the same conversation
    // with that quote opened.
    view.bubbles()[1]->plainTextBox()->setShowQuoted(true);
    fixture.settle();
    test::saveScreenshot(view, "conversation-quoted");
}

} // namespace
} // namespace tolvex
