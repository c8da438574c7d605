// The failure of sending one message's envelope or content: in which phase, for which recipient, why,
// and whether the server may have taken the message. what() is the text shown to the user:
// "SMTP send failed during <phase>[ for <recipient>]<cause> (<acceptance>)".
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace tolvex {

class SMTPSendError : public std::runtime_error {
public:
    enum class Phase { mailFrom, rcptTo, data, messageContent };

    // Whether the server took the message. Everything before the final dot was handed over is
    // `notAccepted`; the server's answer to the content decides the others.
    enum class Acceptance { notAccepted, rejectedTransiently, rejectedPermanently, unknown };

    enum class Timeout {
        writingCommand,
        waitingForReply,
        uploadingContent,
        waitingForFinalReply,
        unknownStage
    };

    struct Cause {
        enum class Kind { serverReply, transportError, cancelled, connectionLost, timeout };
        Kind kind = Kind::connectionLost;
        // serverReply
        int code = 0;
        std::string text;
        // timeout
        Timeout timeout = Timeout::unknownStage;

        static Cause serverReply(int code, std::string text) {
            return {Kind::serverReply, code, std::move(text), {}};
        }
        static Cause transportError(std::string text) {
            return {Kind::transportError, 0, std::move(text), {}};
        }
        static Cause cancelled() { return {Kind::cancelled, 0, {}, {}}; }
        static Cause connectionLost() { return {Kind::connectionLost, 0, {}, {}}; }
        static Cause timedOut(Timeout stage) { return {Kind::timeout, 0, {}, stage}; }

        bool operator==(const Cause&) const = default;
    };

    SMTPSendError(Phase phase, std::optional<std::string> recipient, Cause cause, Acceptance acceptance);

    Phase phase() const { return phase_; }
    const std::optional<std::string>& recipient() const { return recipient_; }
    const Cause& cause() const { return cause_; }
    Acceptance acceptance() const { return acceptance_; }

private:
    Phase phase_;
    std::optional<std::string> recipient_;
    Cause cause_;
    Acceptance acceptance_;
};

} // namespace tolvex
