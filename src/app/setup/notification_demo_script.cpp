/*
 * Plays a fixed list of samples through a callback that receives the whole list so far on each
 * call, so the receiver can redraw from it without keeping its own state.
 */
#include "app/setup/notification_demo_script.h"

#include "platform/async/current_task.h"
#include "platform/async/sleep_for.h"

#include <chrono>

namespace tolvex {

const std::array<NotificationSample, 3>& NotificationDemoScript::samples() {
    // The ids matter to play: the sample with id 0 gets the shorter first wait.
    static const std::array<NotificationSample, 3> set = {{
        {0, "Maya Lindqvist", "maya@example.com", "Photos from the weekend", "12 min ago"},
        {1, "Tomas Okafor", "tomas@example.com", "Contract draft, second pass", "4 min ago"},
        {2, "Priya Raman", "priya@example.com", "Lunch on Friday?", "now"},
    }};
    return set;
}

Task<void> NotificationDemoScript::play(bool reduceMotion,
                                        std::function<void(const std::vector<NotificationSample>&)> show) {
    std::vector<NotificationSample> shown;
    if (reduceMotion) {
        shown.assign(samples().begin(), samples().end());
        show(shown);
        co_return;
    }
    // Starts with an empty list, which clears whatever an earlier run left. The samples then
    // follow about 450, 1350 and 2250 ms after the start.
    show(shown);
    for (const NotificationSample& sample : samples()) {
        using namespace std::chrono_literals;
        co_await sleepFor(sample.id == 0 ? 450ms : 900ms);
        // Checked after the wait and before the push, so a cancellation during the wait can't make
        // another sample appear.
        if (isTaskCancelled()) {
            co_return;
        }
        shown.push_back(sample);
        show(shown);
    }
}

} // namespace tolvex
