// What the agent protocol server asks of a tool set: its tools, its guidance for the model and the
// outcome of a call. The server reads `tools` and `instructions` afresh whenever it needs them.
#pragma once

#include "mcp/mcp_tool.h"
#include "mcp/mcp_tool_result.h"
#include "platform/any_json.h"
#include "platform/async/task.h"

#include <string>
#include <vector>

namespace tolvex {

class MCPToolProvider {
public:
    virtual ~MCPToolProvider() = default;

    virtual std::vector<MCPTool> tools() const = 0;
    virtual std::string instructions() const = 0;
    // Runs the tool `name` with an arguments object for the client `client`. Never throws: failures and
    // refusals come back as results with isError set. The provider outlives the task.
    virtual Task<MCPToolResult> call(std::string name, AnyJSON arguments, std::string client) const = 0;
};

} // namespace tolvex
