/*
 * Converts between AnyJSON trees and JSON text, with nlohmann documents as the step in between.
 * Writing builds a document recursively, checking strings, keys and numbers on the way, and then
 * dumps it. Reading parses the text into a document under a depth limit and then copies that into
 * an AnyJSON tree, which applies a limit again because fromJSON also takes documents that never
 * were text. Failures found by these checks and by the parser surface as the two AnyJSON error
 * types.
 */
#include "platform/any_json.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/utf8_repair.h"

namespace tolvex {

namespace {

// Checking here makes bad text fail as AnyJSONEncodingError; otherwise dump() would throw the
// library's own exception later. The result refers to the argument and lives no longer than it.
const std::string& checkedText(const std::string& text) {
    if (!isValidUtf8(text)) {
        throw AnyJSONEncodingError("A JSON string is not valid UTF-8");
    }
    return text;
}

nlohmann::json encodeNumber(double number) {
    // The library would write NaN and infinity as null, silently changing the value.
    if (!std::isfinite(number)) {
        throw AnyJSONEncodingError("The number " + std::string(std::isnan(number) ? "NaN" : "infinity") +
                                   " cannot be written as JSON");
    }
    // Whole numbers become integers to lose the fraction part: 3.0 is written as 3, while 2.5
    // stays a double. The 1e15 bound also keeps the cast well inside the int64 range. Negative
    // zero becomes plain 0.
    const double rounded = std::round(number);
    if (rounded == number && std::fabs(number) < 1e15) {
        return static_cast<std::int64_t>(rounded);
    }
    return number;
}

// The outermost value has depth 0 and each container adds 1, so a value inside 512 nested arrays
// is still accepted and one inside 513 is not.
AnyJSON decodeValue(const nlohmann::json& document, int depth) {
    if (depth > AnyJSON::kMaxDecodingDepth) {
        throw AnyJSONDecodingError("JSON value is nested too deeply");
    }
    switch (document.type()) {
    case nlohmann::json::value_t::null:
        return nullptr;
    case nlohmann::json::value_t::boolean:
        return document.get<bool>();
    case nlohmann::json::value_t::number_integer:
        return static_cast<double>(document.get<std::int64_t>());
    // The parser uses this type for integers without a minus sign. Above 2^53 a double cannot hold
    // each integer: 9007199254740993 becomes 9007199254740992.
    case nlohmann::json::value_t::number_unsigned:
        return static_cast<double>(document.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
        return document.get<double>();
    case nlohmann::json::value_t::string:
        return document.get<std::string>();
    case nlohmann::json::value_t::array: {
        AnyJSON::Array elements;
        elements.reserve(document.size());
        for (const auto& element : document) {
            elements.push_back(decodeValue(element, depth + 1));
        }
        return elements;
    }
    case nlohmann::json::value_t::object: {
        AnyJSON::Object members;
        for (const auto& [key, member] : document.items()) {
            members.emplace(key, decodeValue(member, depth + 1));
        }
        return members;
    }
    // Binary values do not arise from JSON text but can sit in a document built in code; they fall
    // through to the throw.
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
        break;
    }
    throw AnyJSONDecodingError("The value is not JSON");
}

} // namespace

AnyJSON AnyJSON::array(std::initializer_list<AnyJSON> elements) {
    return Array(elements);
}

AnyJSON AnyJSON::object(std::initializer_list<std::pair<std::string, AnyJSON>> members) {
    Object map;
    for (const auto& [key, member] : members) {
        map.emplace(key, member); // keeps the first value of a repeated key
    }
    return map;
}

std::optional<double> AnyJSON::numberValue() const {
    if (const auto* number = std::get_if<double>(&value_)) {
        return *number;
    }
    return std::nullopt;
}

std::optional<bool> AnyJSON::boolValue() const {
    if (const auto* flag = std::get_if<bool>(&value_)) {
        return *flag;
    }
    return std::nullopt;
}

// Returns a copy of the member with its whole subtree. A member that is null gives a filled
// optional holding null, unlike a missing key.
std::optional<AnyJSON> AnyJSON::operator[](std::string_view key) const {
    if (const auto* members = objectValue()) {
        if (const auto found = members->find(key); found != members->end()) {
            return found->second;
        }
    }
    return std::nullopt;
}

nlohmann::json AnyJSON::toJSON() const {
    switch (kind()) {
    case Kind::string:
        return checkedText(std::get<std::string>(value_));
    case Kind::number:
        return encodeNumber(std::get<double>(value_));
    case Kind::boolean:
        return std::get<bool>(value_);
    case Kind::array: {
        // Started as an array explicitly, since a default document is null and an empty array
        // would then be written as null instead of [].
        auto elements = nlohmann::json::array();
        for (const auto& element : std::get<Array>(value_)) {
            elements.push_back(element.toJSON());
        }
        return elements;
    }
    case Kind::object: {
        auto members = nlohmann::json::object();
        for (const auto& [key, member] : std::get<Object>(value_)) {
            members.emplace(checkedText(key), member.toJSON());
        }
        return members;
    }
    case Kind::null:
        break;
    }
    return nullptr;
}

std::string AnyJSON::encode() const {
    return toJSON().dump();
}

AnyJSON AnyJSON::fromJSON(const nlohmann::json& document) {
    return decodeValue(document, 0);
}

// Absorbs decoding errors alone; others, such as running out of memory, still reach the caller.
std::optional<AnyJSON> AnyJSON::decodeIfValid(std::string_view text) {
    try {
        return decode(text);
    } catch (const AnyJSONDecodingError&) {
        return std::nullopt;
    }
}

AnyJSON AnyJSON::decode(std::string_view text) {
    int depth = 0;
    bool tooDeep = false;
    // Counting depth while parsing keeps a hostile text from building a deep tree at all.
    const nlohmann::json::parser_callback_t limitDepth = [&](int level, nlohmann::json::parse_event_t event,
                                                             nlohmann::json&) {
        if (event == nlohmann::json::parse_event_t::object_start ||
            event == nlohmann::json::parse_event_t::array_start) {
            // The parser reports level 0 for the outermost container, so its depth is 1 and the
            // 513th nested opening sets the flag. The flag is never reset, so everything after it
            // is dropped too.
            depth = level + 1;
            if (depth > kMaxDecodingDepth) {
                tooDeep = true;
            }
        }
        return !tooDeep;
    };
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text.begin(), text.end(), limitDepth);
    } catch (const nlohmann::json::exception& error) {
        // The base class covers syntax errors as well as numbers out of range, such as 1e999.
        throw AnyJSONDecodingError(std::string("Invalid JSON: ") + error.what());
    }
    // A refusal by the callback does not make parse() throw, and the library may hand back null
    // for a dropped document, so the flag must be tested before the document is used.
    if (tooDeep) {
        throw AnyJSONDecodingError("JSON value is nested too deeply");
    }
    if (document.is_discarded()) {
        throw AnyJSONDecodingError("Invalid JSON");
    }
    return fromJSON(document);
}

// nlohmann finds this function and from_json by argument type, which lets AnyJSON be assigned to
// documents and read with get().
void to_json(nlohmann::json& document, const AnyJSON& value) {
    document = value.toJSON();
}

void from_json(const nlohmann::json& document, AnyJSON& value) {
    value = AnyJSON::fromJSON(document);
}

} // namespace tolvex
