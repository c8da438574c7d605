// Applying the look: our light and dark palettes, and `system` following the desktop's colour scheme
// from a mock settings portal on a private session bus.
#include "gui/qt_application.h"
#include "gui/theme/appearance.h"
#include "gui/theme/theme_colors.h"
#include "support/peer_required.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvex {
namespace {

// The mock takes the desktop portal's real name and path, so the code under test finds it there.
// Only the bus is private.
const QString mockService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString mockPath = QStringLiteral("/org/freedesktop/portal/desktop");

// A private session bus with the mock portal on it, for the whole program (Qt's session bus connection
// is made once). Both processes are ended when the program ends.
class PortalBus {
public:
    static PortalBus& instance() {
        // Built on the first call and destroyed at program exit, so both processes are started at
        // most once.
        static PortalBus bus;
        return bus;
    }
    // Turns true only once the mock's name is on the bus. Otherwise `problem` says which step
    // failed.
    bool ready() const { return ready_; }
    std::string problem;

private:
    // Starts the bus, reads its address, puts it in the environment, then starts the mock and
    // waits for it. The order matters, since each step needs the one before. A failed step leaves
    // `ready_` false and returns.
    PortalBus() {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) {
            problem = "no pipe";
            return;
        }
        daemon_ = fork();
        if (daemon_ == 0) {
            // The daemon prints its address to descriptor 1, which now leads into the pipe.
            dup2(pipeFds[1], STDOUT_FILENO);
            close(pipeFds[0]);
            // --nofork keeps the daemon in this child, so `daemon_` is the process to end later.
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr);
            // Reached only if exec fails. _exit skips the exit handlers and buffered output copied
            // from the parent.
            _exit(127);
        }
        // The parent must drop its write end. Otherwise a daemon that fails to start would never
        // bring end of file, and the read below would block for good.
        close(pipeFds[1]);
        std::string address;
        char c = 0;
        // Stops at the line break, because the running daemon may keep the pipe open and end of
        // file might not come.
        while (read(pipeFds[0], &c, 1) == 1 && c != '\n') {
            address += c;
        }
        close(pipeFds[0]);
        if (address.empty()) {
            problem = "dbus-daemon did not start";
            return;
        }
        // Set before the second fork, so the mock inherits it, and before Qt first connects to the
        // session bus.
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        mock_ = fork();
        if (mock_ == 0) {
            execl("/usr/bin/python3", "python3", "-m", "dbusmock", mockService.toLatin1().constData(),
                  mockPath.toLatin1().constData(), "org.freedesktop.portal.Settings", nullptr);
            _exit(127);
        }
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 60000) {
            // A started process is not yet a service, so the name is polled every 50 ms for up to
            // a minute.
            if (QDBusConnection::sessionBus().interface()->isServiceRegistered(mockService)) {
                ready_ = true;
                return;
            }
            QThread::msleep(50);
        }
        problem = "python3-dbusmock did not come up";
    }
    ~PortalBus() {
        // The mock goes first, while its bus still runs. waitpid reaps each child.
        for (const pid_t pid : {mock_, daemon_}) {
            // A child that was never started, or whose fork failed, has pid -1, and kill(-1) would
            // signal every process this user may signal.
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
    }

    pid_t daemon_ = -1;
    pid_t mock_ = -1;
    bool ready_ = false;
};

// Blocks until the mock answers. A failure comes back as an error message, so callers check the
// reply's type.
QDBusMessage mockCall(const QString& method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(mockService, mockPath,
                                                       QStringLiteral("org.freedesktop.DBus.Mock"), method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call);
}

// Read answers with `scheme` from now on, wrapped twice as the portal does.
void portalScheme(unsigned scheme) {
    // The empty first argument means the mock's main interface. The last one is Python that the
    // mock runs for each Read, such as "ret = dbus.UInt32(1, variant_level=2)".
    const QDBusMessage reply =
        mockCall(QStringLiteral("AddMethod"),
                 {QString(), QStringLiteral("Read"), QStringLiteral("ss"), QStringLiteral("v"),
                  QStringLiteral("ret = dbus.UInt32(%1, variant_level=2)").arg(scheme)});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

// Sends the signal only; what Read answers stays as portalScheme last set it. The value is wrapped
// once here, not twice.
void emitSchemeChanged(unsigned scheme) {
    const QVariantList arguments = {QStringLiteral("org.freedesktop.appearance"),
                                    QStringLiteral("color-scheme"),
                                    QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme)))};
    const QDBusMessage reply = mockCall(QStringLiteral("EmitSignal"),
                                        {QStringLiteral("org.freedesktop.portal.Settings"),
                                         QStringLiteral("SettingChanged"), QStringLiteral("ssv"), arguments});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

