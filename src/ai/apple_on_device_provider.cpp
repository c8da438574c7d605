/*
 * Turns every request down: complete() passes it to a coroutine that throws AIError::unavailable
 * with the reason, or with an empty text if none is given.
 */
#include "ai/apple_on_device_provider.h"

#include "ai/ai_error.h"
#include "app/on_device_model.h"

#include <utility>

namespace tolvex {

namespace {

Task<std::string> completeOnDevice(AIRequest) {
    const std::optional<std::string> reason = AppleOnDeviceProvider::unavailableReason();
    throw AIError::unavailable(reason.value_or(std::string()));
    // Never reached, but it makes this function a coroutine, so the error travels through the task
    // instead of leaving the call itself.
    co_return std::string();
}

} // namespace

std::optional<std::string> AppleOnDeviceProvider::unavailableReason() {
    return onDeviceModelUnavailableReason();
}

Task<std::string> AppleOnDeviceProvider::complete(AIRequest request) const {
    return completeOnDevice(std::move(request));
}

} // namespace tolvex
