/*
 * Writes the schema request as text; encode finishes before anything is appended, so a failure
 * leaves the sentence whole.
 */
#include "ai/schema_instruction.h"

namespace tolvex {

std::string schemaInstruction(const AnyJSON::Object& schema) {
    std::string text = "\n\nAnswer with only a JSON object matching this JSON Schema, no other text:\n";
    try {
        text += AnyJSON(schema).encode();
    } catch (const AnyJSONEncodingError&) {
        // The sentence alone.
    }
    return text;
}

} // namespace tolvex
