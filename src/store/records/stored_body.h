// One row of table `message_body`: the fetched body of one message, keyed by the message's row id.
// A plain value; two bodies are equal when every field (raw bytes and timestamps included) is.
#pragma once

#include "store/records/bytes.h"
#include "store/records/timestamp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvex {

class RecordColumns;
class SQLRow;

struct StoredBody {
    std::int64_t messageRowID = 0;
    Bytes raw;
    std::optional<std::string> text;
    // The HTML part as the privacy pipeline cleaned it.
    std::optional<std::string> html;
    std::int64_t trackersRemoved = 0;
    std::int64_t remoteBlocked = 0;
    // File names joined with a line feed; empty when there are none.
    std::string attachmentNames;
    Timestamp fetchedAt{};
    // What the full-text index of bodies holds for the message; built by the caller.
    std::string searchText;

    StoredBody() = default;
    StoredBody(std::int64_t messageRowID, Bytes raw, std::optional<std::string> text,
               std::optional<std::string> html, std::int64_t trackersRemoved, std::int64_t remoteBlocked,
               const std::vector<std::string>& attachmentNames, Timestamp fetchedAt, std::string searchText);

    bool operator==(const StoredBody&) const = default;

    void encode(RecordColumns& columns) const;
    static StoredBody decode(const SQLRow& row);
};

} // namespace tolvex
