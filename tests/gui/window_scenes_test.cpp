// The app's windows: titles and sizes, single windows raised instead of doubled, one compose window per
// draft, and one main window however often a later start knocks.
#include "gui/agents/agent_activity_view.h"
#include "gui/ai/ask_window.h"
#include "gui/app_delegate.h"
#include "gui/app_scenes.h"
#include "gui/compose/compose_window.h"
#include "gui/main_window.h"
#include "gui/network/network_activity_window.h"
#include "gui/qt_application.h"
#include "gui/qt_run_loop.h"
#include "gui/seeded_store.h"
#include "gui/settings/settings_window.h"
#include "gui/shell_fixture.h"

#include <QApplication>
#include <QMenuBar>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace tolvex {
namespace {

// Opens windows by identifier through AppScenes and compares what its registry finds with the
// top-level widgets Qt has on screen. The helper here collects the visible ones of a given class,
// so a window opened twice shows up as a count of two. Each test gets its own scenes, built on the
// delegate and its seeded model. Closing a window leaves its deletion pending, so tests deliver
// the deferred deletes before they look for it again.
template <class Window> std::vector<Window*> shown() {
    std::vector<Window*> found;
    for (QWidget* const widget : QApplication::topLevelWidgets()) {
        if (auto* const window = dynamic_cast<Window*>(widget); window != nullptr && window->isVisible()) {
            found.push_back(window);
        }
    }
    return found;
}

class WindowScenes : public ::testing::Test {
protected:
    WindowScenes() {
        test::qtApplication();
        // The lock is taken on the same data folder that the delegate's ports are given below.
        delegate.engineLock = EngineLock::acquire(fixture.folder / "data");
        seeded.showIn(*delegate.model);
    }

