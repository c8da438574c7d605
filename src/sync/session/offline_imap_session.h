// The IMAPSession of a process or account without a connection: every operation that needs the server
// fails with Offline, so store-only work (drafts, queued actions) goes on. Holds no state; safe from any
// thread.
#pragma once

#include "sync/session/imap_session.h"

#include <stdexcept>

namespace tolvex {

class OfflineIMAPSession final : public IMAPSession {
public:
    class Offline : public std::runtime_error {
    public:
        Offline();
    };

    std::vector<RemoteFolder> listFolders() override;
    FolderStatus select(const std::string& folder) override;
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
    // false.
    bool supportsUIDPlus() override;
    void expunge(const std::vector<std::uint32_t>& uids) override;
    std::optional<std::uint32_t> appendDraft(const OutgoingMessage& message,
                                             const std::string& folder) override;
    void appendSent(const OutgoingMessage& message, const std::string& folder) override;
    FolderWatch watch(const std::string& folder) override;
    // Does nothing.
    void close() override;
    // Absent.
    std::optional<std::set<std::uint32_t>> tabUIDs(ServerTab tab, UIDRange range) override;
};

} // namespace tolvex
