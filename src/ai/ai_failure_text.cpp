/*
 * Finds the text by rethrowing the captured exception and catching it by type; the pointer must
 * not be null.
 */
#include "ai/ai_failure_text.h"

#include "ai/ai_error.h"
#include "platform/cancellation_error.h"

namespace tolvex {

std::optional<std::string> aiFailureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError&) {
        return std::nullopt;
    } catch (const AIError& error) {
        return error.description();
    } catch (const std::exception& error) {
        return error.what();
    }
}

} // namespace tolvex
