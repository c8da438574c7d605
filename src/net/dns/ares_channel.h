// One c-ares resolver channel, driven on the calling thread. Only the files that wrap c-ares include
// this header.
#pragma once

#include <ares.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tolvex {

class AresChannel {
public:
    // Each query is tried 3 times, `tryTimeout` each. `servers`: "address:port" entries, empty for the
    // system's name servers. Throws std::runtime_error when c-ares makes no channel or refuses the
    // servers.
    AresChannel(std::chrono::milliseconds tryTimeout, const std::vector<std::string>& servers);
    ~AresChannel();
    AresChannel(const AresChannel&) = delete;
    AresChannel& operator=(const AresChannel&) = delete;

    ares_channel get() const { return channel_; }

    // Serves the channel's sockets until `finished()` holds or `deadline` passes; asks `finished` at
    // least every 100 ms, so that it may also watch for a stop request.
    void runUntil(const std::function<bool()>& finished,
                  std::chrono::steady_clock::time_point deadline) const;

private:
    ares_channel channel_ = nullptr;
};

} // namespace tolvex
