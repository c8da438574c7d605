// Wake times of the snooze presets, read in the zone set through TZ, across day boundaries and
// daylight-saving changes. Expected times are written as UTC instants.
#include "sync/snooze_preset.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace tolvex {
namespace {

Timestamp utc(const char* text) {
    std::tm parts{};
    double seconds = 0;
    if (std::sscanf(text, "%d-%d-%dT%d:%d:%lfZ", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &seconds) != 6)
        throw std::invalid_argument(text);
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    const auto whole = static_cast<int>(seconds);
    parts.tm_sec = whole;
    const auto micros = static_cast<std::int64_t>((seconds - whole) * 1e6 + 0.5);
    return Timestamp(std::chrono::seconds(timegm(&parts))) + std::chrono::microseconds(micros);
}

class SnoozeTimes : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* zone = std::getenv("TZ"))
            saved_ = zone;
    }
    void TearDown() override {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void useZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

struct WakeCase {
    const char* zone;
    SnoozePreset preset;
    const char* now;
    const char* expected;
    const char* what;
};

// A made-up zone whose daylight-saving changes fall on the 08:00 wake time: on 2026-03-29 the clock jumps
// from 08:00 to 09:00, on 2026-10-25 it goes back from 09:00 to 08:00.
constexpr const char* shiftAtEight = "XST-1XDT,M3.5.0/8,M10.5.0/9";

TEST_F(SnoozeTimes, WakeDatesFollowTheLocalCalendar) {
    using enum SnoozePreset;
    const WakeCase cases[] = {
        // Berlin in winter is UTC+1; 2026-01-16 is a Friday.
        {"Europe/Berlin", laterToday, "2026-01-16T13:59:59Z", "2026-01-16T17:00:00Z", "14:59:59: 18:00"},
        {"Europe/Berlin", laterToday, "2026-01-16T14:00:00Z", "2026-01-16T17:00:00Z", "15:00:00: 18:00"},
        {"Europe/Berlin", laterToday, "2026-01-16T14:00:01Z", "2026-01-16T17:00:01Z", "15:00:01: +3h"},
        {"Europe/Berlin", laterToday, "2026-01-16T19:00:00Z", "2026-01-16T22:00:00Z", "20:00: 23:00"},
        {"Europe/Berlin", laterToday, "2026-01-16T21:30:00Z", "2026-01-17T00:30:00Z",
         "22:30: 01:30 next day"},
        {"Europe/Berlin", laterToday, "2026-01-16T14:00:00.250Z", "2026-01-16T17:00:00.250Z",
         "a quarter second past 15:00"},
        {"Europe/Berlin", tomorrow, "2026-01-16T22:59:59Z", "2026-01-17T07:00:00Z", "23:59:59: next day"},
        {"Europe/Berlin", tomorrow, "2026-01-16T23:00:00Z", "2026-01-18T07:00:00Z", "midnight: day after"},
        {"Europe/Berlin", thisWeekend, "2026-01-16T10:00:00Z", "2026-01-17T08:00:00Z", "Friday: Saturday"},
        {"Europe/Berlin", thisWeekend, "2026-01-17T10:00:00Z", "2026-01-24T08:00:00Z", "Saturday: a week on"},
        {"Europe/Berlin", thisWeekend, "2026-01-18T10:00:00Z", "2026-01-24T08:00:00Z", "Sunday: six days on"},
        {"Europe/Berlin", nextWeek, "2026-01-18T10:00:00Z", "2026-01-19T07:00:00Z", "Sunday: Monday"},
        {"Europe/Berlin", nextWeek, "2026-01-19T10:00:00Z", "2026-01-26T07:00:00Z", "Monday: a week on"},
        // Berlin moves to UTC+2 on 2026-03-29 and back on 2026-10-25.
        {"Europe/Berlin", tomorrow, "2026-03-28T11:00:00Z", "2026-03-29T06:00:00Z",
         "day before spring change"},
        {"Europe/Berlin", tomorrow, "2026-10-24T10:00:00Z", "2026-10-25T07:00:00Z",
         "day before autumn change"},
        {"Europe/Berlin", laterToday, "2026-03-29T00:00:00Z", "2026-03-29T16:00:00Z",
         "evening of the change day"},
        {"Europe/Berlin", nextWeek, "2026-03-28T11:00:00Z", "2026-03-30T06:00:00Z",
         "Monday after the change"},
        // New York in summer is UTC-4: Friday 22:00 local is already Saturday in UTC.
        {"America/New_York", tomorrow, "2026-07-11T02:00:00Z", "2026-07-11T12:00:00Z", "local date counts"},
        {"America/New_York", thisWeekend, "2026-07-11T02:00:00Z", "2026-07-11T13:00:00Z",
         "local Friday: Saturday"},
        // A skipped 08:00 becomes the first time after the gap; a repeated one is taken the first time.
        {shiftAtEight, tomorrow, "2026-03-28T11:00:00Z", "2026-03-29T07:00:00Z", "08:00 skipped"},
        {shiftAtEight, tomorrow, "2026-10-24T11:00:00Z", "2026-10-25T06:00:00Z", "08:00 twice"},
    };
    for (const WakeCase& entry : cases) {
        SCOPED_TRACE(std::string(entry.zone) + " " + std::string(toRaw(entry.preset)) + " " + entry.what);
        useZone(entry.zone);
        EXPECT_EQ(wakeDate(entry.preset, utc(entry.now)), utc(entry.expected));
    }
}

TEST_F(SnoozeTimes, PresetsHaveTheirRawValuesAndTitles) {
    const char* raws[] = {"laterToday", "tomorrow", "thisWeekend", "nextWeek"};
    const char* titles[] = {"Later today", "Tomorrow", "This weekend", "Next week"};
    for (std::size_t i = 0; i < allSnoozePresets.size(); ++i) {
        EXPECT_EQ(toRaw(allSnoozePresets[i]), raws[i]);
        EXPECT_EQ(title(allSnoozePresets[i]), titles[i]);
        EXPECT_EQ(fromRaw<SnoozePreset>(raws[i]), allSnoozePresets[i]);
    }
    EXPECT_EQ(fromRaw<SnoozePreset>("LaterToday"), std::nullopt);
    EXPECT_EQ(fromRaw<SnoozePreset>(""), std::nullopt);
}

} // namespace
} // namespace tolvex
