/*
 * Rethrows a captured exception to read its text; the pointer passed in must not be null.
 */
#include "app/failure_text.h"

#include <stdexcept>

namespace tolvex {

std::string failureText(const std::exception_ptr& failure, const std::string& fallback) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return fallback;
    }
}

} // namespace tolvex
