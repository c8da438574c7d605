// The main of the test programs that show web views: the engine's schemes are registered before the
// QApplication exists, on the X display that xvfb-run gives. As root the engine's own sandbox cannot
// start, so it is switched off for the test only.
#include "gui/reader/web/message_web_view.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (geteuid() == 0) {
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
    if (std::getenv("DISPLAY") != nullptr) {
        setenv("QT_QPA_PLATFORM", "xcb", 0);
    }
    tolvex::MessageWebView::prepareProcess();
    return RUN_ALL_TESTS();
}
