// The shared controls: tip timing on the manual loop, the round button's fill per look and background,
// the ringed avatar's size, and every symbol name resolving to an icon.
#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/qt_application.h"
#include "gui/screenshots.h"
#include "gui/theme/appearance.h"
#include "gui/theme/avatar.h"
#include "gui/theme/card_style.h"
#include "gui/theme/chip.h"
#include "gui/theme/round_icon_button.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"
#include "gui/theme/tip.h"
#include "gui/theme/tool_button.h"
#include "gui/theme/window_background.h"
#include "gui/theme_environment.h"
#include "platform/async/manual_run_loop.h"
#include "support/peer_required.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <gtest/gtest.h>

#include <chrono>

namespace tolvex {
namespace {

using std::chrono::milliseconds;

// Exercises the themed controls without a real clock or pointer. Enter and leave events go
// straight to a widget, the tip's wait passes when a test advances the manual loop, and fills are
// read from the pixels of an offscreen render. The look and the theme settings are shared by the
// whole process, so SetUp puts the background and the light look back before each test. Expected
// colours therefore hold only for the look, background and accent that the test has set by then.
class SharedControls : public ::testing::Test {
protected:
    // Runs once, ahead of the first SetUp, because SetUp already writes to the shared settings.
    static void SetUpTestSuite() { test::useTemporaryThemeSettings(); }
    void SetUp() override {
        // Both live in shared objects that outlast a test: the round button test leaves glass and
        // dark behind, and the hover colour of the tool icon test is the light one.
        ThemeSettings::shared().background = WindowBackgroundStyle::gradient;
        Appearance::instance().apply(AppAppearance::light);
    }

