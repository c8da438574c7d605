#pragma once

#include <string>
#include <string_view>

namespace tolvex {

// The initials of a sender's picture: the first user-perceived character of each of the first two words of
// `name` (or of `address` when `name` is empty), split at spaces, full stops, at signs and underscores,
// each fully upper-cased ("ß" gives "SS"); "?" when there are none. UTF-8 in and out. Pure; any thread.
std::string avatarInitials(std::string_view name, std::string_view address);

} // namespace tolvex
