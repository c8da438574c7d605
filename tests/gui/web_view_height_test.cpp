// The content height the message view reports: the root element's height times the zoom, after each
// load, each zoom change (without reloading) and each change of width; and the exact document shell.
#include "gui/qt_application.h"
#include "gui/reader/web/message_body_card.h"
#include "gui/reader/web/message_web_view.h"
#include "gui/web_view_harness.h"
#include "gui/webengine_display.h"
#include "support/peer_required.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace tolvex {
namespace {

using test::htmlInputs;
using test::showAndWait;

class WebViewHeight : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::haveDisplay()) {
            TOLVEX_PEER_MISSING("no X display: run under xvfb-run");
        }
        test::qtApplication();
        window = std::make_unique<QWidget>();
        view = test::fillWithWebView(*window, 600, 400, nullptr);
        ASSERT_NE(view, nullptr);
    }

    MessageWebView::Inputs measured(std::string html, double zoom) {
        MessageWebView::Inputs inputs = htmlInputs(std::move(html));
        inputs.zoom = zoom;
        inputs.onContentHeight = [this](double height) { heights.push_back(height); };
        return inputs;
    }
    // The newest report once there is one (within `tolerance` of `expected` when given; at most 30 s) and
    // the view has settled.
    double settledHeight(std::optional<double> expected = std::nullopt, double tolerance = 1) {
        // A report that never comes shows in the caller's check.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                return !heights.empty() && (!expected || std::abs(heights.back() - *expected) <= tolerance);
            },
            30000));
        QTest::qWait(400);
        return heights.empty() ? -1 : heights.back();
    }

    std::unique_ptr<QWidget> window;
    MessageWebView* view = nullptr;
    std::vector<double> heights;
};

// A pure function: no window, no engine.
TEST(WebViewShell, TheDocumentShellIsExact) {
    const std::string shell = MessageWebView::document("");
    EXPECT_EQ(shell.size(), 260u + 14u);
    EXPECT_EQ(shell.substr(0, 27), "<!doctype html><html><head>");
    EXPECT_EQ(MessageWebView::document("<p>x</p>").substr(260), "<p>x</p></body></html>");
}

TEST_F(WebViewHeight, AnEmptyBodyReportsItsMarginsTimesTheZoom) {
    for (const double zoom : {1.0, 1.3}) {
        heights.clear();
        view->apply(measured("", zoom));
        ASSERT_TRUE(QTest::qWaitFor([this] { return !heights.empty(); }, 60000)) << zoom;
        EXPECT_NEAR(settledHeight(32 * zoom), 32 * zoom, 1) << zoom;
        // A different document each round, so each round loads.
        ASSERT_TRUE(showAndWait(*view, measured("<p>between</p>", zoom))) << zoom;
    }
}

TEST_F(WebViewHeight, AZoomChangeMeasuresAgainWithoutReloading) {
    ASSERT_TRUE(showAndWait(*view, measured("<div style='height:200px'></div>", 1.0)));
    EXPECT_NEAR(settledHeight(232), 232, 1);
    const std::uint64_t loads = view->loadCount();

    view->apply(measured("<div style='height:200px'></div>", 1.5));
    EXPECT_NEAR(settledHeight(348, 2), 348, 2);
    EXPECT_EQ(view->loadCount(), loads);

    // The same zoom again measures nothing; a new callback alone keeps the page and gets the next report.
    // Measurements answer in order and report to the callback of their answer's time: one made for the
    // same zoom would reach the new callback as 348, ahead of the 232 of the new zoom.
    heights.clear();
    std::vector<double> second;
    MessageWebView::Inputs same = measured("<div style='height:200px'></div>", 1.5);
    view->apply(same);
    same.onContentHeight = [&second](double height) { second.push_back(height); };
    same.zoom = 1.0;
    view->apply(same);
    EXPECT_EQ(view->loadCount(), loads);
    ASSERT_TRUE(QTest::qWaitFor([&second] { return !second.empty(); }, 30000));
    for (const double height : second) {
        EXPECT_NEAR(height, 232, 1);
    }
    EXPECT_TRUE(heights.empty());
}

TEST_F(WebViewHeight, ANarrowerViewReportsTheTallerContent) {
    std::string text;
    for (int i = 0; i < 60; ++i) {
        text += "words that wrap ";
    }
    ASSERT_TRUE(showAndWait(*view, measured("<p>" + text + "</p>", 1.0)));
    const double wide = settledHeight();
    window->resize(300, 400);
    ASSERT_TRUE(
        QTest::qWaitFor([this, wide] { return !heights.empty() && heights.back() > wide + 20; }, 30000))
        << wide;
    // Shorter than the view: the report is the content, not the viewport.
    EXPECT_LT(wide, 400);
}

} // namespace
} // namespace tolvex

namespace tolvex {
namespace {

TEST_F(WebViewHeight, TheNextReaderCardLoadsIntoTheViewOfTheLastOne) {
    MessageWebView::Inputs first = htmlInputs("<p id=p>first</p>");
    auto* const card = new MessageBodyCard(nullptr, first, window.get());
    window->layout()->addWidget(card);
    MessageWebView* const view = card->webView();
    QSignalSpy shown(view, &MessageWebView::documentShown);
    ASSERT_TRUE(shown.wait(60000));
    delete card;
    MessageBodyCard next(nullptr, htmlInputs("<p id=p>second</p>"), window.get());
    window->layout()->addWidget(&next);
    EXPECT_EQ(next.webView(), view);
    ASSERT_TRUE(shown.wait(60000));
    EXPECT_EQ(test::evaluate(*view, QStringLiteral("document.getElementById('p').textContent")).toString(),
              QStringLiteral("second"));
}

} // namespace
} // namespace tolvex
