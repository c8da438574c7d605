#pragma once

#include <exception>
#include <optional>
#include <utility>

namespace tolvex {

// How one task ended: its value or the exception it threw.
template <class T> class TaskResult {
public:
    explicit TaskResult(T value) : value_(std::move(value)) {}
    explicit TaskResult(std::exception_ptr error) : error_(std::move(error)) {}

    bool succeeded() const noexcept { return !error_; }
    std::exception_ptr error() const noexcept { return error_; }

    // The value; rethrows the task's exception when it failed.
    T& value() {
        if (error_) {
            std::rethrow_exception(error_);
        }
        return *value_;
    }

private:
    std::optional<T> value_;
    std::exception_ptr error_;
};

template <> class TaskResult<void> {
public:
    TaskResult() noexcept = default;
    explicit TaskResult(std::exception_ptr error) : error_(std::move(error)) {}

    bool succeeded() const noexcept { return !error_; }
    std::exception_ptr error() const noexcept { return error_; }
    void value() const {
        if (error_) {
            std::rethrow_exception(error_);
        }
    }

private:
    std::exception_ptr error_;
};

} // namespace tolvex
