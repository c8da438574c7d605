/*
 * Turns one line of text into at most one JSON-RPC answer line. handle() trims and decodes the
 * line, drops notifications and client responses, works out from the request's "_meta" or its
 * method which protocol shapes the answer, and then dispatches on the method name. Answers are
 * built as result or error envelopes and pass through answerLine(), which swaps in an internal
 * error when the first envelope cannot be written. "initialize" stores the client's name in
 * legacyClient_, and later tool calls that name no client of their own hand that name to the
 * provider.
 */
#include "mcp/mcp_server.h"

#include "mcp/json_repair.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace tolvex {

namespace {

// Must stay equal to the first entry of legacyVersions(), which is the version promised to clients
// that ask for one not in that list.
constexpr std::string_view fallbackLegacyVersion = "2025-11-25";
constexpr const char* versionKey = "io.modelcontextprotocol/protocolVersion";
constexpr const char* clientInfoKey = "io.modelcontextprotocol/clientInfo";
constexpr const char* serverInfoKey = "io.modelcontextprotocol/serverInfo";

bool isLineSpace(char character) {
    return character == ' ' || character == '\t' || character == '\n' || character == '\r' ||
           character == '\v' || character == '\f';
}

// The result is a view into the caller's text and must not outlive it. A line of nothing but white
// space gives an empty view.
std::string_view trimmed(std::string_view line) {
    while (!line.empty() && isLineSpace(line.front())) {
        line.remove_prefix(1);
    }
    while (!line.empty() && isLineSpace(line.back())) {
        line.remove_suffix(1);
    }
    return line;
}

AnyJSON errorEnvelope(const AnyJSON& id, int code, std::string message,
                      std::optional<AnyJSON> data = std::nullopt) {
    AnyJSON::Object error{{"code", AnyJSON(code)}, {"message", AnyJSON(std::move(message))}};
    if (data) {
        error.emplace("data", std::move(*data));
    }
    return AnyJSON::object({{"jsonrpc", "2.0"}, {"id", id}, {"error", AnyJSON(std::move(error))}});
}

AnyJSON resultEnvelope(const AnyJSON& id, const AnyJSON& result) {
    return AnyJSON::object({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}

// An answer that cannot be written still ends the client's wait, with its request's id.
std::optional<std::string> answerLine(const AnyJSON& id, const AnyJSON& envelope) {
    if (auto line = MCPServer::jsonLine(envelope)) {
        return line;
    }
    // The replacement holds only the id and fixed text, so it fails only when the id itself cannot
    // be written; then the request gets no line at all.
    return MCPServer::jsonLine(errorEnvelope(id, -32603, "Internal error"));
}

// Gives none for an absent member and for one that is not a string alike, so a request whose
// "method" is a number is treated as having no method.
std::optional<std::string> stringMember(const std::optional<AnyJSON>& value) {
    if (value) {
        if (const std::string* text = value->stringValue()) {
            return *text;
        }
    }
    return std::nullopt;
}

// Lets lookups chain through levels that may be absent: a missing outer value gives none instead
// of being dereferenced.
std::optional<AnyJSON> member(const std::optional<AnyJSON>& value, std::string_view key) {
    return value ? (*value)[key] : std::nullopt;
}

} // namespace

const std::vector<std::string>& MCPServer::legacyVersions() {
    static const std::vector<std::string> versions{"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
    return versions;
}

MCPServer::MCPServer(std::shared_ptr<const MCPToolProvider> provider, std::string name, std::string version)
    : provider_(std::move(provider)), name_(std::move(name)), version_(std::move(version)) {}

AnyJSON MCPServer::serverInfo() const {
    return AnyJSON::object({{"name", name_}, {"title", "Tolvex Mail"}, {"version", version_}});
}

std::optional<std::string> MCPServer::jsonLine(const AnyJSON& value) {
    try {
        return value.encode();
    } catch (const AnyJSONEncodingError&) {
    }
    // Repair runs only after the plain encoding has failed, so a value that encodes at once is
    // written unchanged.
    try {
        return JSONRepair::repaired(value).encode();
    } catch (const AnyJSONEncodingError&) {
        return std::nullopt;
    }
}

std::optional<std::string> MCPServer::resultLine(const AnyJSON& id, const AnyJSON& result) {
    return jsonLine(resultEnvelope(id, result));
}

AnyJSON MCPServer::initializeResult(const AnyJSON& params) {
    // Each "initialize" overwrites the name, with "unknown" if the client gives none, so a second
    // handshake never leaves the first client's name in place.
    legacyClient_ = stringMember(member(params["clientInfo"], "name")).value_or("unknown");
    const std::string requested = stringMember(params["protocolVersion"]).value_or("");
    const auto& known = legacyVersions();
    // A known version is echoed and any other is replaced: "2025-03-26" comes back as it is, while
    // "2023-01-01" or an absent version is answered with "2025-11-25".
    const bool kept = std::find(known.begin(), known.end(), requested) != known.end();
    return AnyJSON::object({
        {"protocolVersion", kept ? requested : std::string(fallbackLegacyVersion)},
        {"capabilities", AnyJSON::object({{"tools", AnyJSON::Object{}}})},
        {"serverInfo", serverInfo()},
        {"instructions", provider_->instructions()},
    });
}

// Advertises the current protocol version alone; the handshake versions are not listed here,
// although "initialize" accepts them.
AnyJSON MCPServer::discoverResult() const {
    return AnyJSON::object({
        {"resultType", "complete"},
        {"supportedVersions", AnyJSON::array({std::string(protocolVersion)})},
        {"capabilities", AnyJSON::object({{"tools", AnyJSON::Object{}}})},
        {"instructions", provider_->instructions()},
        {"ttlMs", 0},
        {"cacheScope", "private"},
        {"_meta", AnyJSON::object({{serverInfoKey, serverInfo()}})},
    });
}

AnyJSON MCPServer::toolsListResult(bool current) const {
    AnyJSON::Array tools;
    for (const MCPTool& tool : provider_->tools()) {
        tools.push_back(tool.json());
    }
    AnyJSON::Object result{{"tools", AnyJSON(std::move(tools))}};
    // Only requests of the current protocol get these extra members; handshake clients receive the
    // tools array alone.
    if (current) {
        result.emplace("resultType", "complete");
        result.emplace("ttlMs", 0);
        result.emplace("cacheScope", "private");
        result.emplace("_meta", AnyJSON::object({{serverInfoKey, serverInfo()}}));
    }
    return result;
}

Task<std::optional<std::string>> MCPServer::handle(std::string line) {
    // The view points into the by-value parameter, which lives in the coroutine frame, so it does
    // not depend on the caller's string.
    const std::string_view text = trimmed(line);
    if (text.empty()) {
        co_return std::nullopt;
    }
    AnyJSON message;
    try {
        message = AnyJSON::decode(text);
    } catch (const std::exception&) {
        message = AnyJSON();
    }
    // Valid JSON of another kind, such as an array or a bare number, gets the same parse error as
    // broken text. The id is null because there is no request object to read it from.
    if (message.kind() != AnyJSON::Kind::object) {
        co_return answerLine(nullptr, errorEnvelope(nullptr, -32700, "Parse error"));
    }

    const std::optional<std::string> method = stringMember(message["method"]);
    const std::optional<AnyJSON> idMember = message["id"];
    if (!method) {
        // Without a method, a message with "result" or "error" is the client's response to
        // something, and one without an id has nobody waiting; both stay unanswered. A message
        // like {"id": 7} alone is answered as invalid, with id 7.
        if (!idMember || message["result"] || message["error"]) {
            co_return std::nullopt;
        }
        co_return answerLine(*idMember, errorEnvelope(*idMember, -32600, "Invalid request"));
    }
    // A null id counts as no id. Notifications end here, before dispatch, so an "initialize"
    // without an id does not change legacyClient_ and a "tools/call" without one runs no tool.
    if (!idMember || idMember->isNull()) {
        co_return std::nullopt;
    }
    const AnyJSON id = *idMember;
    // Absent params become an empty object, so the lookups below need no separate case for them.
    const AnyJSON params = message["params"].value_or(AnyJSON(AnyJSON::Object{}));
    const std::optional<AnyJSON> meta = params["_meta"];

    // Decides whether answers carry the members of the current protocol: true for
    // "server/discover" and for any request that names the supported version in "_meta".
    bool current = *method == "server/discover";
    if (const auto requested = stringMember(member(meta, versionKey))) {
        // The match is exact and comes before dispatch, so naming a handshake version in "_meta"
        // is refused for every method, "initialize" included. The error data lists what is
        // supported so that the client can choose again.
        if (*requested != protocolVersion) {
            AnyJSON data = AnyJSON::object(
                {{"supported", AnyJSON::array({std::string(protocolVersion)})}, {"requested", *requested}});
            co_return answerLine(id,
                                 errorEnvelope(id, -32022, "Unsupported protocol version", std::move(data)));
        }
        current = true;
    }
    // Copied before the tool call suspends, so an "initialize" handled in the meantime does not
    // change the client this call is attributed to.
    const std::string client =
        stringMember(member(member(meta, clientInfoKey), "name")).value_or(legacyClient_);

    if (*method == "initialize") {
        co_return answerLine(id, resultEnvelope(id, initializeResult(params)));
    }
    if (*method == "server/discover") {
        co_return answerLine(id, resultEnvelope(id, discoverResult()));
    }
    if (*method == "ping") {
        co_return answerLine(id, resultEnvelope(id, AnyJSON(AnyJSON::Object{})));
    }
    if (*method == "tools/list") {
        co_return answerLine(id, resultEnvelope(id, toolsListResult(current)));
    }
    if (*method != "tools/call") {
        co_return answerLine(id, errorEnvelope(id, -32601, "Method not found: " + *method));
    }

    const std::optional<std::string> toolName = stringMember(params["name"]);
    const std::vector<MCPTool> tools = provider_->tools();
    // True only when toolName holds a value, which is what permits the dereference further down.
    // The check also means that the provider is called only with a name from its own list.
    const bool known = toolName && std::any_of(tools.begin(), tools.end(),
                                               [&](const MCPTool& tool) { return tool.name == *toolName; });
    if (!known) {
        co_return answerLine(id, errorEnvelope(id, -32602, "Unknown tool: " + toolName.value_or("")));
    }
    // Absent arguments count as an empty object, while an array or a string is refused before the
    // tool runs.
    AnyJSON arguments = params["arguments"].value_or(AnyJSON(AnyJSON::Object{}));
    if (arguments.kind() != AnyJSON::Kind::object) {
        co_return answerLine(id, errorEnvelope(id, -32602, "arguments must be an object"));
    }
    std::string name = *toolName;
    // Other lines may be handled while this one waits. What the answer needs afterwards, id and
    // current, is local to this coroutine, so it still fits its own request.
    const MCPToolResult outcome = co_await provider_->call(std::move(name), std::move(arguments), client);

    const AnyJSON content = AnyJSON::array({AnyJSON::object({{"type", "text"}, {"text", outcome.text}})});
    // A tool that fails still produces a JSON-RPC result, with isError set; error envelopes are
    // for requests that never reached a tool.
    AnyJSON::Object result{{"content", content}, {"isError", AnyJSON(outcome.isError)}};
    if (current) {
        result.emplace("resultType", "complete");
        result.emplace("_meta", AnyJSON::object({{serverInfoKey, serverInfo()}}));
    }
    co_return answerLine(id, resultEnvelope(id, AnyJSON(std::move(result))));
}

} // namespace tolvex
