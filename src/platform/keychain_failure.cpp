/*
 * Composes the exception text once from code and message; status 5 with an empty message reads
 * "Keychain error 5: unknown".
 */
#include "platform/keychain_failure.h"

namespace tolvex {

KeychainFailure::KeychainFailure(int status, const std::string& message)
    : std::runtime_error("Keychain error " + std::to_string(status) + ": " +
                         (message.empty() ? std::string("unknown") : message)),
      status_(status) {}

} // namespace tolvex
