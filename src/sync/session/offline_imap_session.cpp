/*
 * Stands in for a server session by throwing Offline from each operation that would need the
 * server, whatever its arguments. Three calls return normally instead: the capability question,
 * the tab lookup and the close. The inherited refreshSelected ends in select, so it throws as
 * well. isConnectionFailure recognises Offline by its type, which makes these errors count as a
 * lost connection.
 */
#include "sync/session/offline_imap_session.h"

namespace tolvex {

OfflineIMAPSession::Offline::Offline()
    : std::runtime_error("This process has no connection to the mail server.") {}

std::vector<RemoteFolder> OfflineIMAPSession::listFolders() {
    throw Offline();
}

FolderStatus OfflineIMAPSession::select(const std::string&) {
    throw Offline();
}

std::vector<RemoteHeader> OfflineIMAPSession::headersInSequenceRange(int, int) {
    throw Offline();
}

std::vector<RemoteHeader> OfflineIMAPSession::headersInUIDRange(UIDRange) {
    throw Offline();
}

std::vector<RemoteHeader> OfflineIMAPSession::headersForUIDs(const std::vector<std::uint32_t>&) {
    throw Offline();
}

std::vector<std::uint32_t> OfflineIMAPSession::search(const ServerSearch&) {
    throw Offline();
}

std::vector<RemoteFlags> OfflineIMAPSession::flagsInUIDRange(UIDRange) {
    throw Offline();
}

std::vector<RemoteFlags> OfflineIMAPSession::changedFlagsInUIDRange(UIDRange, std::uint64_t) {
    throw Offline();
}

Bytes OfflineIMAPSession::rawMessage(std::uint32_t) {
    throw Offline();
}

void OfflineIMAPSession::setFlag(MailFlag, bool, const std::vector<std::uint32_t>&) {
    throw Offline();
}

void OfflineIMAPSession::move(const std::vector<std::uint32_t>&, const std::string&) {
    throw Offline();
}

void OfflineIMAPSession::createFolder(const std::string&) {
    throw Offline();
}

// Must not throw, because the interface promises an answer without a server request.
bool OfflineIMAPSession::supportsUIDPlus() {
    return false;
}

void OfflineIMAPSession::expunge(const std::vector<std::uint32_t>&) {
    throw Offline();
}

std::optional<std::uint32_t> OfflineIMAPSession::appendDraft(const OutgoingMessage&, const std::string&) {
    throw Offline();
}

void OfflineIMAPSession::appendSent(const OutgoingMessage&, const std::string&) {
    throw Offline();
}

// Throws before a FolderWatch exists, so the caller has no stream to wait on and nothing to stop.
FolderWatch OfflineIMAPSession::watch(const std::string&) {
    throw Offline();
}

void OfflineIMAPSession::close() {}

// Absent means the server has no category extension; an empty set would instead claim that no
// message of the range is filed under the tab.
std::optional<std::set<std::uint32_t>> OfflineIMAPSession::tabUIDs(ServerTab, UIDRange) {
    return std::nullopt;
}

} // namespace tolvex
