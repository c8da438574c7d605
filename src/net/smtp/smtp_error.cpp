/*
 * Composes an error's full text once, at construction, and keeps the kind beside it so that
 * callers can branch without reading the text.
 */
#include "net/smtp/smtp_error.h"

namespace tolvex {
namespace {

// The switch has no default, so a compiler can warn when a new kind lacks a prefix; the last
// return serves only values outside the enumeration.
const char* prefix(SMTPError::Kind kind) {
    switch (kind) {
    case SMTPError::Kind::connectionFailed:
        return "SMTP connection failed: ";
    case SMTPError::Kind::invalidResponse:
        return "SMTP invalid response: ";
    case SMTPError::Kind::sendFailed:
        return "SMTP send failed: ";
    case SMTPError::Kind::authenticationFailed:
        return "SMTP authentication failed: ";
    case SMTPError::Kind::commandFailed:
        return "SMTP command failed: ";
    case SMTPError::Kind::invalidEmailAddress:
        return "SMTP invalid email address: ";
    case SMTPError::Kind::tlsFailed:
        return "SMTP TLS failed: ";
    case SMTPError::Kind::unexpectedResponse:
        return "SMTP unexpected response: ";
    case SMTPError::Kind::messageTooLarge:
        return "SMTP message too large: ";
    case SMTPError::Kind::timedOut:
        return "SMTP timed out: ";
    }
    return "SMTP error: ";
}

} // namespace

SMTPError::SMTPError(Kind kind, const std::string& detail)
    : std::runtime_error(prefix(kind) + detail), kind_(kind) {}

// Sizes of 1001 and 1000 give "SMTP message too large: 1001 bytes exceeds 1000 byte limit".
SMTPError SMTPError::messageTooLarge(std::uint64_t size, std::uint64_t limit) {
    return SMTPError(Kind::messageTooLarge,
                     std::to_string(size) + " bytes exceeds " + std::to_string(limit) + " byte limit");
}

} // namespace tolvex
