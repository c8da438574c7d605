// Pictures of the shell's windows so far: the main window over a seeded store, and the lock alert.
#include "gui/app_delegate.h"
#include "gui/main_window.h"
#include "gui/qt_application.h"
#include "gui/qt_run_loop.h"
#include "gui/screenshots.h"
#include "gui/seeded_store.h"
#include "gui/shell_fixture.h"
#include "gui/system/qt_desktop.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace tolvex {
namespace {

// Shows the main window and the lock alert on a real Qt loop and saves a picture of each. The
// delegate is never launched; its model is filled from a seeded store instead, so the content does
// not depend on a sync. The window title is driven through the desktop's count callback, and a
// timer closes the alert, which otherwise blocks.
TEST(ShellScreenshots, TheMainWindowWithItsUnreadCountAndTheLockAlert) {
    test::ShellFixture fixture;
    QtRunLoop loop;
    AppDelegate delegate(fixture.environment(loop),
                         AppDelegate::standardPorts(loop, fixture.folder / "data"));
    const test::SeededStore seeded(fixture.folder);
    seeded.showIn(*delegate.model);
    delegate.model->status = std::string("3 new messages for ann@example.org");

    MainWindow window(delegate.model);
    // Setting the launcher count calls this function with the number, which is how the title comes
    // to show (3) and loses it again at 0.
    QtDesktop desktop([&](int count) { window.setWindowTitle(MainWindow::titleFor(count)); });
    desktop.setLauncherCount(3);
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.windowTitle().toStdString(), "Tolvex Mail (3)");
    // The size is part of the check, since it also fixes the size of the saved picture.
    EXPECT_EQ(window.size(), QSize(1320, 820));
    test::saveScreenshot(window, "shell_main_window");
    desktop.setLauncherCount(0);
    EXPECT_EQ(window.windowTitle().toStdString(), "Tolvex Mail");

    bool shown = false;
    QTimer dismisser;
    QObject::connect(&dismisser, &QTimer::timeout, [&] {
        auto* const alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (alert != nullptr && alert->isVisible()) {
            shown = true;
            test::saveScreenshot(*alert, "shell_lock_alert");
            alert->button(QMessageBox::Ok)->click();
        }
    });
    // Must run before showAlert, which returns only once the box is closed.
    dismisser.start(20);
    AppDelegate::showAlert(AppDelegate::lockAlertTitle, AppDelegate::lockAlertText);
    // Guards against an alert that returned without ever being visible.
    EXPECT_TRUE(shown);
}

} // namespace
} // namespace tolvex
