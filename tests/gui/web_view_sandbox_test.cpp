// The message view's sandbox against a request recorder on 127.0.0.1: what loads with and without remote
// permission, inline images by Content-ID, links that leave through the opener only, scripts that never
// run, the error document when the rules cannot be set up, and the newest of two loads winning.
#include "gui/qt_application.h"
#include "gui/reader/web/message_web_view.h"
#include "gui/request_recorder.h"
#include "gui/web_view_harness.h"
#include "gui/webengine_display.h"
#include "support/peer_required.h"
#include "support/temp_dir.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace tolvex {
namespace {

using test::evaluate;
using test::htmlInputs;
using test::showAndWait;

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A PNG of 3 by 2 pixels.
std::vector<std::uint8_t> smallPng() {
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return {bytes.begin(), bytes.end()};
}

// Takes what the engine would hand to the desktop itself.
class DesktopCatcher final : public QObject {
    Q_OBJECT
public:
    QStringList opened;
public slots:
    void open(const QUrl& url) { opened << url.toString(); }
};

class WebViewSandbox : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::haveDisplay()) {
            TOLVEX_PEER_MISSING("no X display: run under xvfb-run");
        }
        test::qtApplication();
        window = std::make_unique<QWidget>();
        view = test::fillWithWebView(
            *window, 700, 500,
            [this](const std::string& url, const std::string& reason) { opened.emplace_back(url, reason); });
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override { MessageWebView::overrideRuleTexts(std::nullopt); }

    // Waits for `expected` requests (at most 30 s), then a while for late ones, and gives what the
    // recorder saw.
    std::vector<std::string> settledRequests(std::size_t expected = 0) {
        // Requests that never come show in the caller's check.
        static_cast<void>(QTest::qWaitFor([&] { return recorder.paths().size() >= expected; }, 30000));
        QTest::qWait(1500);
        return recorder.paths();
    }

    // Runs the event loop until the opener has been asked `count` times; false after 30 s.
    bool waitForOpened(std::size_t count) {
        return QTest::qWaitFor([&] { return opened.size() >= count; }, 30000);
    }

    std::string withRecorder(const std::string& html) const {
        return replaceAll(html, "{R}", recorder.origin());
    }

    test::RequestRecorder recorder;
    std::unique_ptr<QWidget> window;
    MessageWebView* view = nullptr;
    std::vector<std::pair<std::string, std::string>> opened;
};

// Every kind of subresource, aimed at the recorder; only the two images are images.
const std::string hostileBody =
    "<p><a id=pinged href='{R}/link' ping='{R}/ping'>pinged link</a></p><link rel=icon "
    "href='{R}/favicon'><link rel=prefetch href='{R}/prefetch'>"
    "<link rel=stylesheet href='{R}/sheet.css'><style>@import url({R}/import.css);"
    "@font-face{font-family:F;src:url({R}/font.woff)} p{font-family:F}</style>"
    "<p>text</p><img src='{R}/image1'><div style='width:20px;height:20px;background:url({R}/image2)'></div>"
    "<video src='{R}/video' autoplay></video><audio src='{R}/audio' autoplay></audio>"
    "<iframe src='{R}/frame'></iframe><object data='{R}/object'></object><embed src='{R}/embed'>"
    "<script src='{R}/script.js'></script><script>new Image().src='{R}/inline-script'</script>"
    "<img src=x onerror=\"new Image().src='{R}/handler'\">";

TEST_F(WebViewSandbox, WithoutRemotePermissionNothingReachesTheNetwork) {
    ASSERT_TRUE(showAndWait(*view, htmlInputs(withRecorder(hostileBody), false)));
    test::click(*view, test::centreOf(*view, "pinged"));
    EXPECT_TRUE(waitForOpened(1));
    EXPECT_EQ(settledRequests(), std::vector<std::string>{});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, recorder.origin() + "/link");
}

TEST_F(WebViewSandbox, WithRemotePermissionOnlyTheImagesLoad) {
    ASSERT_TRUE(showAndWait(*view, htmlInputs(withRecorder(hostileBody), true)));
    test::click(*view, test::centreOf(*view, "pinged"));
    std::vector<std::string> requests = settledRequests(2);
    std::sort(requests.begin(), requests.end());
    EXPECT_EQ(requests, (std::vector<std::string>{"/image1", "/image2"}));
    // Scripts did not run: the title is still the page's address.
    EXPECT_FALSE(view->title().contains(QStringLiteral("ran")));
}