    // Closes whatever a test left open, also after a failed assertion, so that it is not counted
    // in the next test. This body runs before the members are destroyed, so the windows go while
    // the scenes and the delegate still exist.
    ~WindowScenes() override {
        for (QWidget* const widget : QApplication::topLevelWidgets()) {
            widget->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Each member is built from those above it: the delegate needs the fixture and the loop, the
    // scenes need the delegate. They are destroyed in reverse, so the order has to stay.
    test::ShellFixture fixture;
    QtRunLoop loop;
    AppDelegate delegate{fixture.environment(loop),
                         AppDelegate::standardPorts(loop, fixture.folder / "data")};
    const test::SeededStore seeded{fixture.folder};
    AppScenes scenes{delegate, std::nullopt};
};

TEST_F(WindowScenes, SingleWindowsOpenOnceWithTheirTitles) {
    struct Case {
        const char* identifier;
        const char* title;
        // A function, since every row counts a different window class and has to count after the
        // opening, not when the table is built.
        std::function<std::size_t()> count;
        // Empty where the opening size is not checked.
        std::optional<QSize> size;
    };
    const Case cases[] = {
        {"network", "Network Activity", [] { return shown<NetworkActivityWindow>().size(); }, std::nullopt},
        {"agents", "Agent Activity", [] { return shown<AgentActivityView>().size(); }, std::nullopt},
        {"ask", "Ask AI", [] { return shown<AskWindow>().size(); }, QSize(560, 640)},
        {"settings", "Settings", [] { return shown<SettingsWindow>().size(); }, std::nullopt},
    };
    for (const Case& c : cases) {
        const OpenWindow open = scenes.openWindow();
        open(QString::fromLatin1(c.identifier), std::nullopt);
        QWidget* const first = scenes.windows().find(QString::fromLatin1(c.identifier));
        ASSERT_NE(first, nullptr) << c.identifier;
        // Minimized, so the second request has to bring the window back to view and not merely
        // find it.
        first->showMinimized();
        open(QString::fromLatin1(c.identifier), std::nullopt);
        QCoreApplication::processEvents();
        EXPECT_EQ(c.count(), 1u) << c.identifier;
        EXPECT_EQ(scenes.windows().find(QString::fromLatin1(c.identifier)), first) << c.identifier;
        EXPECT_FALSE(first->isMinimized()) << c.identifier;
        EXPECT_EQ(first->windowTitle().toStdString(), c.title);
        if (c.size) {
            EXPECT_EQ(first->size(), *c.size) << c.identifier;
        }
    }
    EXPECT_GE(scenes.windows().find(QStringLiteral("network"))->minimumSize().width(), 720);
    EXPECT_GE(scenes.windows().find(QStringLiteral("network"))->minimumSize().height(), 480);

    // The loop closed none of its windows, so the four from the table are still up. An unknown
    // identifier has to leave the count at four.
    scenes.open(QStringLiteral("nothing-by-that-name"), std::nullopt);
    // Hidden top levels (the popups of combo boxes) are no windows.
    EXPECT_EQ(shown<QWidget>().size(), std::size(cases)) << "an unknown identifier opened a window";
}

// The optional number that names a draft for a compose window names a pane here.
TEST_F(WindowScenes, SettingsOpenOnTheAskedPaneElseTheLastOne) {
    const OpenWindow open = scenes.openWindow();
    open(QStringLiteral("settings"), std::nullopt);
    auto* const settings = dynamic_cast<SettingsWindow*>(scenes.windows().find(QStringLiteral("settings")));
    ASSERT_NE(settings, nullptr);
    // Another pane is chosen first, so the next request has to change the pane of the window
    // already open.
    settings->selectPane(SettingsPane::appearance);
    open(QStringLiteral("settings"), static_cast<std::int64_t>(SettingsPane::ai));
    EXPECT_EQ(settings->pane(), SettingsPane::ai);
    open(QStringLiteral("settings"), std::nullopt);
    EXPECT_EQ(settings->pane(), SettingsPane::ai);
    // A number that fits no pane is ignored, and the pane last shown stays.
    open(QStringLiteral("settings"), 99);
    EXPECT_EQ(settings->pane(), SettingsPane::ai);
}

// Settings has no frame: the main window paints its shadow while it is the active window (so in front).
TEST_F(WindowScenes, TheMainWindowShadesItselfUnderTheActiveSettings) {
    QWidget* const main = scenes.showMain();
    main->activateWindow();
    // The window system reports activation later, so the test waits for it before it relies on
    // which window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    // The picture for comparison, taken while the main window is active and so without the shadow.
    // A grab draws only this window's own widgets: Settings, a window of its own, never covers the
    // sampled pixels.
    const QImage bare = main->grab().toImage();
    scenes.open(QStringLiteral("settings"), std::nullopt);
    QWidget* const settings = scenes.windows().find(QStringLiteral("settings"));
    ASSERT_NE(settings, nullptr);
    settings->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    auto* const shadow = main->findChild<QWidget*>(QStringLiteral("windowShadow"));
    ASSERT_NE(shadow, nullptr);
    EXPECT_TRUE(shadow->isVisible());
    // Under the bottom edge: darker than before, less so further down.
    const QImage shaded = main->grab().toImage();
    // The geometry of Settings is in screen coordinates, while the pictures are in those of the
    // main window, so both values are mapped. The samples lie on a vertical line through the
    // middle of Settings, going down from its bottom edge.
    const int x = main->mapFromGlobal(settings->geometry().center()).x();
    const int edge = main->mapFromGlobal(settings->geometry().bottomLeft()).y();
    // How much darker the pixel so far below the edge became: a lightness of 240 before and 220
    // now gives 20.
    const auto darkening = [&](int below) {
        return bare.pixelColor(x, edge + below).lightness() - shaded.pixelColor(x, edge + below).lightness();
    };
    EXPECT_GT(darkening(3), 15);
    EXPECT_GT(darkening(3), darkening(20));
    // At 60 pixels the shadow has run out; a difference of 1 is left for rounding.
    EXPECT_LE(darkening(60), 1);

    // With the main window active again the shadow only hides, as Settings is still open. Once
    // Settings is closed and deleted, the shadow widget has to be gone too.
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    EXPECT_FALSE(shadow->isVisible());
    settings->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(main->findChild<QWidget*>(QStringLiteral("windowShadow")), nullptr);
}

TEST_F(WindowScenes, OneComposeWindowPerDraft) {
    scenes.open(QStringLiteral("compose"), 7);
    scenes.open(QStringLiteral("compose"), 7);
    EXPECT_EQ(shown<ComposeWindow>().size(), 1u);
    scenes.open(QStringLiteral("compose"), 8);
    EXPECT_EQ(shown<ComposeWindow>().size(), 2u);
    // Without a draft's number there is nothing to compose, so no window is added.
    scenes.open(QStringLiteral("compose"), std::nullopt);
    EXPECT_EQ(shown<ComposeWindow>().size(), 2u);

    // Qt promises no order for its top-level widgets, so this may be the window of draft 7 or of
    // draft 8.
    ComposeWindow* const first = shown<ComposeWindow>().front();
    EXPECT_EQ(first->windowTitle().toStdString(), "New Message");
    EXPECT_EQ(first->size(), QSize(680, 600));
    // Closed, it is made anew the next time.
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(shown<ComposeWindow>().size(), 1u);
    // Both drafts are asked for because either may be the closed one: one request makes a window,
    // the other meets the open one, and the total is two again.
    scenes.open(QStringLiteral("compose"), 7);
    scenes.open(QStringLiteral("compose"), 8);
    EXPECT_EQ(shown<ComposeWindow>().size(), 2u);
}

TEST_F(WindowScenes, EachComposeWindowOpensOffsetFromTheLastOneStillOpen) {
    scenes.open(QStringLiteral("compose"), 7);
    // The registry keeps a compose window under its draft's number, so each draft has its own
    // entry.
    QWidget* const first = scenes.windows().find(QStringLiteral("compose:7"));
    ASSERT_NE(first, nullptr);
    scenes.open(QStringLiteral("compose"), 8);
    QWidget* const second = scenes.windows().find(QStringLiteral("compose:8"));
    ASSERT_NE(second, nullptr);
    // A step of 28 pixels right and down: from a first window at 100, 100 the second opens at 128,
    // 128 and the third at 156, 156.
    EXPECT_EQ(second->pos(), first->pos() + QPoint(28, 28));
    scenes.open(QStringLiteral("compose"), 9);
    QWidget* const third = scenes.windows().find(QStringLiteral("compose:9"));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->pos(), second->pos() + QPoint(28, 28));

    // With the last one closed, the next steps from the one before it.
    const QPoint secondAt = second->pos();
    third->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    scenes.open(QStringLiteral("compose"), 10);
    QWidget* const fourth = scenes.windows().find(QStringLiteral("compose:10"));
    ASSERT_NE(fourth, nullptr);
    // The fourth lands where the closed third was, one step from the second and not two.
    EXPECT_EQ(fourth->pos(), secondAt + QPoint(28, 28));
}

TEST_F(WindowScenes, TheMainWindowItsSizesAndLaterStarts) {
    QWidget* const main = scenes.showMain();
    QCoreApplication::processEvents();
    // 1320 × 820 where the screen holds it (with room for a frame), else as much as it holds.
    const QSize room = main->screen()->availableGeometry().size();
    // A screen 1920 wide gives the full 1320, one of 1280 gives 1264, and one of 1024 still gets
    // the minimum of 1080. The height works the same way: 800 less 48 gives 752.
    EXPECT_EQ(main->size().width(), std::clamp(room.width() - 16, 1080, 1320));
    EXPECT_EQ(main->size().height(), std::clamp(room.height() - 48, 620, 820));
    EXPECT_EQ(main->minimumSize(), QSize(1080, 620));
    // A size below the minimum is raised to it in both directions.
    main->resize(900, 500);
    EXPECT_EQ(main->size(), QSize(1080, 620));
    auto* const window = dynamic_cast<MainWindow*>(main);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->menuBar()->actions().size(), 5);

    // A second start without links, then two with one.
    scenes.takeRequest({"activate"});
    scenes.takeRequest({"mailto:kenji@example.jp"});
    // A link and a plain start in one request: even so, the main window is neither doubled nor
    // replaced.
    scenes.takeRequest({"mailto:kenji@example.jp?subject=Photos", "activate"});
    QCoreApplication::processEvents();
    EXPECT_EQ(shown<MainWindow>().size(), 1u);
    EXPECT_EQ(scenes.windows().find(QStringLiteral("main")), main);

    // Closed, a later start brings one back.
    main->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(shown<MainWindow>().size(), 0u);
    // A mail link alone does not bring the main window back; "activate" does.
    scenes.takeRequest({"mailto:kenji@example.jp"});
    EXPECT_EQ(shown<MainWindow>().size(), 0u);
    scenes.takeRequest({"activate"});
    EXPECT_EQ(shown<MainWindow>().size(), 1u);
}

} // namespace
} // namespace tolvex
