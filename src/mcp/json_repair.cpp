/*
 * Walks a JSON value recursively and builds a copy whose strings and object keys are valid UTF-8;
 * arrays keep their order, and numbers, booleans and null come back as they are.
 */
#include "mcp/json_repair.h"

#include "platform/utf8_repair.h"

#include <cstdint>
#include <span>
#include <string>

namespace tolvex {

namespace {

std::string repairedText(const std::string& text) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    // Valid text is returned as it is; only broken text is built anew.
    if (isValidUtf8(bytes)) {
        return text;
    }
    std::string repaired;
    appendRepairedUtf8(repaired, bytes);
    return repaired;
}

} // namespace

AnyJSON JSONRepair::repaired(const AnyJSON& value) {
    if (const std::string* text = value.stringValue()) {
        return repairedText(*text);
    }
    if (const AnyJSON::Array* elements = value.arrayValue()) {
        AnyJSON::Array repairedElements;
        repairedElements.reserve(elements->size());
        for (const AnyJSON& element : *elements) {
            repairedElements.push_back(repaired(element));
        }
        return repairedElements;
    }
    if (const AnyJSON::Object* members = value.objectValue()) {
        AnyJSON::Object repairedMembers;
        for (const auto& [key, member] : *members) {
            // Two different broken keys can become the same text once repaired; emplace then keeps
            // the member that is already there.
            repairedMembers.emplace(repairedText(key), repaired(member));
        }
        return repairedMembers;
    }
    return value;
}

} // namespace tolvex