TEST_F(WebViewSandbox, PageScriptsNeverRun) {
    const std::string body = "<script>document.title='script ran'</script>"
                             "<img src=x onerror=\"document.title='handler ran'\">"
                             "<body onload=\"document.title='onload ran'\"><p id=p>still here</p>";
    ASSERT_TRUE(showAndWait(*view, htmlInputs(body, true)));
    // The inline script, the image's error handler and onload would all have run before the load ended;
    // a script of the application's own world runs after them and reads the title they would have set.
    const QString title = evaluate(*view, QStringLiteral("document.title")).toString();
    EXPECT_FALSE(title.contains(QStringLiteral("ran"))) << title.toStdString();
    EXPECT_FALSE(view->title().contains(QStringLiteral("ran"))) << view->title().toStdString();
    EXPECT_EQ(evaluate(*view, QStringLiteral("document.getElementById('p').textContent")).toString(),
              QStringLiteral("still here"));
}

TEST_F(WebViewSandbox, ALargeBodyShowsItsEnd) {
    std::string body;
    body.reserve(3'200'000);
    while (body.size() < 3'000'000) {
        body += "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor.</p>\n";
    }
    body += "<p id=end>the very end</p>";
    ASSERT_TRUE(showAndWait(*view, htmlInputs(body, false)));
    EXPECT_EQ(evaluate(*view, QStringLiteral("document.getElementById('end').textContent")).toString(),
              QStringLiteral("the very end"));
}

TEST_F(WebViewSandbox, InlineImagesAreFoundByTheirExactContentID) {
    MessageWebView::Inputs inputs = htmlInputs("<img id=encoded src='cid:part1%40example.org'>"
                                               "<img id=plain src='cid:part1@example.org'>"
                                               "<img id=cased src='cid:PART1@example.org'>"
                                               "<img id=missing src='cid:other@example.org'>"
                                               "<img id=data src='data:image/gif;base64,R0lGODlhAQABAIAAAP///"
                                               "wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw=='>");
    inputs.inlineImages["part1@example.org"] = InlineImage{"image/png", smallPng()};
    ASSERT_TRUE(showAndWait(*view, std::move(inputs)));
    // Every image loaded or failed.
    EXPECT_TRUE(QTest::qWaitFor(
        [this] {
            return evaluate(*view, QStringLiteral("Array.from(document.images).every(i => i.complete)"))
                .toBool();
        },
        30000));
    const auto width = [this](const char* id) {
        return evaluate(*view, QStringLiteral("document.getElementById('%1').naturalWidth").arg(id)).toInt();
    };
    EXPECT_EQ(width("encoded"), 3);
    EXPECT_EQ(width("plain"), 3);
    EXPECT_EQ(width("cased"), 0);
    EXPECT_EQ(width("missing"), 0);
    EXPECT_EQ(width("data"), 1);
}

TEST_F(WebViewSandbox, LinksLeaveOnlyThroughTheOpener) {
    const std::string body =
        withRecorder("<meta http-equiv=refresh content='0;url={R}/refresh'>"
                     "<p><a id=plain href='{R}/plain'>plain</a></p>"
                     "<p><a id=blank target=_blank href='https://example.org/blank'>blank</a></p>"
                     "<p><a id=mail href='mailto:ann@example.org'>mail</a></p>"
                     "<p><a id=tel href='tel:+4930123456'>tel</a></p>"
                     "<p><a id=script href=\"javascript:document.title='ran'\">script</a></p>"
                     "<p><a id=file href='file:///etc/passwd'>file</a></p>"
                     "<form action='{R}/form' method=post><input name=q value=x>"
                     "<button id=submit type=submit>send</button></form>"
                     "<form action='{R}/form-blank' target=_blank><input name=q value=x>"
                     "<button id=submitBlank type=submit>send</button></form>");
    // Nothing may reach the desktop around the opener.
    DesktopCatcher desktop;
    for (const char* scheme : {"mailto", "tel", "http", "https", "file"}) {
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &desktop, "open");
    }
    ASSERT_TRUE(showAndWait(*view, htmlInputs(body, true)));
    const QUrl documentUrl = view->url();
    // The first three go to the opener; the others are clicked one after the other.
    const std::vector<std::string> links = {"plain",  "blank", "mail",   "tel",
                                            "script", "file",  "submit", "submitBlank"};
    for (std::size_t index = 0; index < links.size(); ++index) {
        test::click(*view, test::centreOf(*view, QString::fromStdString(links[index])));
        if (index < 3) {
            EXPECT_TRUE(waitForOpened(index + 1)) << links[index];
        }
    }
    // A middle click asks for a new window: the opener again, once. Clicks are handled in order, so
    // when it arrives every earlier click has been decided, and a later click proves it came once.
    test::click(*view, test::centreOf(*view, "plain"), Qt::MiddleButton);
    EXPECT_TRUE(waitForOpened(4));
    test::click(*view, test::centreOf(*view, "mail"));
    EXPECT_TRUE(waitForOpened(5));
    using Opened = std::vector<std::pair<std::string, std::string>>;
    const std::string reason = MessageWebView::linkReason;
    EXPECT_EQ(opened, (Opened{{recorder.origin() + "/plain", reason},
                              {"https://example.org/blank", reason},
                              {"mailto:ann@example.org", reason},
                              {recorder.origin() + "/plain", reason},
                              {"mailto:ann@example.org", reason}}));
    EXPECT_EQ(settledRequests(), std::vector<std::string>{});
    EXPECT_EQ(view->url(), documentUrl);
    EXPECT_EQ(evaluate(*view, QStringLiteral("document.getElementById('plain').textContent")).toString(),
              QStringLiteral("plain"));
    EXPECT_FALSE(view->title().contains(QStringLiteral("ran")));
    EXPECT_EQ(desktop.opened, QStringList{});
    for (const char* scheme : {"mailto", "tel", "http", "https", "file"}) {
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
}

