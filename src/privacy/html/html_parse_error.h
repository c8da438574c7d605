#pragma once

#include <stdexcept>
#include <string>

namespace tolvex {

// Raised when HTML cannot be parsed, a selector is not understood, or the document cannot be written
// back as HTML without changing its meaning; what() is the text shown to the user.
class HtmlParseError : public std::runtime_error {
public:
    explicit HtmlParseError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace tolvex
