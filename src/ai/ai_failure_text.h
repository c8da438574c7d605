// The text shown for a failed AI request: none for a cancelled one, the error's own text otherwise.
// What is not a std::exception is thrown again.
#pragma once

#include <exception>
#include <optional>
#include <string>

namespace tolvex {

std::optional<std::string> aiFailureText(const std::exception_ptr& failure);

} // namespace tolvex