// The signal arrives through the event loop, so this keeps turning it until the palette matches or
// 30 seconds pass. If the palette already matches, it returns after one round.
bool becomesDark(bool dark) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (isDarkLook(QApplication::palette()) == dark) {
            return true;
        }
    }
    return false;
}

TEST(AppearanceApply, LightAndDarkSwitchThePaletteAndSystemFollowsThePortal) {
    // Comes before the first use of Appearance, so the private bus address is in place before the
    // look is applied.
    PortalBus& bus = PortalBus::instance();
    Appearance& appearance = Appearance::instance();
    appearance.apply(AppAppearance::dark);
    EXPECT_TRUE(isDarkLook(QApplication::palette()));
    EXPECT_EQ(QApplication::palette().color(QPalette::Base), QColor(0x19, 0x19, 0x19));
    appearance.apply(AppAppearance::light);
    EXPECT_FALSE(isDarkLook(QApplication::palette()));

    if (!bus.ready()) {
        TOLVEX_PEER_MISSING(bus.problem);
    }
    // 1 asks for dark and 2 for light. Read must be ready before `system` is applied, because the
    // next check expects the dark palette at once.
    portalScheme(1);
    appearance.apply(AppAppearance::system);
    EXPECT_TRUE(isDarkLook(QApplication::palette()));

    // Read still answers 1, so turning light shows that the value in the signal is used.
    emitSchemeChanged(2);
    EXPECT_TRUE(becomesDark(false));
    emitSchemeChanged(1);
    EXPECT_TRUE(becomesDark(true));

    // A chosen look stays put whatever the desktop says.
    appearance.apply(AppAppearance::light);
    emitSchemeChanged(1);
    // becomesDark(false) would return at once here and prove nothing, so the loop gets time to
    // deliver the signal before the look is checked.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_FALSE(isDarkLook(QApplication::palette()));
}

TEST(AppearanceApply, ScrollBarsAreThinHandlesWithoutArrowsThatStillPageAndDrag) {
    Appearance::instance().apply(AppAppearance::light);
    QScrollBar bar(Qt::Vertical);
    bar.setRange(0, 900);
    bar.setPageStep(100);
    bar.resize(bar.sizeHint().width(), 400);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    EXPECT_LE(bar.width(), 12);

    // Filled in by hand because the bar's own initStyleOption is protected.
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.pageStep = bar.pageStep();
    option.sliderPosition = bar.value();
    QStyle* const style = bar.style();
    EXPECT_TRUE(
        style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, &bar).isEmpty());
    EXPECT_TRUE(
        style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubLine, &bar).isEmpty());
    const QRect handle =
        style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
    EXPECT_EQ(handle.top(), 0);
    // The range of 900 plus a page of 100 makes 1000, so the handle is a tenth of the 400 pixel
    // track. That needs the full height, with no room lost to arrows.
    EXPECT_EQ(handle.height(), 40);

    // Painted: the track stays clear, the handle is drawn.
    QImage image(bar.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // The window background is left out, so any pixel the style doesn't paint keeps its alpha of
    // 0. y 300 is on the bare track, y 20 inside the handle.
    bar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(qAlpha(image.pixel(bar.width() / 2, 300)), 0);
    EXPECT_GT(qAlpha(image.pixel(bar.width() / 2, 20)), 0);

    // A click below the handle pages; dragging the handle to the end reaches the last value.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(bar.width() / 2, 300));
    EXPECT_EQ(bar.value(), 100);
    // At value 100 the handle would start at y 40, and the press at y 20 would miss it.
    bar.setValue(0);
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(bar.width() / 2, 20));
    // Built by hand so that the left button counts as held; without it the bar ignores the move.
    QMouseEvent move(QEvent::MouseMove, QPointF(bar.width() / 2, 399),
                     bar.mapToGlobal(QPointF(bar.width() / 2, 399)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&bar, &move);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(bar.width() / 2, 399));
    // The handle can travel 400 - 40 = 360 pixels and the drag covers 379, so the value stops at
    // the maximum.
    EXPECT_EQ(bar.value(), 900);
}

} // namespace
} // namespace tolvex
