#pragma once

#include "store/records/timestamp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvex {

// The texts of the network activity window. Plain functions; the dates follow the user's locale and
// time zone (ICU's defaults).

// Why the app made a connection of that kind ("imap" is "Mail sync (IMAP)"); an unknown kind as it is.
std::string networkReason(const std::string& kind);
// The reasons of the kinds, in their order, joined with ", ".
std::string networkReasons(const std::vector<std::string>& kinds);
// The host, or "host:port" when the event has a port.
std::string networkDestination(const std::string& host, std::optional<std::int64_t> port);
// The abbreviated date with the short time.
std::string networkLastSeenText(Timestamp at);
// The short time alone.
std::string networkTimeText(Timestamp at);

} // namespace tolvex
