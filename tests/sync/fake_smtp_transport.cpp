/*
 * Stands in for mail delivery by recording each message and then playing back queued actions and
 * errors, one of each per send.
 */
#include "sync/fake_smtp_transport.h"

namespace tolvex::test {

void FakeSMTPTransport::failNextWith(std::exception_ptr error) {
    const std::lock_guard guard(mutex_);
    outcomes_.push_back(std::move(error));
}

void FakeSMTPTransport::duringNext(std::function<void()> action) {
    const std::lock_guard guard(mutex_);
    actions_.push_back(std::move(action));
}

std::vector<OutgoingMessage> FakeSMTPTransport::sent() const {
    const std::lock_guard guard(mutex_);
    return sent_;
}

int FakeSMTPTransport::callCount() const {
    const std::lock_guard guard(mutex_);
    return static_cast<int>(sent_.size());
}

// The message is recorded first, so failed sends count in sent and callCount too. The action runs
// unlocked, so it may call this object, and before the error is thrown. A null error lets its send
// succeed.
void FakeSMTPTransport::send(const OutgoingMessage& message) {
    std::exception_ptr outcome;
    std::function<void()> action;
    {
        const std::lock_guard guard(mutex_);
        sent_.push_back(message);
        if (!outcomes_.empty()) {
            outcome = outcomes_.front();
            outcomes_.pop_front();
        }
        if (!actions_.empty()) {
            action = std::move(actions_.front());
            actions_.pop_front();
        }
    }
    if (action)
        action();
    if (outcome)
        std::rethrow_exception(outcome);
}

} // namespace tolvex::test
