// The made-up notifications of the first run's demo and the order and times they arrive in.
#pragma once

#include "app/setup/notification_sample.h"
#include "platform/async/task.h"

#include <array>
#include <functional>
#include <vector>

namespace tolvex {

struct NotificationDemoScript {
    // In the order they arrive.
    static const std::array<NotificationSample, 3>& samples();

    // Shows the samples one at a time (0.45 s, then 0.9 s each, on the loop's continuous clock), or all
    // at once with reduced motion; `show` gets the samples on screen in order of arrival (the newest
    // last). A cancelled wait adds nothing more.
    static Task<void> play(bool reduceMotion,
                           std::function<void(const std::vector<NotificationSample>&)> show);
};

} // namespace tolvex
