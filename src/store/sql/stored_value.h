// One value in its stored form, the single place where record fields become column values and back:
// text as TEXT; integers as INTEGER; booleans as 1 and 0; timestamps as fixed-width UTC text
// "YYYY-MM-DD HH:MM:SS.SSS"; byte strings as BLOB; raw-value enumerations as their raw text; an absent
// optional as NULL. Decoding follows the same forms and throws RowDecodingError for anything else.
#pragma once

#include "store/records/bytes.h"
#include "store/records/timestamp.h"
#include "store/sql/row_decoding_error.h"

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

// GCC 12 reports the inactive alternatives of Storage as maybe used uninitialized when a StoredValue is
// moved in sanitizer builds: a false report from inside std::variant's move constructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace tolvex {

// Raw-value enumerations give `toRaw(value)` and a specialisation of `fromRaw<Enum>(text)`.
template <typename Enum> std::optional<Enum> fromRaw(std::string_view raw);

template <typename T>
concept RawValueEnum = std::is_enum_v<T> && requires(T value) {
    { toRaw(value) } -> std::convertible_to<std::string_view>;
};

template <typename T> struct IsOptional : std::false_type {};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type {};

class StoredValue {
public:
    using Storage = std::variant<std::monostate, std::int64_t, double, std::string, Bytes>;

    StoredValue() = default;
    explicit StoredValue(Storage storage) : storage_(std::move(storage)) {}

    // The stored form of a field value.
    template <typename T> static StoredValue of(const T& value);

    // The field value of this stored form; `column` names the column in the error.
    // Throws RowDecodingError.
    template <typename T> T as(std::string_view column) const;

    bool isNull() const { return std::holds_alternative<std::monostate>(storage_); }
    const Storage& storage() const { return storage_; }

    // The fixed-width UTC text of a timestamp: clamped to the years 0001 to 9999, cut to milliseconds.
    static std::string formatTimestamp(Timestamp timestamp);
    // Reads "YYYY-MM-DD", optionally followed by " " or "T", "HH:MM", ":SS", a fraction and "Z" or an
    // offset "+HH:MM"; fractions finer than milliseconds are dropped. None for any other text.
    static std::optional<Timestamp> parseTimestamp(std::string_view text);
    // Seconds since 1970 as a timestamp, clamped like stored timestamps; none for NaN.
    static std::optional<Timestamp> timestampFromSeconds(double seconds);

    bool operator==(const StoredValue&) const = default;

private:
    [[noreturn]] void fail(std::string_view column, std::string_view expected) const;
    std::int64_t asInteger(std::string_view column) const;
    double asReal(std::string_view column) const;
    bool asBoolean(std::string_view column) const;
    std::string asText(std::string_view column) const;
    Bytes asBytes(std::string_view column) const;
    Timestamp asTimestamp(std::string_view column) const;

    Storage storage_;
};

template <typename T> StoredValue StoredValue::of(const T& value) {
    if constexpr (std::is_same_v<T, StoredValue>) {
        return value;
    } else if constexpr (std::is_same_v<T, std::nullopt_t>) {
        return StoredValue();
    } else if constexpr (IsOptional<T>::value) {
        return value ? of(*value) : StoredValue();
    } else if constexpr (std::is_same_v<T, bool>) {
        return StoredValue(Storage(std::int64_t{value ? 1 : 0}));
    } else if constexpr (std::is_integral_v<T>) {
        return StoredValue(Storage(static_cast<std::int64_t>(value)));
    } else if constexpr (std::is_floating_point_v<T>) {
        return StoredValue(Storage(static_cast<double>(value)));
    } else if constexpr (std::is_same_v<T, Timestamp>) {
        return StoredValue(Storage(formatTimestamp(value)));
    } else if constexpr (std::is_same_v<T, Bytes>) {
        return StoredValue(Storage(value));
    } else if constexpr (RawValueEnum<T>) {
        return StoredValue(Storage(std::string(toRaw(value))));
    } else if constexpr (std::is_convertible_v<T, std::string_view>) {
        return StoredValue(Storage(std::string(std::string_view(value))));
    } else {
        static_assert(sizeof(T) == 0, "no stored form for this type");
    }
}

template <typename T> T StoredValue::as(std::string_view column) const {
    if constexpr (IsOptional<T>::value) {
        if (isNull())
            return std::nullopt;
        return as<typename T::value_type>(column);
    } else if constexpr (std::is_same_v<T, StoredValue>) {
        return *this;
    } else if constexpr (std::is_same_v<T, bool>) {
        return asBoolean(column);
    } else if constexpr (std::is_integral_v<T>) {
        return static_cast<T>(asInteger(column));
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(asReal(column));
    } else if constexpr (std::is_same_v<T, std::string>) {
        return asText(column);
    } else if constexpr (std::is_same_v<T, Bytes>) {
        return asBytes(column);
    } else if constexpr (std::is_same_v<T, Timestamp>) {
        return asTimestamp(column);
    } else if constexpr (RawValueEnum<T>) {
        const std::string raw = asText(column);
        if (const std::optional<T> decoded = fromRaw<T>(raw))
            return *decoded;
        throw RowDecodingError("Could not read column \"" + std::string(column) + "\": \"" + raw +
                               "\" is not one of its raw values");
    } else {
        static_assert(sizeof(T) == 0, "no stored form for this type");
    }
}

} // namespace tolvex

#pragma GCC diagnostic pop
