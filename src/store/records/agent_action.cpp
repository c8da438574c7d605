/*
 * Maps an agent action to its table columns and back; both directions must use the same column
 * names.
 */
#include "store/records/agent_action.h"

#include "store/sql/record_columns.h"
#include "store/sql/sql_row.h"

namespace tolvex {

void AgentAction::encode(RecordColumns& columns) const {
    columns.add("id", id);
    columns.add("at", at);
    columns.add("client", client);
    columns.add("tool", tool);
    columns.add("summary", summary);
    columns.add("accountID", accountID);
    columns.add("changed", changed);
}

AgentAction AgentAction::decode(const SQLRow& row) {
    AgentAction action;
    // Read as optional like the field, which is empty until the row is inserted.
    action.id = row.get<std::optional<std::int64_t>>("id");
    action.at = row.get<Timestamp>("at");
    action.client = row.get<std::string>("client");
    action.tool = row.get<std::string>("tool");
    action.summary = row.get<std::string>("summary");
    // NULL comes back as no account, distinct from an empty string.
    action.accountID = row.get<std::optional<std::string>>("accountID");
    action.changed = row.get<bool>("changed");
    return action;
}

} // namespace tolvex
