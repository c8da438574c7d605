// Opening a source from the Ask AI window brings the main window forward; on an X display of its own.
#include "gui/ai/ask_window.h"
#include "gui/ai/chat_turn_view.h"
#include "gui/reader_fixture.h"
#include "gui/webengine_display.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tolvex {
namespace {

TEST(AskWindowFocusTest, OpeningASourceMakesTheMainWindowActive) {
    if (!test::haveDisplay()) {
        if (const char* ci = std::getenv("CI"); ci != nullptr && std::string(ci) == "true") {
            FAIL() << "no X display";
        }
        GTEST_SKIP() << "no X display";
    }
    test::ReaderModel reader;
    reader.setAccounts(1);
    const StoredMessage message = test::ReaderModel::message(7, "Invoice");
    reader.model->messages = {message};

    QWidget main;
    main.setWindowTitle(QStringLiteral("Tolvex Mail"));
    main.resize(600, 400);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    AskWindow ask(reader.model);
    ask.setWindowTitle(QStringLiteral("Ask AI"));
    ask.resize(560, 640);
    ask.show();
    ask.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&ask));

    ChatTurnView::openSource(*reader.model, message);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &main; }, 30000));
}

} // namespace
} // namespace tolvex

// On the display xvfb-run gives, the window system is a real one.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (std::getenv("DISPLAY") != nullptr) {
        setenv("QT_QPA_PLATFORM", "xcb", 0);
    }
    return RUN_ALL_TESTS();
}
