// A file size for people, in decimal units as file managers show them: "1 byte", "999 bytes", "12 KB",
// "1.2 MB", "3 GB". Kilobytes are whole; larger units keep one decimal, dropped when it is 0. Pure.
#pragma once

#include <cstdint>
#include <string>

namespace tolvex {

std::string byteCountText(std::int64_t bytes);

} // namespace tolvex
