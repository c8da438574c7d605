// The agent protocol server: one JSON-RPC 2.0 message per line in, at most one answer line out. It speaks
// the current protocol (no handshake, the version and the client named in every request's "_meta") and
// the older handshake protocol ("initialize") at once; the client name of the last "initialize" is the
// only state kept between lines. Mail logic comes from the tool provider alone.
//
// One object per process, used on one loop: lines may be handled side by side there (a tool call that
// waits does not hold up the lines after it), each answer carrying the id of its request.
#pragma once

#include "mcp/mcp_tool_provider.h"
#include "platform/any_json.h"
#include "platform/async/task.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

class MCPServer {
public:
    static constexpr std::string_view protocolVersion = "2026-07-28";
    // Versions of the handshake protocol that "initialize" keeps; others are answered with the first.
    static const std::vector<std::string>& legacyVersions();

    MCPServer(std::shared_ptr<const MCPToolProvider> provider, std::string name, std::string version);

    AnyJSON serverInfo() const;

    // The answer to one line (without its line terminator), or none for blank lines, notifications and
    // responses sent by the client. Never throws for bad input.
    Task<std::optional<std::string>> handle(std::string line);

    // One line of compact JSON: no raw line feed, "/" unescaped, strings repaired to UTF-8 where needed.
    // None when the value still cannot be written (a number that is not finite).
    static std::optional<std::string> jsonLine(const AnyJSON& value);
    static std::optional<std::string> resultLine(const AnyJSON& id, const AnyJSON& result);

private:
    AnyJSON initializeResult(const AnyJSON& params);
    AnyJSON discoverResult() const;
    AnyJSON toolsListResult(bool current) const;

    std::shared_ptr<const MCPToolProvider> provider_;
    std::string name_;
    std::string version_;
    std::string legacyClient_ = "unknown";
};

} // namespace tolvex
