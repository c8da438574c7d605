// The writer of the network ledger: every outbound connection is written as one NetworkEvent row,
// synchronously, right before it is attempted. The ledger records intent, not outcome. Shared by
// reference by every network client; without a store it writes nothing. Holds no mutable state, so
// `record` may be called from any thread; the store serialises the writes.
#pragma once

#include "sync/session/server_endpoint.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex {

class MailStore;

class NetworkLedger {
public:
    enum class Kind { imap, imapPush, smtp, unsubscribe, oauth, remoteContent, browser, ai, update, logo };

    static constexpr std::array<Kind, 10> allKinds = {
        Kind::imap,          Kind::imapPush, Kind::smtp, Kind::unsubscribe, Kind::oauth,
        Kind::remoteContent, Kind::browser,  Kind::ai,   Kind::update,      Kind::logo};

    explicit NetworkLedger(std::shared_ptr<MailStore> store);

    const std::shared_ptr<MailStore>& store() const { return store_; }

    // Writes one row: now, the host in lower case, the detail unchanged. Never throws: a failing store
    // loses the row and the caller goes on.
    void record(Kind kind, std::string_view host, std::optional<int> port, bool encrypted,
                const std::optional<std::string>& accountID, const std::string& detail) const noexcept;
    // For a mail server: its port, and encrypted unless the security is plainText.
    void record(Kind kind, const ServerEndpoint& endpoint, const std::optional<std::string>& accountID,
                const std::string& detail) const noexcept;

private:
    std::shared_ptr<MailStore> store_;
};

std::string_view toRaw(NetworkLedger::Kind kind);

template <typename Enum> std::optional<Enum> fromRaw(std::string_view raw);
// Exactly one of the ten texts (case-sensitive), or nothing.
template <> std::optional<NetworkLedger::Kind> fromRaw<NetworkLedger::Kind>(std::string_view raw);

} // namespace tolvex
