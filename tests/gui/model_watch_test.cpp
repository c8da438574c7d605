// A widget's view of the model: one coalesced refresh per loop turn, none once the widget is gone.
#include "gui/model_watch.h"
#include "gui/qt_application.h"
#include "platform/observation_registrar.h"
#include "platform/tracked.h"

#include <QCoreApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvex {
namespace {

struct Observed {
    ObservationRegistrar registrar;
    Tracked<int> count{registrar, 0};
    Tracked<std::string> title{registrar};
    Tracked<int> unread{registrar, 0};
};

TEST(ModelWatch, WritesInOneTurnGiveOneCallAndADeletedWidgetNone) {
    Observed model;
    auto* widget = new QWidget;
    std::vector<std::string> shown;
    ModelWatch::watch(widget, [&] { shown.push_back(std::to_string(*model.count) + " " + *model.title); });
    ASSERT_EQ(shown, (std::vector<std::string>{"0 "}));

    // Three writes, one refresh after the turn, which reads the last values.
    model.count = 1;
    model.title = std::string("Inbox");
    model.count = 2;
    EXPECT_EQ(shown.size(), 1U);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, (std::vector<std::string>{"0 ", "2 Inbox"}));

    // A property it did not read, and an equal value, call nothing.
    model.unread = 5;
    model.count = 2;
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.size(), 2U);

    // It keeps watching after each refresh.
    model.title = std::string("Sent");
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.back(), "2 Sent");

    // Deleted with a refresh pending, and writes after it: nothing runs.
    model.count = 3;
    delete widget;
    model.count = 4;
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.size(), 3U);
}

} // namespace
} // namespace tolvex
