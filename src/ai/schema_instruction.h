#pragma once

#include "platform/any_json.h"

#include <string>

namespace tolvex {

// The sentence that asks for a JSON answer matching `schema`, followed by the schema as compact JSON
// (nothing when it cannot be written). Appended to the system text by providers that cannot have the
// service enforce a schema.
std::string schemaInstruction(const AnyJSON::Object& schema);

} // namespace tolvex
