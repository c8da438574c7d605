// The IMAPSession of a real server, over the account's IMAPClient. A session exists only connected and
// signed in: `connect` returns one or throws. It stays usable until `close`, after which the
// application drops it. The session keeps only the server's personal namespace prefix and the real
// names of folders it created; its client serialises the commands, and the account's syncer runs one
// operation at a time.
#pragma once

#include "net/imap/imap_client.h"
#include "net/mail_credential.h"
#include "net/network_ledger.h"
#include "net/tls_settings.h"
#include "sync/session/imap_session.h"
#include "sync/session/server_endpoint.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

namespace tolvex {

class LiveIMAPSession final : public IMAPSession {
public:
    // The server lacks a capability an operation needs; what() is the text shown to the user.
    class NotSupported : public std::runtime_error {
    public:
        explicit NotSupported(const std::string& description) : std::runtime_error(description) {}
        std::string description() const { return what(); }
    };

    // Writes the "Sign in and sync" ledger row, connects, secures the connection as the endpoint says
    // and signs in with LOGIN. Blocks; run it on a worker thread. Throws ConnectionError (a plain-text
    // endpoint that is not this computer is refused before anything is written or sent).
    static std::shared_ptr<LiveIMAPSession>
    connect(const ServerEndpoint& endpoint, const std::string& username, const std::string& password,
            std::shared_ptr<NetworkLedger> ledger, const std::string& accountID, const TLSSettings& tls = {});
    // As above; an OAuth credential signs in with XOAUTH2 and a token asked of its provider now, and
    // every later sign-in of the session (push connections) asks the provider again. The provider's
    // error passes unchanged, before anything is sent.
    static std::shared_ptr<LiveIMAPSession>
    connect(const ServerEndpoint& endpoint, const std::string& username, const MailCredential& credential,
            std::shared_ptr<NetworkLedger> ledger, const std::string& accountID, const TLSSettings& tls = {});

    // The settings every session asks of its client, for `endpoint`.
    static IMAPConnectionSettings connectionSettings(const ServerEndpoint& endpoint, const TLSSettings& tls);

    const std::shared_ptr<IMAPClient>& server() const { return server_; }
    const ServerEndpoint& endpoint() const { return endpoint_; }
    const std::shared_ptr<NetworkLedger>& ledger() const { return ledger_; }
    const std::string& accountID() const { return accountID_; }

    LiveIMAPSession(std::shared_ptr<IMAPClient> server, ServerEndpoint endpoint,
                    std::shared_ptr<NetworkLedger> ledger, std::string accountID);

    std::vector<RemoteFolder> listFolders() override;
    FolderStatus select(const std::string& folder) override;
    // NOOP for the folder's news, then its STATUS: opening a large folder again costs a server far more.
    FolderStatus refreshSelected(const std::string& folder) override;
    std::vector<RemoteHeader> headersInSequenceRange(int count, int total) override;
    std::vector<RemoteHeader> headersInUIDRange(UIDRange range) override;
    std::vector<RemoteHeader> headersForUIDs(const std::vector<std::uint32_t>& uids) override;
    std::vector<std::uint32_t> search(const ServerSearch& search) override;
    std::vector<RemoteFlags> flagsInUIDRange(UIDRange range) override;
    std::vector<RemoteFlags> changedFlagsInUIDRange(UIDRange range, std::uint64_t modSeq) override;
    Bytes rawMessage(std::uint32_t uid) override;
    void setFlag(MailFlag flag, bool on, const std::vector<std::uint32_t>& uids) override;
    void move(const std::vector<std::uint32_t>& uids, const std::string& targetFolder) override;
    void createFolder(const std::string& name) override;
    bool supportsUIDPlus() override;
    void expunge(const std::vector<std::uint32_t>& uids) override;
    std::optional<std::uint32_t> appendDraft(const OutgoingMessage& message,
                                             const std::string& folder) override;
    void appendSent(const OutgoingMessage& message, const std::string& folder) override;
    FolderWatch watch(const std::string& folder) override;
    // Ends every connection of the session, also one a thread is waiting on and a running watch's.
    // Never throws.
    void close() override;

    std::optional<std::set<std::uint32_t>> tabUIDs(ServerTab tab, UIDRange range) override;

private:
    const std::shared_ptr<IMAPClient> server_;
    const ServerEndpoint endpoint_;
    const std::shared_ptr<NetworkLedger> ledger_;
    const std::string accountID_;

    // How many messages a fetch of `range` may answer for in the selected folder.
    std::uint64_t messagesIn(UIDRange range) const;
    // The wire name of a folder: the real name of one created here in modified UTF-7, the server's
    // own name of a listed one, or else the name in modified UTF-7. Throws ConnectionError for a
    // name that cannot be sent.
    std::string wireName(const std::string& folder) const;
    // The server's personal namespace prefix ("" when none), asked once.
    std::string personalPrefix();
    mutable std::mutex namesMutex_;
    std::optional<std::string> personalPrefix_;
    // Folders created by this session under the personal namespace: given name to real name.
    std::map<std::string, std::string> createdNames_;
    // Folders of the last listing: shown name to the server's wire name.
    std::map<std::string, std::string> listedNames_;
    // Folders of the last listing whose wire name held a NUL, by shown name: never sent.
    std::set<std::string> unopenableNames_;
    // The message count of the last selected folder.
    int selectedCount_ = 0;
    // The server answered CHANGEDSINCE with BAD once: flag changes are read from full listings.
    std::atomic<bool> changedSinceRefused_ = false;
};

} // namespace tolvex
