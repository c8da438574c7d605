// The readable text of a stored body: its text part, else its HTML part as plain text; empty when it has
// neither or the HTML cannot be read. Pure; callable from any thread.
#pragma once

#include "store/records/stored_body.h"

#include <string>

namespace tolvex {

std::string storedBodyText(const StoredBody& body);

} // namespace tolvex
