// One row of table `network_event`: an outbound connection the program made, kept for the network
// ledger. A plain value; rows are never updated once written.
#pragma once

#include "store/records/timestamp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace tolvex {

class RecordColumns;
class SQLRow;

struct NetworkEvent {
    // Assigned by the database on insert; absent in a new event.
    std::optional<std::int64_t> id;
    Timestamp at{};
    // Absent for connections that serve no account.
    std::optional<std::string> accountID;
    // "imap", "imapPush", "smtp", "unsubscribe", "oauth", "remoteContent", "browser", "ai", "update",
    // "logo".
    std::string kind;
    // Lower-case, as the writer gives it.
    std::string host;
    std::optional<std::int64_t> port;
    bool encrypted = false;
    std::string detail;

    NetworkEvent() = default;
    NetworkEvent(Timestamp at, std::optional<std::string> accountID, std::string kind, std::string host,
                 std::optional<std::int64_t> port, bool encrypted, std::string detail)
        : at(at), accountID(std::move(accountID)), kind(std::move(kind)), host(std::move(host)), port(port),
          encrypted(encrypted), detail(std::move(detail)) {}

    bool operator==(const NetworkEvent&) const = default;

    void encode(RecordColumns& columns) const;
    static NetworkEvent decode(const SQLRow& row);
};

} // namespace tolvex
