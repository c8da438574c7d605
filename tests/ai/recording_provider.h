// A scripted AIProvider for the mail AI tests: records every request and answers each from a queue
// (a text, or an error to throw). Copies share the record and the queue.
#pragma once

#include "ai/ai_provider.h"

#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace tolvex::test {

class RecordingProvider : public AIProvider {
public:
    using Reply = std::variant<std::string, std::exception_ptr>;

    explicit RecordingProvider(bool onDevice = false, std::string destination = "model.example")
        : state_(std::make_shared<State>()), onDevice_(onDevice), destination_(std::move(destination)) {}

    std::string destination() const override { return destination_; }
    bool onDevice() const override { return onDevice_; }
    Task<std::string> complete(AIRequest request) const override {
        return answer(state_, std::move(request));
    }

    // Answers in order; with the queue empty every request is answered "OK".
    void queue(std::vector<Reply> replies) const {
        const std::lock_guard guard(state_->lock);
        state_->replies.insert(state_->replies.end(), replies.begin(), replies.end());
    }
    std::vector<AIRequest> requests() const {
        const std::lock_guard guard(state_->lock);
        return state_->requests;
    }

private:
    struct State {
        std::mutex lock;
        std::deque<Reply> replies;
        std::vector<AIRequest> requests;
    };

    static Task<std::string> answer(std::shared_ptr<State> state, AIRequest request) {
        Reply reply = std::string("OK");
        {
            const std::lock_guard guard(state->lock);
            state->requests.push_back(std::move(request));
            if (!state->replies.empty()) {
                reply = state->replies.front();
                state->replies.pop_front();
            }
        }
        if (const auto* error = std::get_if<std::exception_ptr>(&reply)) {
            std::rethrow_exception(*error);
        }
        co_return std::get<std::string>(reply);
    }

    std::shared_ptr<State> state_;
    bool onDevice_;
    std::string destination_;
};

} // namespace tolvex::test
