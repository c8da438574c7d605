/*
 * Gives these LiveIMAPSession methods bodies that end in a NotSupported exception. They all go
 * through one helper, which builds the sentence around the operation's name, so callers get the
 * same type and wording from each. No argument is read and no state is touched, so the calls can
 * come in any order.
 */
#include "net/live_imap_session.h"

// The folder and message operations are not built yet; each reports so instead of touching the server.

namespace tolvex {
namespace {

// `[[noreturn]]` lets the methods below end without a return value; if this could return, they
// would run off their end, which is undefined. `operation` has to fit after "cannot": "search"
// gives "This version cannot search on the server yet."
[[noreturn]] void notBuiltYet(const char* operation) {
    throw LiveIMAPSession::NotSupported(std::string("This version cannot ") + operation +
                                        " on the server yet.");
}

} // namespace

std::vector<RemoteFolder> LiveIMAPSession::listFolders() {
    notBuiltYet("list folders");
}

FolderStatus LiveIMAPSession::select(const std::string&) {
    notBuiltYet("open folders");
}

std::vector<RemoteHeader> LiveIMAPSession::headersInSequenceRange(int, int) {
    notBuiltYet("fetch messages");
}

std::vector<RemoteHeader> LiveIMAPSession::headersInUIDRange(UIDRange) {
    notBuiltYet("fetch messages");
}

std::vector<RemoteHeader> LiveIMAPSession::headersForUIDs(const std::vector<std::uint32_t>&) {
    notBuiltYet("fetch messages");
}

// Throws instead of returning an empty list, which would look like a search without matches.
std::vector<std::uint32_t> LiveIMAPSession::search(const ServerSearch&) {
    notBuiltYet("search");
}

std::vector<RemoteFlags> LiveIMAPSession::flagsInUIDRange(UIDRange) {
    notBuiltYet("read flags");
}

std::vector<RemoteFlags> LiveIMAPSession::changedFlagsInUIDRange(UIDRange, std::uint64_t) {
    notBuiltYet("read flags");
}

Bytes LiveIMAPSession::rawMessage(std::uint32_t) {
    notBuiltYet("fetch messages");
}

void LiveIMAPSession::setFlag(MailFlag, bool, const std::vector<std::uint32_t>&) {
    notBuiltYet("change flags");
}

void LiveIMAPSession::move(const std::vector<std::uint32_t>&, const std::string&) {
    notBuiltYet("move messages");
}

void LiveIMAPSession::createFolder(const std::string&) {
    notBuiltYet("create folders");
}

void LiveIMAPSession::expunge(const std::vector<std::uint32_t>&) {
    notBuiltYet("delete messages");
}

std::optional<std::uint32_t> LiveIMAPSession::appendDraft(const OutgoingMessage&, const std::string&) {
    notBuiltYet("store drafts");
}

void LiveIMAPSession::appendSent(const OutgoingMessage&, const std::string&) {
    notBuiltYet("store sent mail");
}

FolderWatch LiveIMAPSession::watch(const std::string&) {
    notBuiltYet("watch folders");
}

// An empty optional would look like an answer too, so this throws as well.
std::optional<std::set<std::uint32_t>> LiveIMAPSession::tabUIDs(ServerTab, UIDRange) {
    notBuiltYet("read category tabs");
}

} // namespace tolvex
