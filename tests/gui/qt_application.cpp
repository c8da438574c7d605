#include "gui/qt_application.h"

#include "gui/reader/web/message_web_view.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace tolvex::test {

QApplication& qtApplication() {
    static int argc = 1;
    static char name[] = "tolvex-gui-test";
    static char* argv[] = {name, nullptr};
    static QApplication* const application = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Views that show mail HTML may start the web engine; as root its own sandbox cannot start, so
        // tests switch it off.
        if (geteuid() == 0) {
            setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
        }
        MessageWebView::prepareProcess();
        return new QApplication(argc, argv);
    }();
    return *application;
}

namespace {

class QtEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { qtApplication(); }
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace
} // namespace tolvex::test
