// The text shown for a failed operation: the error's own text, or a fallback for a failure that carries none.
#pragma once

#include <exception>
#include <string>

namespace tolvex {

std::string failureText(const std::exception_ptr& failure, const std::string& fallback);

} // namespace tolvex
