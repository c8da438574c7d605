// One tool as a tool provider offers it to agents: its identifier, texts, argument schema and whether it
// only reads mail. A plain value.
#pragma once

#include "platform/any_json.h"

#include <string>

namespace tolvex {

struct MCPTool {
    std::string name;
    std::string title;
    std::string description;
    AnyJSON inputSchema;
    bool readOnly = false;

    MCPTool(std::string name, std::string title, std::string description, AnyJSON inputSchema, bool readOnly)
        : name(std::move(name)), title(std::move(title)), description(std::move(description)),
          inputSchema(std::move(inputSchema)), readOnly(readOnly) {}

    bool operator==(const MCPTool&) const = default;

    // The tool as "tools/list" lists it, with its behaviour hints.
    AnyJSON json() const;
};

} // namespace tolvex
