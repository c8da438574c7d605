// Flag stores, moves, permanent deletes and appends.
#include "net/imap/etpan_handle.h"
#include "net/imap/live_imap_session.h"
#include "net/smtp/live_smtp_transport.h"

#include <chrono>

namespace tolvex {
namespace {

const char* const moveText = "This server cannot move messages safely (it has neither MOVE nor UIDPLUS).";
const char* const expungeText = "This server cannot delete specific messages safely (no UIDPLUS).";

// Takes constructors instead of finished flags, so each flag is made just before it is added. When
// one fails, the handle frees those already in the list and no later ones exist yet.
EtpanFlagList flagList(std::initializer_list<mailimap_flag* (*)()> makers) {
    EtpanFlagList list(etpanNew(mailimap_flag_list_new_empty()));
    for (const auto make : makers) {
        mailimap_flag* flag = etpanNew(make());
        if (mailimap_flag_list_add(list.get(), flag) != MAILIMAP_NO_ERROR) {
            mailimap_flag_free(flag);
            throw std::bad_alloc();
        }
    }
    return list;
}

// Adds or removes one flag on every message of the set. The silent forms ask the server not to
// send the new flags back. It needs the raw session, so call it from inside `connection.run`; the
// set stays the caller's.
void storeFlag(IMAPConnection& connection, mailimap* session, mailimap_set* set, mailimap_flag* (*make)(),
               bool on) {
    EtpanFlagList flags = flagList({make});
    EtpanStoreFlags store(on ? mailimap_store_att_flags_new_add_flags_silent(flags.get())
                             : mailimap_store_att_flags_new_remove_flags_silent(flags.get()));
    if (!store)
        throw std::bad_alloc();
    // From here the store attribute owns the flag list. Releasing it before the null check would
    // leak the list, and not releasing it would free it twice.
    flags.release();
    const int answered = mailimap_uid_store(session, set, store.get());
    if (answered != MAILIMAP_NO_ERROR)
        throw connection.failure(answered, "Changing flags");
}

// The order matters: an expunge removes only messages already marked deleted. UID EXPUNGE also
// limits it to this set, which takes UIDPLUS, so callers check for that first. When the expunge
// fails, the messages keep the mark.
void markDeletedAndExpunge(IMAPConnection& connection, mailimap* session, mailimap_set* set) {
    storeFlag(connection, session, set, mailimap_flag_new_deleted, true);
    const int answered = mailimap_uid_expunge(session, set);
    if (answered != MAILIMAP_NO_ERROR)
        throw connection.failure(answered, "Removing messages");
}

} // namespace

// An empty list returns before a connection is asked for. Any flag other than `seen` is stored as
// flagged, so a new MailFlag value needs its own case here.
void LiveIMAPSession::setFlag(MailFlag flag, bool on, const std::vector<std::uint32_t>& uids) {
    if (uids.empty())
        return;
    const auto connection = server_->mainConnection();
    const EtpanSet set = etpanUIDSet(uids);
    connection->run([&](mailimap* session) {
        storeFlag(*connection, session, set.get(),
                  flag == MailFlag::seen ? mailimap_flag_new_seen : mailimap_flag_new_flagged, on);
    });
}

// Uses MOVE where the server has it, and otherwise copies and expunges by UID, which needs
// UIDPLUS. With neither it throws before anything has changed on the server.
void LiveIMAPSession::move(const std::vector<std::uint32_t>& uids, const std::string& targetFolder) {
    if (uids.empty())
        return;
    const auto connection = server_->mainConnection();
    const bool hasMove = connection->hasCapability("MOVE");
    if (!hasMove && !connection->hasCapability("UIDPLUS"))
        throw NotSupported(moveText);
    const EtpanSet set = etpanUIDSet(uids);
    // Commands carry the wire name; the error texts below show the folder as the caller named it.
    const std::string target = wireName(targetFolder);
    connection->run([&](mailimap* session) {
        if (hasMove) {
            const int answered = mailimap_uid_move(session, set.get(), target.c_str());
            if (answered != MAILIMAP_NO_ERROR)
                throw connection->failure(answered, "Moving messages to " + targetFolder);
            return;
        }
        // Copy, then remove exactly the copied messages: other messages marked deleted stay.
        const int copied = mailimap_uid_copy(session, set.get(), target.c_str());
        // Has to throw before the removal below, or messages would be deleted without having
        // reached the target folder.
        if (copied != MAILIMAP_NO_ERROR)
            throw connection->failure(copied, "Copying messages to " + targetFolder);
        markDeletedAndExpunge(*connection, session, set.get());
    });
}

// A plain EXPUNGE would remove every message marked deleted in the folder, also those not in
// `uids`, so without UIDPLUS this refuses.
void LiveIMAPSession::expunge(const std::vector<std::uint32_t>& uids) {
    if (uids.empty())
        return;
    const auto connection = server_->mainConnection();
    if (!connection->hasCapability("UIDPLUS"))
        throw NotSupported(expungeText);
    const EtpanSet set = etpanUIDSet(uids);
    connection->run([&](mailimap* session) { markDeletedAndExpunge(*connection, session, set.get()); });
}

namespace {

// Builds the message before entering `run` and stores it with its flags. Returns the new UID, or
// nothing when the server did not report one.
std::optional<std::uint32_t> append(IMAPConnection& connection, const std::string& wire,
                                    const std::string& folder, const OutgoingMessage& message, bool draft) {
    // The copy kept on the server keeps its Bcc line.
    const std::vector<std::uint8_t> bytes =
        LiveSMTPTransport::makeMessage(message, std::chrono::system_clock::now(), true);
    // Both kinds are stored as read, so that the user's own message does not show up as new mail.
    EtpanFlagList flags = draft ? flagList({mailimap_flag_new_draft, mailimap_flag_new_seen})
                                : flagList({mailimap_flag_new_seen});
    const bool uidPlus = connection.hasCapability("UIDPLUS");
    return connection.run([&](mailimap* session) -> std::optional<std::uint32_t> {
        std::uint32_t validity = 0;
        std::uint32_t uid = 0;
        const char* literal = reinterpret_cast<const char*>(bytes.data());
        // Only the UIDPLUS call fills in `uid`; after a plain append it is still 0.
        const int answered =
            uidPlus ? mailimap_uidplus_append(session, wire.c_str(), flags.get(), nullptr, literal,
                                              bytes.size(), &validity, &uid)
                    : mailimap_append(session, wire.c_str(), flags.get(), nullptr, literal, bytes.size());
        if (answered != MAILIMAP_NO_ERROR)
            throw connection.failure(answered, "Storing the message in " + folder);
        // IMAP UIDs start at 1, so 0 can stand for "not reported".
        if (uid == 0)
            return std::nullopt;
        return uid;
    });
}

} // namespace

std::optional<std::uint32_t> LiveIMAPSession::appendDraft(const OutgoingMessage& message,
                                                          const std::string& folder) {
    return append(*server_->mainConnection(), wireName(folder), folder, message, true);
}

void LiveIMAPSession::appendSent(const OutgoingMessage& message, const std::string& folder) {
    // The UID is dropped here; only appendDraft passes it on.
    append(*server_->mainConnection(), wireName(folder), folder, message, false);
}

} // namespace tolvex
