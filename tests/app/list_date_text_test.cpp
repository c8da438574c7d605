/*
 * Compares listDateText with what node's Intl.DateTimeFormat prints for the same moments, for two
 * places that differ in language and time zone. For each place the ICU defaults are pinned first,
 * because listDateText is given neither a locale nor a zone. The dates that need a reference are
 * then formatted in one run of node, whose JSON array is read back in the order of the cases.
 * "Yesterday" is compared with a fixed text instead.
 */
#include "app/list_date_text.h"

#include "app/reference_formats.h"
#include "support/peer_required.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tolvex {
namespace {

using namespace std::chrono;

// What a row shows, as node's Intl.DateTimeFormat options, or a fixed text.
struct Case {
    const char* what;
    Timestamp date;
    const char* intlOptions; // nullptr: `fixed`
    const char* fixed = "";
};

// Subtracts the offset to get UTC: 14:30 in New York at -5 becomes 19:30 UTC, and in Berlin at +1
// it becomes 13:30 UTC.
Timestamp localTime(year_month_day day, int hour, int minute, int utcOffsetHours) {
    return time_point_cast<microseconds>(sys_days{day} + hours(hour - utcOffsetHours) + minutes(minute));
}

// The script stands between single quotes in the shell, so it must not contain one itself. Error
// output is dropped, and the caller takes an empty result to mean that node is missing.
std::string runNode(const std::string& script) {
    return test::referenceOutput("node -e '" + script + "' 2>/dev/null");
}

void pin(const char* locale, const char* zone) {
    // ICU takes ownership of the new zone here, so it must not be deleted. Zone and locale are
    // defaults of the whole process and stay set after the test.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(locale), status);
    ASSERT_TRUE(U_SUCCESS(status));
}

TEST(ListDateText, MatchesTheBrowserFormatsByCalendarDay) {
    struct Place {
        const char* icuLocale;
        const char* intlLocale;
        const char* zone;
        int offset; // in January
    };
    const std::vector<Place> places = {{"en_US", "en-US", "America/New_York", -5},
                                       {"de_DE", "de-DE", "Europe/Berlin", 1}};
    for (const Place& place : places) {
        SCOPED_TRACE(place.icuLocale);
        pin(place.icuLocale, place.zone);
        // Friday 15 January 2027, 14:30 local time.
        const Timestamp now = localTime(2027y / 1 / 15, 14, 30, place.offset);
        // Two cases fall on the same Friday, 8 January: 6 days 23 hours ago is 15:30 and shows the
        // weekday, while 7 days ago is 14:30 and shows day and month. The elapsed time decides
        // there, whereas "Yesterday" covers the whole calendar day from 0:00 to 23:50.
        const std::vector<Case> cases = {
            {"earlier today", now - hours(2), R"({"timeStyle":"short"})"},
            {"23:50 yesterday", localTime(2027y / 1 / 14, 23, 50, place.offset), nullptr, "Yesterday"},
            {"0:00 yesterday", localTime(2027y / 1 / 14, 0, 0, place.offset), nullptr, "Yesterday"},
            {"6 days 23 hours ago", now - hours(6 * 24 + 23), R"({"weekday":"short"})"},
            {"tomorrow", now + hours(20), R"({"weekday":"short"})"},
            {"7 days ago", now - hours(7 * 24), R"({"day":"numeric","month":"short"})"},
            {"last December", localTime(2026y / 12 / 20, 12, 0, place.offset),
             R"({"year":"numeric","month":"numeric","day":"numeric"})"},
        };
        std::string script = "const out=[];";
        for (const Case& c : cases) {
            if (c.intlOptions != nullptr) {
                // JavaScript dates count milliseconds since the epoch, while a Timestamp counts
                // microseconds.
                const auto ms = duration_cast<milliseconds>(c.date.time_since_epoch()).count();
                script += "out.push(new Intl.DateTimeFormat(\"" + std::string(place.intlLocale) +
                          "\",Object.assign({timeZone:\"" + place.zone + "\"}," + c.intlOptions +
                          ")).format(new Date(" + std::to_string(ms) + ")));";
            }
        }
        script += "console.log(JSON.stringify(out));";
        const std::string printed = runNode(script);
        if (printed.empty()) {
            TOLVEX_PEER_MISSING("node is needed to compare the date texts");
        }
        const nlohmann::json expected = nlohmann::json::parse(printed);
        // Advances only for cases that were sent to node, so the fixed ones do not shift the
        // pairing.
        std::size_t next = 0;
        for (const Case& c : cases) {
            const std::string want =
                c.intlOptions != nullptr ? expected.at(next++).get<std::string>() : std::string(c.fixed);
            EXPECT_EQ(test::plainSpaces(listDateText(c.date, now)), want) << c.what;
        }
        EXPECT_EQ(listDateText(std::nullopt, now), "");
    }
}

} // namespace
} // namespace tolvex
