// Windows by identifier: asked for again, the open one is raised; once closed, a new one is made.
#include "gui/qt_application.h"
#include "gui/window_registry.h"

#include <QCoreApplication>
#include <QWidget>

#include <gtest/gtest.h>

namespace tolvex {
namespace {

// Opens windows by identifier through the registry and counts how often the factory runs, which
// tells a raised window from a new one. An open window, even minimized, comes back as the same
// object; a closed one is made anew.
TEST(WindowRegistry, RaisesAnOpenWindowAndReopensAClosedOne) {
    WindowRegistry windows;
    int made = 0;
    const auto make = [&] {
        ++made;
        return new QWidget;
    };
    QWidget* const first = windows.show(QStringLiteral("network"), make);
    EXPECT_EQ(windows.show(QStringLiteral("network"), make), first);
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(first->isVisible());

    QWidget* const other = windows.show(QStringLiteral("ask"), make);
    EXPECT_NE(other, first);
    EXPECT_EQ(made, 2);

    first->showMinimized();
    EXPECT_EQ(windows.show(QStringLiteral("network"), make), first);
    EXPECT_FALSE(first->isMinimized());

    first->close();
    // The closed window goes by a deferred delete, delivered here by hand because no event loop
    // runs. Until then the registry could still find it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(windows.find(QStringLiteral("network")), nullptr);
    QWidget* const again = windows.show(QStringLiteral("network"), make);
    EXPECT_EQ(made, 3);
    EXPECT_TRUE(again->isVisible());
    again->close();
    other->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
} // namespace tolvex