TEST_F(WebViewSandbox, RulesThatDoNotCompileShowTheErrorDocumentAndCompileAgainNextTime) {
    MessageWebView::overrideRuleTexts([](bool) { return std::string("[{\"trigger\":"); });
    test::TempDir folder;
    const std::filesystem::path log = folder.path() / "stderr.txt";
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int file = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, STDERR_FILENO);
    const bool shown =
        showAndWait(*view, htmlInputs(withRecorder("<p>secret<img src='{R}/image'></p>"), false));
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(file);
    ASSERT_TRUE(shown);
    EXPECT_EQ(evaluate(*view, QStringLiteral("document.body.textContent")).toString(),
              QStringLiteral("This message cannot be shown: network blocking could not be set up."));
    std::stringstream written;
    written << std::ifstream(log).rdbuf();
    EXPECT_NE(written.str().find("[tolvex-mail] content rule list failed to compile: "), std::string::npos)
        << written.str();

    MessageWebView::overrideRuleTexts(std::nullopt);
    ASSERT_TRUE(showAndWait(*view, htmlInputs("<p>next message</p>", false)));
    EXPECT_EQ(evaluate(*view, QStringLiteral("document.body.textContent")).toString(),
              QStringLiteral("next message"));
    EXPECT_EQ(settledRequests(), std::vector<std::string>{});
}

TEST_F(WebViewSandbox, OnlyTheNewestOfTwoLoadsTakesEffect) {
    QSignalSpy shown(view, &MessageWebView::documentShown);
    view->apply(htmlInputs(withRecorder("<p>first<img src='{R}/first'></p>"), true));
    view->apply(htmlInputs(withRecorder("<p>second<img src='{R}/second'></p>"), false));
    ASSERT_TRUE(shown.wait(60000));
    EXPECT_EQ(view->loadCount(), 2u);
    EXPECT_EQ(evaluate(*view, QStringLiteral("document.body.textContent")).toString(),
              QStringLiteral("second"));
    EXPECT_EQ(settledRequests(), std::vector<std::string>{});

    // The same inputs again load nothing.
    view->apply(htmlInputs(withRecorder("<p>second<img src='{R}/second'></p>"), false));
    EXPECT_EQ(view->loadCount(), 2u);
    // Remote permission alone reloads the same HTML under the images-only rules.
    ASSERT_TRUE(showAndWait(*view, htmlInputs(withRecorder("<p>second<img src='{R}/second'></p>"), true)));
    EXPECT_EQ(settledRequests(1), std::vector<std::string>{"/second"});
    // Shown for the second load and this third one only: a late signal of the first would have come
    // before the third's.
    EXPECT_EQ(shown.count(), 2);
}

TEST_F(WebViewSandbox, UndoWithTheBodyFocusedGoesToTheWindow) {
    int undone = 0;
    int redone = 0;
    auto* const undo = new QAction(window.get());
    undo->setShortcut(QKeySequence::Undo);
    QObject::connect(undo, &QAction::triggered, [&undone] { ++undone; });
    window->addAction(undo);
    auto* const redo = new QAction(window.get());
    redo->setShortcut(QKeySequence::Redo);
    QObject::connect(redo, &QAction::triggered, [&redone] { ++redone; });
    window->addAction(redo);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(showAndWait(*view, htmlInputs("<p id=p>Some text to select</p>", false)));
    test::click(*view, test::centreOf(*view, "p"));
    QWidget* const page = view->focusProxy();
    ASSERT_NE(page, nullptr);
    page->setFocus();
    QTest::keyClick(page, Qt::Key_Z, Qt::ControlModifier);
    // The page hands the key back to the window when it is done with it.
    EXPECT_TRUE(QTest::qWaitFor([&undone] { return undone > 0; }, 30000));
    // Redo takes the same way back, after the undo: once it arrived, a second undo would have too.
    QTest::keySequence(page, QKeySequence(QKeySequence::Redo));
    EXPECT_TRUE(QTest::qWaitFor([&redone] { return redone > 0; }, 30000));
    EXPECT_EQ(undone, 1);
    EXPECT_EQ(redone, 1);
}

} // namespace
} // namespace tolvex

#include "web_view_sandbox_test.moc"
