#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvex {

// An image carried inside a message and named by its Content-ID: the part's content type in lower case
// (parameters included) and its content with the transfer encoding undone.
struct InlineImage {
    std::string mimeType;
    std::vector<std::uint8_t> data;

    bool operator==(const InlineImage&) const = default;
};

} // namespace tolvex
