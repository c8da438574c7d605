/*
 * Converts between timestamps and their text, and reads a stored variant back as the type a caller
 * asks for. The as... methods try the alternatives they can convert and otherwise end in fail(),
 * which names the column, the expected type and the kind found. Writing and reading timestamps go
 * through the same clamp, so both stay within the range that the fixed-width text can hold.
 */
#include "store/sql/stored_value.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tolvex {

namespace {

using namespace std::chrono;

// Four digits hold the years 0001 to 9999; within them the text has one width, so comparing texts
// also compares times.
constexpr sys_days kFirstDay = sys_days{year{1} / January / 1};
constexpr sys_days kLastDay = sys_days{year{9999} / December / 31};

Timestamp earliestStored() {
    return Timestamp(kFirstDay);
}
Timestamp latestStored() {
    // The last millisecond of the range, 9999-12-31 23:59:59.999, as the text keeps nothing finer.
    return Timestamp(kLastDay + days{1} - milliseconds{1});
}

Timestamp clampToStoredRange(Timestamp timestamp) {
    return std::clamp(timestamp, earliestStored(), latestStored());
}

const char* kindName(const StoredValue::Storage& storage) {
    // The indices follow the order of the alternatives in Storage, so a change of order there must
    // be repeated here.
    switch (storage.index()) {
    case 0:
        return "NULL";
    case 1:
        return "an INTEGER";
    case 2:
        return "a REAL";
    case 3:
        return "a TEXT";
    default:
        return "a BLOB";
    }
}

// Reads exactly `count` ASCII digits at `pos`.
std::optional<int> digits(std::string_view text, size_t& pos, size_t count) {
    if (pos + count > text.size())
        return std::nullopt;
    int value = 0;
    for (size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    // The position moves only after all the digits were read; a failed call leaves it unchanged.
    pos += count;
    return value;
}

bool expect(std::string_view text, size_t& pos, char c) {
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

} // namespace

std::string StoredValue::formatTimestamp(Timestamp timestamp) {
    // Rounding down, not towards zero, keeps the time of day from going negative before 1970: -1
    // ms becomes the day 1969-12-31 and the time 23:59:59.999.
    const auto milli = floor<milliseconds>(clampToStoredRange(timestamp));
    const auto day = floor<days>(milli);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> time{milli - day};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02d:%02d:%02d.%03d", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                  int(time.minutes().count()), int(time.seconds().count()), int(time.subseconds().count()));
    return buffer;
}

std::optional<Timestamp> StoredValue::parseTimestamp(std::string_view text) {
    size_t pos = 0;
    const auto y = digits(text, pos, 4);
    if (!y || !expect(text, pos, '-'))
        return std::nullopt;
    const auto mo = digits(text, pos, 2);
    if (!mo || !expect(text, pos, '-'))
        return std::nullopt;
    const auto d = digits(text, pos, 2);
    if (!d)
        return std::nullopt;
    const year_month_day date{year{*y}, month(unsigned(*mo)), day(unsigned(*d))};
    // ok() rejects days the calendar lacks, such as 2023-02-30. Year 0 is valid to chrono but lies
    // below the stored range.
    if (!date.ok() || *y == 0)
        return std::nullopt;
    microseconds timeOfDay{0};
    if (pos < text.size() && (text[pos] == ' ' || text[pos] == 'T')) {
        ++pos;
        const auto h = digits(text, pos, 2);
        if (!h || !expect(text, pos, ':'))
            return std::nullopt;
        const auto mi = digits(text, pos, 2);
        if (!mi || *h > 23 || *mi > 59)
            return std::nullopt;
        // Seconds and fraction stay zero when the text stops at the minutes.
        int s = 0;
        long fractionMillis = 0;
        if (expect(text, pos, ':')) {
            const auto parsed = digits(text, pos, 2);
            if (!parsed || *parsed > 59)
                return std::nullopt;
            s = *parsed;
            if (expect(text, pos, '.')) {
                size_t count = 0;
                while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
                    // Later digits are counted and passed over but add nothing: ".123456" gives
                    // 123.
                    if (count < 3)
                        fractionMillis = fractionMillis * 10 + (text[pos] - '0');
                    ++count;
                    ++pos;
                }
                if (count == 0)
                    return std::nullopt;
                // Scales a short fraction up to milliseconds: ".5" is read as 5 and becomes 500.
                for (size_t i = count; i < 3; ++i)
                    fractionMillis *= 10;
            }
        }
        timeOfDay = hours{*h} + minutes{*mi} + seconds{s} + milliseconds{fractionMillis};
    }
    // A text without a zone is taken as UTC.
    minutes offset{0};
    if (pos < text.size()) {
        const char sign = text[pos];
        if (sign == 'Z') {
            ++pos;
        } else if (sign == '+' || sign == '-') {
            ++pos;
            const auto oh = digits(text, pos, 2);
            if (!oh || !expect(text, pos, ':'))
                return std::nullopt;
            const auto om = digits(text, pos, 2);
            if (!om || *oh > 23 || *om > 59)
                return std::nullopt;
            offset = hours{*oh} + minutes{*om};
            if (sign == '-')
                offset = -offset;
        }
    }
    // The whole text must be used up, so trailing characters make it invalid.
    if (pos != text.size())
        return std::nullopt;
    // An offset says how far the clock is ahead of UTC, so it is subtracted: 12:00+02:00 is 10:00
    // UTC. This can leave the range, as 0001-01-01 00:00+01:00 does, hence the clamp.
    return clampToStoredRange(Timestamp(sys_days(date)) + timeOfDay - offset);
}

std::optional<Timestamp> StoredValue::timestampFromSeconds(double secondsSince1970) {
    if (std::isnan(secondsSince1970))
        return std::nullopt;
    const double first = double(duration_cast<seconds>(earliestStored().time_since_epoch()).count());
    // The cast drops the final .999, so one second is added to keep that last second below the
    // limit.
    const double last = double(duration_cast<seconds>(latestStored().time_since_epoch()).count()) + 1;
    // These comparisons also catch infinities and huge values, which must not reach the integer
    // conversion below, where they would overflow.
    if (secondsSince1970 <= first)
        return earliestStored();
    if (secondsSince1970 >= last)
        return latestStored();
    const auto milli = milliseconds{std::int64_t(std::floor(secondsSince1970 * 1000.0))};
    return clampToStoredRange(Timestamp(milli));
}

void StoredValue::fail(std::string_view column, std::string_view expected) const {
    throw RowDecodingError("Could not read column \"" + std::string(column) + "\": expected " +
                           std::string(expected) + ", found " + kindName(storage_));
}

std::int64_t StoredValue::asInteger(std::string_view column) const {
    if (const auto* integer = std::get_if<std::int64_t>(&storage_))
        return *integer;
    if (const auto* real = std::get_if<double>(&storage_)) {
        // A REAL counts as an integer only when it is whole: 3.0 reads as 3, while 3.5 fails. The
        // upper bound is exclusive because 2^63 does not fit in 64 signed bits, whereas -2^63
        // does.
        if (std::isfinite(*real) && std::trunc(*real) == *real && *real >= -9223372036854775808.0 &&
            *real < 9223372036854775808.0)
            return std::int64_t(*real);
    }
    fail(column, "an integer");
}

double StoredValue::asReal(std::string_view column) const {
    if (const auto* integer = std::get_if<std::int64_t>(&storage_))
        return double(*integer);
    if (const auto* real = std::get_if<double>(&storage_))
        return *real;
    fail(column, "a number");
}

bool StoredValue::asBoolean(std::string_view column) const {
    if (const auto* integer = std::get_if<std::int64_t>(&storage_))
        return *integer != 0;
    if (const auto* real = std::get_if<double>(&storage_))
        return *real != 0;
    fail(column, "a boolean");
}

std::string StoredValue::asText(std::string_view column) const {
    if (const auto* text = std::get_if<std::string>(&storage_))
        return *text;
    // The bytes are taken over unchanged, with no check of their encoding.
    if (const auto* blob = std::get_if<Bytes>(&storage_))
        return std::string(blob->begin(), blob->end());
    fail(column, "a text");
}

Bytes StoredValue::asBytes(std::string_view column) const {
    if (const auto* blob = std::get_if<Bytes>(&storage_))
        return *blob;
    if (const auto* text = std::get_if<std::string>(&storage_))
        return Bytes(text->begin(), text->end());
    fail(column, "a byte string");
}

Timestamp StoredValue::asTimestamp(std::string_view column) const {
    if (const auto* text = std::get_if<std::string>(&storage_)) {
        if (const auto parsed = parseTimestamp(*text))
            return *parsed;
        throw RowDecodingError("Could not read column \"" + std::string(column) + "\": \"" + *text +
                               "\" is not a timestamp");
    }
    // A converted integer is never NaN, so the result always holds a value and can be
    // dereferenced.
    if (const auto* integer = std::get_if<std::int64_t>(&storage_))
        return *timestampFromSeconds(double(*integer));
    if (const auto* real = std::get_if<double>(&storage_)) {
        // Only NaN gives no value here; it falls through to the error below.
        if (const auto converted = timestampFromSeconds(*real))
            return *converted;
    }
    fail(column, "a timestamp");
}

} // namespace tolvex
