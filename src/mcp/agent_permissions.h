// What the user lets agents do: use the mail tools at all (`read`), and use the tools that change mail.
#pragma once

namespace tolvex {

struct AgentPermissions {
    bool read = false;
    bool changes = false;

    bool operator==(const AgentPermissions&) const = default;
};

} // namespace tolvex
