// The reader's snooze menu: its entries by the clock, and what a chosen entry snoozes until.
#include "gui/logic/snooze_menu_items.h"
#include "gui/reader/snooze_menu.h"
#include "gui/reader_fixture.h"
#include "gui/theme/tool_button.h"

#include <QMenu>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvex {
namespace {

using namespace std::chrono;

// Feeds fixed Berlin times to SnoozeMenuItem::make and to SnoozeMenu, so no result depends on the
// real clock when the entries are built. The first test checks titles and wake times as plain
// data; the second fills the menu through populate, triggers an entry and reads what
// RecordingActions noted down.
std::vector<std::string> titlesAt(Timestamp now) {
    std::vector<std::string> titles;
    for (const SnoozeMenuItem& item : SnoozeMenuItem::make(now)) {
        titles.push_back(item.title);
    }
    return titles;
}

TEST(SnoozeMenu, LaterTodayByTheHour) {
    test::pinReaderLocale();
    // 2026-01-16 is a Friday.
    const auto friday = 2026y / January / 16d;
    struct Case {
        int hour;
        std::string laterToday;
        Timestamp wake;
    };
    // From 15:00 on, the wake time is three hours ahead: 16 gives 19:00 and 20 gives 23:00. At 22
    // it is 25, which is 1:00 on Saturday, so the title gains the weekday.
    const Case cases[] = {
        {16, "Later today · 7:00\u202fPM", test::berlinTime(friday, 19, 0)},
        {15, "Later today · 6:00\u202fPM", test::berlinTime(friday, 18, 0)},
        {20, "Later today · 11:00\u202fPM", test::berlinTime(friday, 23, 0)},
        {22, "Later today · Sat 1:00\u202fAM", test::berlinTime(2026y / January / 17d, 1, 0)},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.hour);
        const std::vector<SnoozeMenuItem> items =
            SnoozeMenuItem::make(test::berlinTime(friday, entry.hour, 0));
        ASSERT_EQ(items.size(), 4u);
        EXPECT_EQ(items[0].title, entry.laterToday);
        EXPECT_EQ(items[0].wake, entry.wake);
    }
    // Three hours from 10:00 would be 13:00, yet the entry says 18:00, so that is the earliest
    // "later today".
    EXPECT_EQ(titlesAt(test::berlinTime(friday, 10, 0)),
              (std::vector<std::string>{"Later today · 6:00\u202fPM", "Tomorrow · Sat 8:00\u202fAM",
                                        "This weekend · Sat 9:00\u202fAM", "Next week · Mon 8:00\u202fAM"}));
}

TEST(SnoozeMenu, ChosenEntrySnoozesUntilItsDateWithTheLabelOfTheClick) {
    test::ReaderModel reader;
    const auto actions = std::make_shared<test::RecordingActions>();
    SnoozeMenu menu(reader.loop, actions);
    EXPECT_EQ(menu.button()->accessibleName(), QStringLiteral("Snooze"));

    const Timestamp now = test::berlinTime(2026y / January / 16d, 16, 0);
    menu.populate(now);
    const QList<QAction*> entries = menu.menu()->actions();
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0]->text(), QString::fromUtf8("Later today · 7:00\u202fPM"));
    // Triggering the action stands in for a click, with no menu open on screen.
    entries[0]->trigger();
    ASSERT_EQ(actions->snoozedUntil.size(), 1u);
    const Timestamp wake = test::berlinTime(2026y / January / 16d, 19, 0);
    EXPECT_EQ(actions->snoozedUntil[0], wake);
    // That Friday is not today any more when the entry is chosen, so the label names the weekday.
    EXPECT_EQ(actions->calls, std::vector<std::string>{"snooze(Fri 7:00\u202fPM)"});

    // Built again, the entries follow the new clock.
    menu.populate(test::berlinTime(2026y / January / 16d, 22, 0));
    // The actions are fetched again because populate rebuilds the entries; the pointers in the
    // earlier list belong to the old ones.
    EXPECT_EQ(menu.menu()->actions()[0]->text(), QString::fromUtf8("Later today · Sat 1:00\u202fAM"));
}

} // namespace
} // namespace tolvex
