// One made-up notification of the first run's demo.
#pragma once

#include <cstdint>
#include <string>

namespace tolvex {

struct NotificationSample {
    std::int64_t id = 0;
    std::string name;
    std::string address;
    std::string subject;
    std::string age;
    bool operator==(const NotificationSample&) const = default;
};

} // namespace tolvex
