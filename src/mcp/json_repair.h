// Mail text is not always valid UTF-8 (a broken message's subject or body), and JSON text must be:
// this makes a value writable by replacing every invalid sequence in its strings and keys with U+FFFD.
#pragma once

#include "platform/any_json.h"

namespace tolvex {

struct JSONRepair {
    JSONRepair() = delete;

    // The value with every string and object key repaired to UTF-8; everything else unchanged.
    static AnyJSON repaired(const AnyJSON& value);
};

} // namespace tolvex
