/*
 * Builds a tool's JSON entry, where a tool that only reads is also declared idempotent, and no
 * tool is declared destructive or open-world.
 */
#include "mcp/mcp_tool.h"

namespace tolvex {

AnyJSON MCPTool::json() const {
    const AnyJSON annotations = AnyJSON::object({
        {"title", title},
        {"readOnlyHint", readOnly},
        {"destructiveHint", false},
        {"idempotentHint", readOnly},
        {"openWorldHint", false},
    });
    return AnyJSON::object({
        {"name", name},
        {"title", title},
        {"description", description},
        {"inputSchema", inputSchema},
        {"annotations", annotations},
    });
}

} // namespace tolvex
