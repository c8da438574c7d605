// The nine mail tools that outside agents reach through the agent protocol server and that the command
// line runs as one-shot commands. A plain value: it holds the process's store and closures that tell
// whom it serves; the closures are asked anew on every call, so settings changes apply to the next call.
// Store calls are synchronous on the calling task; the tools that wait (a body download, the change
// queue) are tasks. Calls may come from any task; the closures must be safe there.
//
// With `asUser` (the command line) the protections meant for agents are off: nothing is hidden, nothing
// is logged and no untrusted-content notice is added.
#pragma once

#include "content/mail_address.h"
#include "mcp/agent_account.h"
#include "mcp/agent_permissions.h"
#include "mcp/mcp_tool_provider.h"
#include "platform/any_json.h"
#include "platform/async/task.h"
#include "store/records/stored_body.h"
#include "store/records/stored_message.h"
#include "store/records/timestamp.h"
#include "sync/mail_action.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

class AccountSyncer;
class MailStore;

class MailTools : public MCPToolProvider {
public:
    static constexpr std::int64_t maxLimit = 100;
    static constexpr std::int64_t maxIDs = 50;
    static constexpr std::size_t maxTextLength = 20000;

    std::shared_ptr<MailStore> store;
    std::function<std::vector<AgentAccount>()> accounts;
    std::function<AgentPermissions()> permissions;
    std::function<bool()> engineRunning;
    // Seconds to wait for a body that the syncing process is asked to download.
    double bodyWait = 15;
    bool asUser = false;

    MailTools(std::shared_ptr<MailStore> store, std::function<std::vector<AgentAccount>()> accounts,
              std::function<AgentPermissions()> permissions, std::function<bool()> engineRunning,
              double bodyWait, bool asUser);

    std::vector<MCPTool> tools() const override;
    std::string instructions() const override;
    // The dispatcher: permissions, routing by name, thrown errors turned into results. Never throws.
    Task<MCPToolResult> call(std::string name, AnyJSON arguments, std::string client) const override;

    // --- Shared by the tools (mail_tools.cpp) ---

    // The accounts the "account" argument selects (all when it is absent, not a string or empty); none
    // when it names no account.
    std::optional<std::vector<AgentAccount>> resolveAccounts(const AnyJSON& arguments) const;
    // A whole JSON number below 9e15 in magnitude; none for anything else.
    static std::optional<std::int64_t> integerValue(const std::optional<AnyJSON>& value);
    // The messages agents may see, in input order: no sign-in mail, nothing in Trash, Junk only with
    // `keepJunk`. Everything with `asUser`. Never throws.
    static std::vector<StoredMessage> visibleMessages(const std::vector<StoredMessage>& messages,
                                                      bool keepJunk, MailStore& store, bool asUser);
    static AnyJSON messageJSON(const StoredMessage& message);
    // Pretty-printed, keys sorted, "/" unescaped, strings repaired to UTF-8; empty when it cannot be written.
    static std::string jsonText(const AnyJSON& value);
    static const AnyJSON& idsProperty();

    // --- Reading tools (mail_tools_reading.cpp); throw the store's errors ---

    MCPToolResult listAccounts(const std::string& client) const;
    MCPToolResult listMail(const AnyJSON& arguments, const std::string& client) const;
    // The store's search runs on a worker thread.
    Task<MCPToolResult> searchMail(AnyJSON arguments, std::string client) const;
    // Also throws what waitForBody throws.
    Task<MCPToolResult> readMessage(AnyJSON arguments, std::string client) const;
    static std::string bodyText(const StoredBody& body, bool stripQuotes);
    std::string messageText(const StoredMessage& message, const std::optional<StoredBody>& body,
                            bool stripQuotes) const;

    // --- Body requests (mail_tools_body_wait.cpp) ---

    // The stored body, or one the syncing process downloads within `bodyWait` seconds, or none. Throws
    // the store's errors and CancellationError when the calling task is cancelled.
    Task<std::optional<StoredBody>> waitForBody(StoredMessage message) const;

    // --- Changing tools (mail_tools_changes.cpp) ---

    // Queues `action` for the messages of "ids", one change per account and folder. Throws the store's
    // error when reading the messages fails.
    Task<MCPToolResult> changeMessages(MailAction action, AnyJSON arguments, std::string client,
                                       std::string verb, std::string tool) const;
    // The messages keyed by account id, U+001F and folder name, each list in input order.
    static std::map<std::string, std::vector<StoredMessage>>
    groupByFolder(const std::vector<StoredMessage>& messages);

    // --- Draft tool (mail_tools_draft.cpp) ---

    // Saves a new local draft, or a reply to a stored message. Throws the store's error, the reading
    // error of the answered message's source and what waitForBody throws.
    Task<MCPToolResult> createDraft(AnyJSON arguments, std::string client) const;
    // The addresses in the string elements of an array argument; none for anything else.
    static std::vector<MailAddress> addressList(const std::optional<AnyJSON>& value);

private:
    // A syncer of the account over no connection, for queueing changes and saving drafts only.
    std::shared_ptr<AccountSyncer> offlineSyncer(const std::string& accountID) const;
    // "YYYY-MM-DDTHH:MM:SSZ" in UTC.
    static std::string isoDate(Timestamp date);
    // "Name <address>", or the bare address when there is no name.
    static std::string senderText(const StoredMessage& message);
    // The first `count` user-perceived characters of `text`.
    static std::string leadingCharacters(std::string_view text, std::size_t count);
    // The notice put ahead of mail text shown to agents, with `lineFeeds` line feeds; empty with `asUser`.
    std::string notice(int lineFeeds) const;
    void logAction(const std::string& client, const std::string& tool, const std::string& summary,
                   const std::optional<std::string>& accountID, bool changed) const;
};

} // namespace tolvex
