/*
 * Maps a network event to its row columns and back. Writing and reading use the same eight column
 * names, so a renamed or added column has to change in both methods.
 */
#include "store/records/network_event.h"

#include "store/sql/record_columns.h"
#include "store/sql/sql_row.h"

namespace tolvex {

void NetworkEvent::encode(RecordColumns& columns) const {
    columns.add("id", id);
    columns.add("at", at);
    columns.add("accountID", accountID);
    columns.add("kind", kind);
    columns.add("host", host);
    columns.add("port", port);
    columns.add("encrypted", encrypted);
    columns.add("detail", detail);
}

NetworkEvent NetworkEvent::decode(const SQLRow& row) {
    // Starts from the empty event and fills in each field. Account and port are read as optionals,
    // so a missing port stays distinct from port 0.
    NetworkEvent event;
    event.id = row.get<std::optional<std::int64_t>>("id");
    event.at = row.get<Timestamp>("at");
    event.accountID = row.get<std::optional<std::string>>("accountID");
    event.kind = row.get<std::string>("kind");
    event.host = row.get<std::string>("host");
    event.port = row.get<std::optional<std::int64_t>>("port");
    event.encrypted = row.get<bool>("encrypted");
    event.detail = row.get<std::string>("detail");
    return event;
}

} // namespace tolvex
