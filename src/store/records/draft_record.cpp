/*
 * Builds drafts and maps them to table columns and back, with the payload passed through as raw
 * bytes.
 */
#include "store/records/draft_record.h"

#include "store/sql/record_columns.h"
#include "store/sql/sql_row.h"

namespace tolvex {

// Stamps the draft with the current time. Changing a field later does not renew updatedAt, and
// encode writes it as it stands.
DraftRecord::DraftRecord(std::optional<std::int64_t> id, std::string accountID, Bytes payload,
                         std::optional<std::string> note, std::optional<std::string> serverFolder,
                         std::optional<std::int64_t> serverUID)
    : id(id), accountID(std::move(accountID)), payload(std::move(payload)), note(std::move(note)),
      updatedAt(currentTimestamp()), serverFolder(std::move(serverFolder)), serverUID(serverUID) {}

void DraftRecord::encode(RecordColumns& columns) const {
    columns.add("id", id);
    columns.add("accountID", accountID);
    columns.add("payload", payload);
    columns.add("note", note);
    columns.add("updatedAt", updatedAt);
    columns.add("serverFolder", serverFolder);
    columns.add("serverUID", serverUID);
}

DraftRecord DraftRecord::decode(const SQLRow& row) {
    // Starts from the default constructor, not the stamping one, so the stored time is kept.
    DraftRecord draft;
    draft.id = row.get<std::optional<std::int64_t>>("id");
    draft.accountID = row.get<std::string>("accountID");
    draft.payload = row.get<Bytes>("payload");
    draft.note = row.get<std::optional<std::string>>("note");
    draft.updatedAt = row.get<Timestamp>("updatedAt");
    // Both server fields are read as they are; nothing here checks that they are set together.
    draft.serverFolder = row.get<std::optional<std::string>>("serverFolder");
    draft.serverUID = row.get<std::optional<std::int64_t>>("serverUID");
    return draft;
}

} // namespace tolvex
