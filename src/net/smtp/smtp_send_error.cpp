/*
 * Turns the parts of a failed send, namely its phase, recipient, cause and acceptance, into one
 * sentence for what(). describe joins the fragments of the three helpers above it, and the
 * constructor stores the same parts for callers that decide by value.
 */
#include "net/smtp/smtp_send_error.h"

namespace tolvex {
namespace {

const char* phaseName(SMTPSendError::Phase phase) {
    switch (phase) {
    case SMTPSendError::Phase::mailFrom:
        return "MAIL FROM";
    case SMTPSendError::Phase::rcptTo:
        return "RCPT TO";
    case SMTPSendError::Phase::data:
        return "DATA";
    case SMTPSendError::Phase::messageContent:
        return "message content";
    }
    return "message content";
}

// Each fragment brings its own leading ": ", so describe can append it directly after the phase or
// the recipient.
std::string causeText(const SMTPSendError::Cause& cause) {
    using Kind = SMTPSendError::Cause::Kind;
    switch (cause.kind) {
    case Kind::serverReply:
        return ": server replied " + std::to_string(cause.code) + " " + cause.text;
    case Kind::transportError:
        return ": transport error: " + cause.text;
    case Kind::cancelled:
        return ": cancelled";
    case Kind::connectionLost:
        return ": connection lost";
    case Kind::timeout:
        // A stage outside the enumeration leaves both switches and gets the plain ": timed out" at
        // the end.
        switch (cause.timeout) {
        case SMTPSendError::Timeout::writingCommand:
            return ": timed out writing the SMTP command";
        case SMTPSendError::Timeout::waitingForReply:
            return ": timed out waiting for the server's reply";
        case SMTPSendError::Timeout::uploadingContent:
            return ": timed out uploading message content";
        case SMTPSendError::Timeout::waitingForFinalReply:
            return ": timed out waiting for the final server reply";
        case SMTPSendError::Timeout::unknownStage:
            return ": timed out";
        }
    }
    return ": timed out";
}

const char* acceptanceText(SMTPSendError::Acceptance acceptance) {
    switch (acceptance) {
    case SMTPSendError::Acceptance::notAccepted:
        return "message not accepted by the server";
    case SMTPSendError::Acceptance::rejectedTransiently:
        return "message rejected transiently";
    case SMTPSendError::Acceptance::rejectedPermanently:
        return "message rejected permanently";
    case SMTPSendError::Acceptance::unknown:
        return "acceptance unknown, retrying may duplicate the message";
    }
    // An unforeseen value reads as unknown, which warns of a duplicate and does not claim a
    // rejection.
    return "acceptance unknown, retrying may duplicate the message";
}

// A 451 to DATA gives "SMTP send failed during DATA: server replied 451 try later (message not
// accepted by the server)". Only an error with a recipient names one.
std::string describe(SMTPSendError::Phase phase, const std::optional<std::string>& recipient,
                     const SMTPSendError::Cause& cause, SMTPSendError::Acceptance acceptance) {
    std::string text = std::string("SMTP send failed during ") + phaseName(phase);
    if (recipient)
        text += " for <" + *recipient + ">";
    return text + causeText(cause) + " (" + acceptanceText(acceptance) + ")";
}

} // namespace

// The base class is initialised before the members, so describe reads recipient and cause before
// they are moved from.
SMTPSendError::SMTPSendError(Phase phase, std::optional<std::string> recipient, Cause cause,
                             Acceptance acceptance)
    : std::runtime_error(describe(phase, recipient, cause, acceptance)), phase_(phase),
      recipient_(std::move(recipient)), cause_(std::move(cause)), acceptance_(acceptance) {}

} // namespace tolvex
