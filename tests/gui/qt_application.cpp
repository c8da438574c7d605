#include "gui/qt_application.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tolvex::test {

QApplication& qtApplication() {
    static int argc = 1;
    static char name[] = "tolvex-gui-test";
    static char* argv[] = {name, nullptr};
    static QApplication* const application = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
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
