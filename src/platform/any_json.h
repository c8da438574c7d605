// A value holding one JSON value of any shape, used for provider requests and replies, JSON schemas and
// JSON-RPC messages. Plain value semantics: copies copy the whole tree. Every number is a double.
// Not synchronised; distinct values may be used from any thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tolvex {

// Thrown when a value cannot be written as JSON text: a number that is not finite, or a string or key
// that is not valid UTF-8.
class AnyJSONEncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown when a text or document is not one JSON value of the six kinds.
class AnyJSONDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AnyJSON {
public:
    enum class Kind { string, number, boolean, array, object, null };
    using Array = std::vector<AnyJSON>;
    using Object = std::map<std::string, AnyJSON, std::less<>>;

    // Decoding rejects documents nested deeper than this, so hostile input cannot exhaust the stack.
    static constexpr int kMaxDecodingDepth = 512;

    AnyJSON() : value_(nullptr) {}
    AnyJSON(std::nullptr_t) : value_(nullptr) {}
    AnyJSON(std::string text) : value_(std::move(text)) {}
    AnyJSON(std::string_view text) : value_(std::string(text)) {}
    AnyJSON(const char* text) : value_(std::string(text)) {}
    AnyJSON(char character) : value_(std::string(1, character)) {}
    AnyJSON(bool flag) : value_(flag) {}
    AnyJSON(double number) : value_(number) {}
    template <typename Integer,
              std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, bool> &&
                                   !std::is_same_v<Integer, char>,
                               int> = 0>
    AnyJSON(Integer number) : value_(static_cast<double>(number)) {}
    AnyJSON(Array elements) : value_(std::move(elements)) {}
    AnyJSON(Object members) : value_(std::move(members)) {}

    // Array literal: the elements in the order written.
    static AnyJSON array(std::initializer_list<AnyJSON> elements);
    // Dictionary literal: a key given more than once keeps its first value.
    static AnyJSON object(std::initializer_list<std::pair<std::string, AnyJSON>> members);

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool isNull() const { return kind() == Kind::null; }

    const std::string* stringValue() const { return std::get_if<std::string>(&value_); }
    std::optional<double> numberValue() const;
    std::optional<bool> boolValue() const;
    const Array* arrayValue() const { return std::get_if<Array>(&value_); }
    const Object* objectValue() const { return std::get_if<Object>(&value_); }

    // The member under `key` of an object; absent for a missing key and for every other kind.
    std::optional<AnyJSON> operator[](std::string_view key) const;

    // Same kind with equal payloads; numbers compare as doubles, so NaN equals nothing.
    bool operator==(const AnyJSON& other) const = default;

    // Compact JSON text. Whole numbers below 1e15 in magnitude are written without a fraction.
    // Throws AnyJSONEncodingError.
    std::string encode() const;
    // Reads exactly one JSON value from `text`. Throws AnyJSONDecodingError.
    static AnyJSON decode(std::string_view text);
    // As decode, but none for text that is not one JSON value.
    static std::optional<AnyJSON> decodeIfValid(std::string_view text);

    // The same rules for values embedded in nlohmann documents.
    nlohmann::json toJSON() const;                           // throws AnyJSONEncodingError
    static AnyJSON fromJSON(const nlohmann::json& document); // throws AnyJSONDecodingError

private:
    // Alternatives in the order of Kind.
    std::variant<std::string, double, bool, Array, Object, std::nullptr_t> value_;
};

void to_json(nlohmann::json& document, const AnyJSON& value);   // throws AnyJSONEncodingError
void from_json(const nlohmann::json& document, AnyJSON& value); // throws AnyJSONDecodingError

} // namespace tolvex
