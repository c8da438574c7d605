// A scripted SMTPTransport for the outbox tests: every message handed to it is recorded, and each call
// takes the next scripted outcome (delivered when none is left). Thread-safe.
//
//   auto smtp = std::make_unique<FakeSMTPTransport>();
//   smtp->failNext(SendFailure::retryable("421 try later"));
//   smtp->sent();                 // the messages of every call, failed ones included
#pragma once

#include "sync/session/smtp_transport.h"

#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

namespace tolvex::test {

class FakeSMTPTransport final : public SMTPTransport {
public:
    // The next call throws the error after recording the message.
    template <class Error> void failNext(const Error& error) { failNextWith(std::make_exception_ptr(error)); }
    void failNextWith(std::exception_ptr error);
    // Runs during the next call, after recording, before its outcome; for tests that act mid-send.
    void duringNext(std::function<void()> action);

    // Every message handed to send, in call order.
    std::vector<OutgoingMessage> sent() const;
    int callCount() const;

    void send(const OutgoingMessage& message) override;

private:
    mutable std::mutex mutex_;
    std::vector<OutgoingMessage> sent_;
    std::deque<std::exception_ptr> outcomes_;
    std::deque<std::function<void()>> actions_;
};

} // namespace tolvex::test
