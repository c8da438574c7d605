#pragma once

#include <string>
#include <string_view>

namespace tolvex {

// `text` with every occurrence of `from` (not empty) replaced by `to`, left to right and without overlaps.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

} // namespace tolvex
