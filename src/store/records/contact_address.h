// A recipient to record in the address book: the display name given with it, if any, and the address
// as written. A plain value.
#pragma once

#include <optional>
#include <string>

namespace tolvex {

struct ContactAddress {
    std::optional<std::string> name;
    std::string address;

    bool operator==(const ContactAddress&) const = default;
};

} // namespace tolvex
