// The snooze time label against Babel's CLDR formats (short time today, skeleton EEEjmm otherwise) in
// three locales and two zones, the zone being read anew on every call.
#include "gui/logic/snooze_time_label.h"

#include "app/reference_formats.h"
#include "support/peer_required.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unicode/locid.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tolvex {
namespace {

using namespace std::chrono;

void useZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
}

void useLocale(const char* locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(locale), status);
    ASSERT_TRUE(U_SUCCESS(status));
}

Timestamp seconds(long long epoch) {
    return time_point_cast<microseconds>(sys_seconds(std::chrono::seconds(epoch)));
}

TEST(SnoozeTimeLabel, MatchesBabelsFormatsInThreeLocalesAndTwoZones) {
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    // For each zone: now (Friday 15 January 2027, 14:30 local), then 23:59 today, 00:01 tomorrow, seven
    // days ahead and two days back, as epoch seconds; for each locale the expected texts. Babel has no
    // `j`: it stands for the locale's preferred hour, read from its short time pattern.
    const std::string script = R"PY(
import datetime, json
from zoneinfo import ZoneInfo
from babel import Locale
from babel.dates import format_skeleton, format_time
out = {}
for zone in ["Europe/Berlin", "America/New_York"]:
    tz = ZoneInfo(zone)
    now = datetime.datetime(2027, 1, 15, 14, 30, tzinfo=tz)
    dates = [datetime.datetime(2027, 1, 15, 23, 59, tzinfo=tz), datetime.datetime(2027, 1, 16, 0, 1, tzinfo=tz),
             datetime.datetime(2027, 1, 22, 8, 0, tzinfo=tz), datetime.datetime(2027, 1, 13, 9, 15, tzinfo=tz)]
    entry = {"now": int(now.timestamp()), "dates": [int(d.timestamp()) for d in dates], "labels": {}}
    for name in ["en_US", "en_GB", "de_DE"]:
        pattern = Locale.parse(name).time_formats["short"].pattern
        hour = "h" if ("h" in pattern or "K" in pattern) else "H"
        labels = [format_time(dates[0], "short", tzinfo=tz, locale=name)]
        labels += [format_skeleton("EEE" + hour + "mm", d, tzinfo=tz, locale=name) for d in dates[1:]]
        entry["labels"][name] = labels
    out[zone] = entry
print(json.dumps(out))
)PY";
    const std::string printed = test::referenceOutput(python + " -c '" + script + "' 2>/dev/null");
    if (printed.empty()) {
        TOLVEX_PEER_MISSING("python3-babel is needed to compare the labels");
    }
    const nlohmann::json expected = nlohmann::json::parse(printed);
    const std::vector<std::string> what = {"23:59 today", "00:01 tomorrow", "seven days ahead",
                                           "two days back"};
    for (const auto& [zone, entry] : expected.items()) {
        useZone(zone.c_str());
        const Timestamp now = seconds(entry.at("now").get<long long>());
        for (const auto& [locale, labels] : entry.at("labels").items()) {
            useLocale(locale.c_str());
            for (std::size_t index = 0; index < what.size(); ++index) {
                const Timestamp date = seconds(entry.at("dates").at(index).get<long long>());
                EXPECT_EQ(test::plainSpaces(snoozeTimeLabel(date, now)),
                          test::plainSpaces(labels.at(index).get<std::string>()))
                    << zone << " " << locale << " " << what[index];
            }
        }
    }
}

TEST(SnoozeTimeLabel, FollowsAChangedZoneAtTheNextCall) {
    useLocale("en_GB");
    // 2027-01-15 22:30 UTC, asked at 12:30 UTC: 23:30 in Berlin and 17:30 in New York, both today; in
    // Tokyo 07:30 on the next day.
    const Timestamp moment = seconds(1800052200);
    const Timestamp now = seconds(1800052200 - 10 * 3600);
    useZone("Europe/Berlin");
    EXPECT_EQ(snoozeTimeLabel(moment, now), "23:30");
    useZone("America/New_York");
    EXPECT_EQ(snoozeTimeLabel(moment, now), "17:30");
    useZone("Asia/Tokyo");
    EXPECT_EQ(snoozeTimeLabel(moment, now), "Sat 07:30");
}

} // namespace
} // namespace tolvex
