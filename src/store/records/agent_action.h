// One row of table `agent_action`: a tool call the agent server served to an outside agent. A plain
// value; two actions are equal field by field, so a reload that brings the same log can be skipped.
#pragma once

#include "store/records/timestamp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace tolvex {

class RecordColumns;
class SQLRow;

struct AgentAction {
    // Assigned on insert, never reused; also the order in which actions were written.
    std::optional<std::int64_t> id;
    Timestamp at{};
    // The client that made the call.
    std::string client;
    // The tool called, such as "list_accounts".
    std::string tool;
    // One line saying what was done, such as "Listed accounts and folders".
    std::string summary;
    std::optional<std::string> accountID;
    // Whether the call changed mail or queued a change.
    bool changed = false;

    AgentAction() = default;
    AgentAction(Timestamp at, std::string client, std::string tool, std::string summary,
                std::optional<std::string> accountID, bool changed)
        : at(at), client(std::move(client)), tool(std::move(tool)), summary(std::move(summary)),
          accountID(std::move(accountID)), changed(changed) {}

    bool operator==(const AgentAction&) const = default;

    void encode(RecordColumns& columns) const;
    static AgentAction decode(const SQLRow& row);
};

} // namespace tolvex
