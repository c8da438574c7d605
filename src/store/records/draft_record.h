// One row of table `draft`: a message kept for editing, optionally linked to the copy placed in the
// server's Drafts folder (serverFolder and serverUID, set and cleared together). A plain value; every
// field maps to the column of the same name. The payload is the message as its JSON bytes, written and
// returned unchanged; the store never reads inside it (decode it with the content layer's JSON coding).
#pragma once

#include "store/records/bytes.h"
#include "store/records/timestamp.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tolvex {

class RecordColumns;
class SQLRow;

struct DraftRecord {
    std::optional<std::int64_t> id;
    std::string accountID;
    Bytes payload;
    // A remark shown with the draft, such as why it came back from the outbox.
    std::optional<std::string> note;
    Timestamp updatedAt;
    std::optional<std::string> serverFolder;
    std::optional<std::int64_t> serverUID;

    DraftRecord() = default;
    // A draft saved now.
    DraftRecord(std::optional<std::int64_t> id, std::string accountID, Bytes payload,
                std::optional<std::string> note, std::optional<std::string> serverFolder = std::nullopt,
                std::optional<std::int64_t> serverUID = std::nullopt);

    bool operator==(const DraftRecord&) const = default;

    void encode(RecordColumns& columns) const;
    // Throws RowDecodingError.
    static DraftRecord decode(const SQLRow& row);
};

} // namespace tolvex
