// The content height the message view reports: the root element's height times the zoom, after each
// load, each zoom change (without reloading) and each change of width; and the exact document shell.
#include "gui/qt_application.h"
#include "gui/reader/web/message_body_card.h"
#include "gui/reader/web/message_web_view.h"
#include "gui/screenshots.h"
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

TEST_F(WebViewHeight, AFixedWidthNewsletterIsScaledDownToTheViewAndFluidMailIsNot) {
    window->resize(420, 400);
    const std::string newsletter =
        "<table width=\"600\" style=\"width:600px;background:#2b5fab;color:#fff\"><tr><td>"
        "<h1>Winter sale</h1><p>Everything must go.</p></td></tr></table>";
    ASSERT_TRUE(showAndWait(*view, measured(newsletter, 1.0)));
    ASSERT_TRUE(QTest::qWaitFor([this] { return view->naturalWidth().has_value(); }, 30000));
    // 600 pixels and the body's two margins.
    EXPECT_NEAR(*view->naturalWidth(), 632, 2);
    EXPECT_NEAR(view->zoomFactor(), 420.0 / 632, 0.01);
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            return test::evaluate(*view, QStringLiteral("document.documentElement.scrollWidth<="
                                                        "document.documentElement.clientWidth"))
                .toBool();
        },
        10000))
        << "the newsletter still scrolls sideways";
    // The reported height is the scaled one.
    const double natural =
        test::evaluate(*view, QStringLiteral("document.documentElement.getBoundingClientRect().height"))
            .toDouble();
    EXPECT_NEAR(settledHeight(natural * view->zoomFactor()), natural * view->zoomFactor(), 1);
    test::saveScreenshot(*window, "reader-newsletter-fitted");

    // Wide enough: the chosen zoom again, with the text size's zoom on top.
    window->resize(900, 400);
    ASSERT_TRUE(QTest::qWaitFor([this] { return std::abs(view->zoomFactor() - 1.0) < 0.001; }, 10000));
    ASSERT_TRUE(showAndWait(*view, measured(newsletter + "<p>again</p>", 1.2)));
    ASSERT_TRUE(QTest::qWaitFor([this] { return std::abs(view->zoomFactor() - 1.2) < 0.001; }, 10000));

    // Fluid mail is never scaled, even in a narrow view.
    window->resize(300, 400);
    ASSERT_TRUE(showAndWait(*view, measured("<p>" + std::string(40, 'x') +
                                                " and a long line of words that "
                                                "wraps as the view gets narrower and narrower</p>",
                                            1.0)));
    ASSERT_TRUE(QTest::qWaitFor([this] { return view->naturalWidth().has_value(); }, 30000));
    QTest::qWait(200);
    EXPECT_DOUBLE_EQ(view->zoomFactor(), 1.0);
}

TEST_F(WebViewHeight, CommonWebFontsReachMetricCompatibleFacesAndUnknownOnesASansSerif) {
    const QString sample = QStringLiteral("Hamburgefonstiv quick brown fox 0123456789");
    std::string html;
    for (const char* family : {"Arial", "Helvetica", "'Liberation Sans'", "NoSuchFace", "serif",
                               "'Times New Roman'", "'Liberation Serif'"}) {
        html += "<span style=\"font-family:" + std::string(family) + ";font-size:20px\">" +
                sample.toStdString() + "</span><br>";
    }
    ASSERT_TRUE(showAndWait(*view, measured(html, 1.0)));
    const QVariantList widths =
        test::evaluate(*view, QStringLiteral("Array.from(document.querySelectorAll('span'))"
                                             ".map(function(s){return s.getBoundingClientRect().width})"))
            .toList();
    ASSERT_EQ(widths.size(), 7);
    const double liberationSans = widths[2].toDouble();
    EXPECT_NEAR(widths[0].toDouble(), liberationSans, 0.5) << "Arial";
    EXPECT_NEAR(widths[1].toDouble(), liberationSans, 0.5) << "Helvetica";
    // A face this computer lacks is shown in the sans serif, not in the engine's serif default.
    EXPECT_NEAR(widths[3].toDouble(), liberationSans, 0.5) << "unknown";
    EXPECT_GT(std::abs(widths[4].toDouble() - liberationSans), 5) << "serif";
    EXPECT_NEAR(widths[5].toDouble(), widths[6].toDouble(), 0.5) << "Times New Roman";
}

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
