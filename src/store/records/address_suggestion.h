// One completion offered for a typed address: the lower-cased address and the display name to show with
// it. A plain value.
#pragma once

#include <optional>
#include <string>

namespace tolvex {

struct AddressSuggestion {
    std::optional<std::string> name;
    std::string address;

    bool operator==(const AddressSuggestion&) const = default;
};

} // namespace tolvex