    static void enter(QWidget* host) {
        // The three points are the local, scene and global positions. sendEvent delivers at once,
        // so the host has handled the event when this helper returns.
        QEnterEvent event(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(host, &event);
    }
    static void leave(QWidget* host) {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(host, &event);
    }
    // The widget drawn alone on a transparent image.
    static QImage drawn(QWidget& widget) {
        QImage image(widget.size(), QImage::Format_ARGB32);
        // A new QImage holds undefined pixels; without this fill the tests that expect an alpha of
        // 0 would read leftovers.
        image.fill(Qt::transparent);
        // Empty flags leave out the window background and the children that render draws by
        // default, so a pixel the widget does not paint itself stays transparent.
        widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        return image;
    }

    // Each test gets a new fixture and so a new loop. It outlives the widgets and tips, which are
    // created inside the test body.
    ManualRunLoop loop;
};

TEST_F(SharedControls, ATipShowsAfterTheRestAndHidesOnLeave) {
    QWidget window;
    window.resize(300, 200);
    auto* const host = new QWidget(&window);
    host->setGeometry(100, 50, 40, 30);
    Tip* const tip = Tip::attach(host, loop, QStringLiteral("Archive"), false, Tip::Anchor::trailing);

    enter(host);
    // Hidden at 540 ms and shown at 550 ms, so the wait is pinned to within 10 ms.
    loop.advance(milliseconds(540));
    EXPECT_FALSE(tip->shown());
    loop.advance(milliseconds(10));
    ASSERT_TRUE(tip->shown());
    ASSERT_NE(tip->bubble(), nullptr);
    // Below, trailing edges in line, 6 points under the host.
    const QRect bubble = tip->bubble()->geometry().adjusted(8, 8, -8, -8);
    // QRect::right() is x + width - 1, here 100 + 40 - 1 = 139. The bubble's widget reaches 8
    // pixels past the visible bubble on each side, which the adjustment above takes off.
    EXPECT_EQ(bubble.right(), host->geometry().right());
    // bottom() is the last row inside the host, 50 + 30 - 1 = 79; adding 1 gives the edge at 80,
    // and the gap of 6 puts the bubble at 86.
    EXPECT_EQ(bubble.top(), host->geometry().bottom() + 1 + 6);
    EXPECT_EQ(bubble.height(), 24);

    leave(host);
    EXPECT_FALSE(tip->shown());
    EXPECT_EQ(tip->bubble(), nullptr);

    // Leaving and entering again within the wait starts it afresh.
    enter(host);
    loop.advance(milliseconds(300));
    leave(host);
    enter(host);
    // 600 ms after the first enter but only 300 ms after the second: a first wait still running
    // would have shown the tip by now.
    loop.advance(milliseconds(300));
    EXPECT_FALSE(tip->shown());
    // 300 + 250 = 550 ms since the second enter, the same moment as in the first part.
    loop.advance(milliseconds(250));
    EXPECT_TRUE(tip->shown());

    // Crossing in less than the wait shows nothing, not even later.
    leave(host);
    enter(host);
    loop.advance(milliseconds(200));
    leave(host);
    // Far past the 550 ms mark, so a wait that the leave had not ended would show here.
    loop.advance(milliseconds(1000));
    EXPECT_FALSE(tip->shown());
}

// A press on the host or its disabling takes the tip away (neither brings a Leave); the bubble goes
// later, never inside the event that ends it: a window's teardown hides its children from a list it
// holds, the bubble among them.
TEST_F(SharedControls, ATipGoesOnPressAndDisableAndItsBubbleIsDeletedLater) {
    QWidget window;
    window.resize(300, 200);
    auto* const host = new QWidget(&window);
    host->setGeometry(100, 50, 40, 30);
    Tip* const tip = Tip::attach(host, loop, QStringLiteral("Send"), false, Tip::Anchor::trailing);
    const auto showTip = [&] {
        enter(host);
        // 600 ms is more than the wait, so a false result means the tip was refused, not that it
        // is late.
        loop.advance(milliseconds(600));
        return tip->shown();
    };

    ASSERT_TRUE(showTip());
    // A QPointer becomes null when its widget is destroyed, which lets the checks below tell a
    // hidden bubble from a deleted one.
    QPointer<QWidget> bubble = tip->bubble();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(host, &press);
    EXPECT_FALSE(tip->shown());
    EXPECT_EQ(tip->bubble(), nullptr);
    // The tip has let go of the bubble, yet the widget still exists after the press. This must be
    // an ASSERT, since the next line dereferences it.
    ASSERT_FALSE(bubble.isNull());
    EXPECT_FALSE(bubble->isVisible());
    // No event loop runs in this test, so the deferred deletion has to be delivered by hand; a
    // null receiver means the events of every object.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(bubble.isNull());

    ASSERT_TRUE(showTip());
    host->setEnabled(false);
    EXPECT_FALSE(tip->shown());
    EXPECT_EQ(tip->bubble(), nullptr);
    // A disabled host shows none.
    EXPECT_FALSE(showTip());
}

TEST_F(SharedControls, TheRoundButtonsIdleFillFollowsTheLookAndTheGlass) {
    RoundIconButton button(loop, "trash", QStringLiteral("Delete"), false, true, Tip::Anchor::center, [] {});
    // Below the icon, inside the circle.
    const QPoint fill(17, 28);
    // QColor equality compares alpha too, so this also requires an opaque fill.
    EXPECT_EQ(drawn(button).pixelColor(fill), QColor(0xFF, 0xFF, 0xFF));
    Appearance::instance().apply(AppAppearance::dark);
    // The same button is drawn again after the change, so a fill settled in the constructor would
    // fail here.
    EXPECT_EQ(drawn(button).pixelColor(fill), QColor(0x19, 0x19, 0x19));
    ThemeSettings::shared().background = WindowBackgroundStyle::glass;
    const QColor glass = drawn(button).pixelColor(fill);
    EXPECT_NEAR(glass.alphaF(), 0.72, 0.01);
    // Blending a translucent colour rounds its channels, hence the tolerance of 1.
    EXPECT_NEAR(glass.red(), 0x19, 1);
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Delete"));

    bool clicked = false;
    RoundIconButton active(loop, "flag.fill", QStringLiteral("Flag"), true, true, Tip::Anchor::center,
                           [&] { clicked = true; });
    ThemeSettings::shared().accent = AccentChoice::violet;
    // Dark and glass are still in force, yet the active button's fill must be opaque and take its
    // colour from the accent.
    EXPECT_EQ(drawn(active).pixelColor(fill), QColor(0x2D, 0x25, 0x44));
    active.click();
    EXPECT_TRUE(clicked);
}

TEST_F(SharedControls, AnInactiveToolIconFillsOnlyWhileHovered) {
    ToolIcon icon("sidebar.left", false);
    // Near the left edge, where the fill shows and not the symbol.
    const QPoint corner(3, 14);
    EXPECT_EQ(drawn(icon).pixelColor(corner).alpha(), 0);
    enter(&icon);
    // The light look's hover fill, which SetUp makes the current one.
    EXPECT_EQ(drawn(icon).pixelColor(corner), QColor(0xEE, 0xEE, 0xF3));
    leave(&icon);
    EXPECT_EQ(drawn(icon).pixelColor(corner).alpha(), 0);
}

TEST_F(SharedControls, ARingedAvatarIsFivePointsLarger) {
    const Avatar plain("Ann Lee", "ann@example.org", 36);
    const Avatar ringed("Ann Lee", "ann@example.org", 36, QColor(0x7B, 0x5C, 0xD6));
    EXPECT_EQ(plain.sizeHint(), QSize(36, 36));
    // The ring colour is the only difference between the two avatars: 36 + 5 = 41 in both
    // directions.
    EXPECT_EQ(ringed.sizeHint(), QSize(41, 41));
    // With an empty name the initials come from the address: ann.lee gives A and L.
    EXPECT_EQ(Avatar::initials("", "ann.lee@example.org"), "AL");
}

TEST_F(SharedControls, TextUsesInterAtLogicalPixelSizes) {
    if (!QFontDatabase::hasFamily(QStringLiteral("Inter"))) {
        TOLVEX_PEER_MISSING("the Inter font (fonts-inter) is not installed");
    }
    const QFont font = themeFont(13, QFont::Medium);
    EXPECT_EQ(font.family(), QStringLiteral("Inter"));
    // pixelSize() is -1 for a font sized in points, so this also proves that the size was set in
    // pixels.
    EXPECT_EQ(font.pixelSize(), 13);
    EXPECT_EQ(roundedFont(13).family(), font.family());
}

TEST_F(SharedControls, EverySymbolNameResolves) {
    for (const std::string& name : SymbolRegistry::names()) {
        EXPECT_FALSE(SymbolRegistry::icon(name).isNull()) << name;
        // An icon can be non-null and still draw nothing, so the pixmap is checked as well.
        EXPECT_FALSE(SymbolRegistry::pixmap(name, 14, Qt::black).isNull()) << name;
    }
    // An unknown name gives a null icon, which shows that the checks in the loop are able to fail.
    EXPECT_TRUE(SymbolRegistry::icon("no.such.symbol").isNull());
}

} // namespace
} // namespace tolvex
