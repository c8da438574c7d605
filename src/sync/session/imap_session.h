// The interface through which the sync engine reaches an IMAP server. Every operation blocks its caller
// until the server has answered (callers run it on a worker thread, never on the main thread) and may
// throw; the implementation's error passes unchanged to the syncer's caller.
//
// Operations from `headersInSequenceRange` to `move`, `expunge` and `tabUIDs` act on the folder most
// recently selected on the same session. One syncer uses a session and runs one select-and-work sequence
// at a time under its session lock; `supportsUIDPlus` (no server request) and `watch` (own connection)
// may be called beside it.
#pragma once

#include "content/outgoing_message.h"
#include "store/records/bytes.h"
#include "sync/session/folder_status.h"
#include "sync/session/folder_watch.h"
#include "sync/session/mail_flag.h"
#include "sync/session/remote_flags.h"
#include "sync/session/remote_folder.h"
#include "sync/session/remote_header.h"
#include "sync/session/server_search.h"
#include "sync/session/server_tab.h"
#include "sync/session/uid_range.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvex {

class IMAPSession {
public:
    virtual ~IMAPSession() = default;

    // Every folder the server lists, with the role filled in where one is known.
    virtual std::vector<RemoteFolder> listFolders() = 0;
    // Makes the folder the selected one.
    virtual FolderStatus select(const std::string& folder) = 0;
    // The status of the folder selected last, which is still selected, without opening it again; what
    // arrived or changed meanwhile counts as after a select. A select where there is no cheaper way.
    virtual FolderStatus refreshSelected(const std::string& folder) { return select(folder); }
    // The newest `count` messages of a folder of `total`: sequence numbers max(1, total - count + 1) to
    // total; empty when either is below 1.
    virtual std::vector<RemoteHeader> headersInSequenceRange(int count, int total) = 0;
    // UIDs without a message are simply missing.
    virtual std::vector<RemoteHeader> headersInUIDRange(UIDRange range) = 0;
    virtual std::vector<RemoteHeader> headersForUIDs(const std::vector<std::uint32_t>& uids) = 0;
    // The matching UIDs; empty, without a server request, when no criterion is set.
    virtual std::vector<std::uint32_t> search(const ServerSearch& search) = 0;
    // A UID missing from the result is a message the server no longer has.
    virtual std::vector<RemoteFlags> flagsInUIDRange(UIDRange range) = 0;
    // The messages whose flags changed after `modSeq` (CONDSTORE).
    virtual std::vector<RemoteFlags> changedFlagsInUIDRange(UIDRange range, std::uint64_t modSeq) = 0;
    // The complete raw message.
    virtual Bytes rawMessage(std::uint32_t uid) = 0;
    virtual void setFlag(MailFlag flag, bool on, const std::vector<std::uint32_t>& uids) = 0;
    virtual void move(const std::vector<std::uint32_t>& uids, const std::string& targetFolder) = 0;
    virtual void createFolder(const std::string& name) = 0;
    // Answered from what the session already knows, without a server request.
    virtual bool supportsUIDPlus() = 0;
    // Removes exactly those messages for good; others marked deleted are not touched.
    virtual void expunge(const std::vector<std::uint32_t>& uids) = 0;
    // Stores the message marked \Draft and \Seen; the new copy's UID when the server reports it.
    virtual std::optional<std::uint32_t> appendDraft(const OutgoingMessage& message,
                                                     const std::string& folder) = 0;
    // Stores the message marked \Seen.
    virtual void appendSent(const OutgoingMessage& message, const std::string& folder) = 0;
    // A push watch on its own connection; it runs until its stop action is called.
    virtual FolderWatch watch(const std::string& folder) = 0;
    // Logs out and closes the connection.
    virtual void close() = 0;
    // The UIDs of the range the server files under the tab; absent (not empty) when the server has no
    // category extension.
    virtual std::optional<std::set<std::uint32_t>> tabUIDs(ServerTab tab, UIDRange range) = 0;
};

} // namespace tolvex
