// Header, flag and raw-message fetches.
#include "net/imap/etpan_handle.h"
#include "net/imap/imap_header_decoder.h"
#include "net/imap/live_imap_session.h"

#include <map>
#include <set>
#include <tuple>
#include <type_traits>

namespace tolvex {
namespace {

// One response of a header fetch holds an envelope, a body structure and a few header fields; more
// than this is not a header a server sends in good faith.
constexpr std::size_t headerResponseLimit = 256 * 1024;
// A raw message may be large, but not unbounded.
constexpr std::size_t rawMessageLimit = 128 * 1024 * 1024;
// What all responses to one fetch may carry: a base, and so much for each message asked for.
constexpr std::uint64_t fetchBaseBytes = 1024 * 1024;
constexpr std::uint64_t headerBytesPerMessage = 64 * 1024;
constexpr std::uint64_t flagBytesPerMessage = 1024;
// A range may reach past the folder's last message; it holds at most what the folder held at its
// selection and what arrived since.
constexpr std::uint64_t arrivalsAllowed = 1000;
// Responses beside the fetched messages (news of arrivals, flag changes, expunges).
constexpr std::uint64_t otherResponses = 1000;

// Frees one item of a list of strdup'ed names (clist_foreach's callback shape).
void freeListItem(void* item, void*) {
    free(item);
}

EtpanFetchType headerFetchType() {
    EtpanFetchType type(etpanNew(mailimap_fetch_type_new_fetch_att_list_empty()));
    const auto add = [&](mailimap_fetch_att* attribute) {
        if (!attribute ||
            mailimap_fetch_type_new_fetch_att_list_add(type.get(), attribute) != MAILIMAP_NO_ERROR) {
            if (attribute)
                mailimap_fetch_att_free(attribute);
            throw std::bad_alloc();
        }
    };
    add(mailimap_fetch_att_new_uid());
    add(mailimap_fetch_att_new_envelope());
    add(mailimap_fetch_att_new_internaldate());
    add(mailimap_fetch_att_new_flags());
    add(mailimap_fetch_att_new_rfc822_size());
    add(mailimap_fetch_att_new_bodystructure());
    clist* names = etpanNew(clist_new());
    for (const char* name : IMAPHeaderDecoder::headerFields) {
        char* copy = strdup(name);
        if (!copy || clist_append(names, copy) != 0) {
            free(copy);
            clist_foreach(names, freeListItem, nullptr);
            clist_free(names);
            throw std::bad_alloc();
        }
    }
    mailimap_header_list* headerList = mailimap_header_list_new(names);
    if (!headerList) {
        clist_foreach(names, freeListItem, nullptr);
        clist_free(names);
        throw std::bad_alloc();
    }
    mailimap_section* section = mailimap_section_new_header_fields(headerList);
    if (!section) {
        mailimap_header_list_free(headerList);
        throw std::bad_alloc();
    }
    mailimap_fetch_att* peek = mailimap_fetch_att_new_body_peek_section(section);
    if (!peek) {
        mailimap_section_free(section);
        throw std::bad_alloc();
    }
    add(peek);
    return type;
}

EtpanFetchType flagFetchType() {
    EtpanFetchType type(etpanNew(mailimap_fetch_type_new_fetch_att_list_empty()));
    for (mailimap_fetch_att* attribute : {mailimap_fetch_att_new_uid(), mailimap_fetch_att_new_flags()}) {
        if (!attribute ||
            mailimap_fetch_type_new_fetch_att_list_add(type.get(), attribute) != MAILIMAP_NO_ERROR) {
            if (attribute)
                mailimap_fetch_att_free(attribute);
            throw std::bad_alloc();
        }
    }
    return type;
}

ConnectionError claimedTwice(const std::string& host, std::uint32_t uid) {
    return ConnectionError(ConnectionError::Kind::server,
                           host + " answered for two different messages as UID " + std::to_string(uid) +
                               "; nothing of the answer was used.");
}

// A header fetch's own answer for a message, not an unsolicited flag update beside it.
bool carriesContent(const RemoteHeader& header) {
    return header.size.has_value();
}

// What one message's answer says of it beyond its flags, which may change between two answers.
auto contentOf(const RemoteHeader& header) {
    return std::tie(header.messageID, header.inReplyTo, header.subject, header.fromName, header.fromAddress,
                    header.date, header.size, header.references, header.hasAttachment);
}

// The values of the fetched messages that were asked for (`wanted` by sequence number and UID),
// each UID once: a server's answers for other messages, or for UID 0, are dropped. An answer that
// claims one UID for two messages (two sequence numbers, or two different contents) is refused whole:
// taking either claim could pair one message's headers with another's body.
template <typename Value, typename Make, typename Wanted>
std::vector<Value> decodeAll(const EtpanFetchList& fetched, Make make, Wanted wanted,
                             const std::string& host) {
    std::vector<Value> values;
    // UID to the message number and the index of its value.
    std::map<std::uint32_t, std::pair<std::uint32_t, std::size_t>> seen;
    if (!fetched)
        return values;
    for (clistiter* at = clist_begin(fetched.get()); at; at = clist_next(at)) {
        const auto* message = static_cast<const mailimap_msg_att*>(clist_content(at));
        if (!message)
            continue;
        auto value = make(*message);
        if (!value || value->uid == 0 || !wanted(message->att_number, value->uid))
            continue;
        const auto [known, added] = seen.try_emplace(value->uid, message->att_number, values.size());
        if (added) {
            values.push_back(std::move(*value));
            continue;
        }
        if (known->second.first != message->att_number)
            throw claimedTwice(host, value->uid);
        if constexpr (std::is_same_v<Value, RemoteHeader>) {
            Value& first = values[known->second.second];
            if (carriesContent(first) && carriesContent(*value) && contentOf(first) != contentOf(*value))
                throw claimedTwice(host, value->uid);
            if (!carriesContent(first) && carriesContent(*value))
                first = std::move(*value);
        }
    }
    return values;
}

// Messages the server answered for only without a UID: such a listing cannot be matched to the
// folder (every message of it would read as deleted). A message may also get an unsolicited flag
// update without one beside its answer.
std::set<std::uint32_t> numbersWithoutUID(const EtpanFetchList& fetched) {
    std::set<std::uint32_t> withUID;
    std::set<std::uint32_t> without;
    if (!fetched)
        return without;
    for (clistiter* at = clist_begin(fetched.get()); at; at = clist_next(at)) {
        if (const auto* message = static_cast<const mailimap_msg_att*>(clist_content(at))) {
            if (IMAPHeaderDecoder::makeRemoteFlags(*message))
                withUID.insert(message->att_number);
            else
                without.insert(message->att_number);
        }
    }
    std::erase_if(without, [&](std::uint32_t number) { return withUID.contains(number); });
    return without;
}

// The limits of a fetch for `messages` messages of up to `perMessage` bytes each.
IMAPConnection::Limits fetchLimits(std::size_t literalLimit, std::uint64_t perMessage,
                                   std::uint64_t messages) {
    return {literalLimit, fetchBaseBytes + messages * perMessage, messages + otherResponses};
}

bool inRange(std::uint32_t uid, UIDRange range) {
    return uid >= range.lower && uid <= range.upper;
}

// Runs one fetch with caps for what the server sends back: literal bytes per response, and all bytes
// of the answer. Any tagged status but OK fails it, also after some data.
// With `refusedAsBad`, a BAD answer sets it and ends the fetch with nothing instead.
template <typename Fetch>
EtpanFetchList runFetch(IMAPConnection& connection, IMAPConnection::Limits limits, std::string_view action,
                        Fetch fetch, bool* refusedAsBad = nullptr) {
    return connection.run([&](mailimap* session) {
        clist* raw = nullptr;
        const IMAPConnection::CommandLimits limited(connection, limits);
        const int answered = fetch(session, &raw);
        EtpanFetchList fetched(raw);
        if (refusedAsBad && answered != MAILIMAP_ERROR_STREAM && connection.lastTaggedBAD()) {
            *refusedAsBad = true;
            return EtpanFetchList(nullptr);
        }
        if (answered != MAILIMAP_NO_ERROR)
            throw connection.failure(answered, action);
        if (!connection.lastTaggedOK())
            throw connection.failure(MAILIMAP_ERROR_FETCH, action);
        return fetched;
    });
}

// The flags listed for `range`, refused when the listing cannot be matched to the folder: messages
// listed without UIDs, or fewer messages than `folderCount` (the count the selection announced) in a
// listing of the whole folder.
std::vector<RemoteFlags> matchedListing(const EtpanFetchList& fetched, UIDRange range,
                                        const std::string& host, std::optional<int> folderCount) {
    std::vector<RemoteFlags> listing = decodeAll<RemoteFlags>(
        fetched, IMAPHeaderDecoder::makeRemoteFlags,
        [&](std::uint32_t, std::uint32_t uid) { return inRange(uid, range); }, host);
    const auto unmatched = [&](const std::string& why) {
        return ConnectionError(ConnectionError::Kind::server,
                               host + " " + why + "; the listing was not used and nothing was deleted.");
    };
    if (!numbersWithoutUID(fetched).empty())
        throw unmatched("listed messages without their UIDs");
    if (folderCount && listing.size() < static_cast<std::size_t>(std::max(*folderCount, 0)))
        throw unmatched("listed " + std::to_string(listing.size()) + " messages of the " +
                        std::to_string(*folderCount) + " the folder holds");
    return listing;
}

} // namespace

std::uint64_t LiveIMAPSession::messagesIn(UIDRange range) const {
    const std::uint64_t span = std::uint64_t(range.upper) - range.lower + 1;
    std::lock_guard lock(namesMutex_);
    return std::min<std::uint64_t>(span, std::uint64_t(std::max(selectedCount_, 0)) + arrivalsAllowed);
}

std::vector<RemoteHeader> LiveIMAPSession::headersInSequenceRange(int count, int total) {
    if (count < 1 || total < 1)
        return {};
    const std::int64_t lower = std::max<std::int64_t>(1, std::int64_t(total) - count + 1);
    const auto connection = server_->mainConnection();
    const EtpanSet set = etpanInterval(static_cast<std::uint32_t>(lower), static_cast<std::uint32_t>(total));
    const EtpanFetchType type = headerFetchType();
    const std::uint64_t asked = static_cast<std::uint64_t>(total - lower + 1);
    const EtpanFetchList fetched = runFetch(
        *connection, fetchLimits(headerResponseLimit, headerBytesPerMessage, asked), "Fetching messages",
        [&](mailimap* session, clist** out) { return mailimap_fetch(session, set.get(), type.get(), out); });
    return decodeAll<RemoteHeader>(
        fetched, IMAPHeaderDecoder::makeRemoteHeader,
        [&](std::uint32_t number, std::uint32_t) {
            return number >= lower && number <= static_cast<std::uint32_t>(total);
        },
        endpoint_.host);
}

std::vector<RemoteHeader> LiveIMAPSession::headersInUIDRange(UIDRange range) {
    const auto connection = server_->mainConnection();
    const EtpanSet set = etpanInterval(range.lower, range.upper);
    const EtpanFetchType type = headerFetchType();
    const EtpanFetchList fetched =
        runFetch(*connection, fetchLimits(headerResponseLimit, headerBytesPerMessage, messagesIn(range)),
                 "Fetching messages", [&](mailimap* session, clist** out) {
                     return mailimap_uid_fetch(session, set.get(), type.get(), out);
                 });
    return decodeAll<RemoteHeader>(
        fetched, IMAPHeaderDecoder::makeRemoteHeader,
        [&](std::uint32_t, std::uint32_t uid) { return inRange(uid, range); }, endpoint_.host);
}

std::vector<RemoteHeader> LiveIMAPSession::headersForUIDs(const std::vector<std::uint32_t>& uids) {
    if (uids.empty())
        return {};
    const auto connection = server_->mainConnection();
    const EtpanSet set = etpanUIDSet(uids);
    const EtpanFetchType type = headerFetchType();
    const std::set<std::uint32_t> wanted(uids.begin(), uids.end());
    const EtpanFetchList fetched =
        runFetch(*connection, fetchLimits(headerResponseLimit, headerBytesPerMessage, wanted.size()),
                 "Fetching messages", [&](mailimap* session, clist** out) {
                     return mailimap_uid_fetch(session, set.get(), type.get(), out);
                 });
    return decodeAll<RemoteHeader>(
        fetched, IMAPHeaderDecoder::makeRemoteHeader,
        [&](std::uint32_t, std::uint32_t uid) { return wanted.contains(uid); }, endpoint_.host);
}

std::vector<RemoteFlags> LiveIMAPSession::flagsInUIDRange(UIDRange range) {
    const auto connection = server_->mainConnection();
    const EtpanSet set = etpanInterval(range.lower, range.upper);
    const EtpanFetchType type = flagFetchType();
    const EtpanFetchList fetched =
        runFetch(*connection, fetchLimits(headerResponseLimit, flagBytesPerMessage, messagesIn(range)),
                 "Reading flags", [&](mailimap* session, clist** out) {
                     return mailimap_uid_fetch(session, set.get(), type.get(), out);
                 });
    std::optional<int> folderCount;
    if (range.lower <= 1 && range.upper == UINT32_MAX) {
        std::lock_guard lock(namesMutex_);
        folderCount = selectedCount_;
    }
    return matchedListing(fetched, range, endpoint_.host, folderCount);
}

std::vector<RemoteFlags> LiveIMAPSession::changedFlagsInUIDRange(UIDRange range, std::uint64_t modSeq) {
    const auto connection = server_->mainConnection();
    if (!connection->hasCapability("CONDSTORE") && !connection->hasCapability("QRESYNC"))
        throw NotSupported("This server cannot report changed flags (it has neither CONDSTORE nor QRESYNC).");
    if (modSeq < 1 || modSeq > std::uint64_t(INT64_MAX))
        throw NotSupported("The folder's modification sequence is out of range.");
    // A server that announced CONDSTORE but refuses CHANGEDSINCE gets full listings from then on (the
    // flags of every message include those that changed).
    if (changedSinceRefused_)
        return flagsInUIDRange(range);
    const EtpanSet set = etpanInterval(range.lower, range.upper);
    const EtpanFetchType type = flagFetchType();
    bool refused = false;
    const EtpanFetchList fetched = runFetch(
        *connection, fetchLimits(headerResponseLimit, flagBytesPerMessage, messagesIn(range)),
        "Reading flags",
        [&](mailimap* session, clist** out) {
            return mailimap_uid_fetch_changedsince(session, set.get(), type.get(), modSeq, out);
        },
        &refused);
    if (refused) {
        changedSinceRefused_ = true;
        return flagsInUIDRange(range);
    }
    return matchedListing(fetched, range, endpoint_.host, std::nullopt);
}

Bytes LiveIMAPSession::rawMessage(std::uint32_t uid) {
    const auto connection = server_->mainConnection();
    const EtpanSet set = etpanInterval(uid, uid);
    EtpanFetchType type(etpanNew(mailimap_fetch_type_new_fetch_att_list_empty()));
    mailimap_section* section = etpanNew(mailimap_section_new(nullptr));
    mailimap_fetch_att* body = mailimap_fetch_att_new_body_peek_section(section);
    if (!body) {
        mailimap_section_free(section);
        throw std::bad_alloc();
    }
    if (mailimap_fetch_type_new_fetch_att_list_add(type.get(), body) != MAILIMAP_NO_ERROR) {
        mailimap_fetch_att_free(body);
        throw std::bad_alloc();
    }
    mailimap_fetch_att* uidAttribute = etpanNew(mailimap_fetch_att_new_uid());
    if (mailimap_fetch_type_new_fetch_att_list_add(type.get(), uidAttribute) != MAILIMAP_NO_ERROR) {
        mailimap_fetch_att_free(uidAttribute);
        throw std::bad_alloc();
    }
    const EtpanFetchList fetched =
        runFetch(*connection, fetchLimits(rawMessageLimit, rawMessageLimit, 1), "Fetching the message",
                 [&](mailimap* session, clist** out) {
                     return mailimap_uid_fetch(session, set.get(), type.get(), out);
                 });
    std::optional<std::string_view> found;
    if (fetched) {
        for (clistiter* at = clist_begin(fetched.get()); at; at = clist_next(at)) {
            const auto* message = static_cast<const mailimap_msg_att*>(clist_content(at));
            if (!message)
                continue;
            std::optional<std::uint32_t> fetchedUID;
            const char* content = nullptr;
            std::size_t length = 0;
            for (clistiter* item = clist_begin(message->att_list); item; item = clist_next(item)) {
                const auto* attribute = static_cast<const mailimap_msg_att_item*>(clist_content(item));
                if (!attribute || attribute->att_type != MAILIMAP_MSG_ATT_ITEM_STATIC ||
                    !attribute->att_data.att_static)
                    continue;
                const mailimap_msg_att_static& value = *attribute->att_data.att_static;
                if (value.att_type == MAILIMAP_MSG_ATT_UID)
                    fetchedUID = value.att_data.att_uid;
                else if (value.att_type == MAILIMAP_MSG_ATT_BODY_SECTION && value.att_data.att_body_section) {
                    content = value.att_data.att_body_section->sec_body_part;
                    length = value.att_data.att_body_section->sec_length;
                }
            }
            if (fetchedUID != uid || !content)
                continue;
            const std::string_view bytes(content, length);
            if (found && *found != bytes)
                throw claimedTwice(endpoint_.host, uid);
            found = bytes;
        }
    }
    if (found)
        return Bytes(found->begin(), found->end());
    throw ConnectionError(ConnectionError::Kind::server, "The message is no longer on " + endpoint_.host +
                                                             " (it may have been moved or deleted).");
}

} // namespace tolvex
