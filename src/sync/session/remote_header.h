// The summary of one message fetched from the server.
#pragma once

#include "store/records/timestamp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace tolvex {

// A plain value that owns its strings, so it can outlive the server response it was built from.
// Optional fields keep "not given" apart from an empty or zero value.
struct RemoteHeader {
    // IMAP UIDs start at 1, so 0 marks a header that has not been filled in.
    std::uint32_t uid = 0;
    std::optional<std::string> messageID;
    std::optional<std::string> inReplyTo;
    std::string subject;
    std::string fromName;
    std::string fromAddress;
    std::optional<Timestamp> date;
    bool seen = false;
    bool flagged = false;
    bool answered = false;
    // Bytes.
    std::optional<std::int64_t> size;
    std::optional<std::string> listUnsubscribe;
    // The message offers one-click unsubscribe (List-Unsubscribe-Post).
    bool listUnsubscribePost = false;
    std::optional<std::string> references;
    // Assigned after construction by the maker of the header.
    std::optional<std::string> listID;
    // Like listID, this field and the two after it are not constructor parameters and stay absent
    // until assigned.
    std::optional<std::string> precedence;
    std::optional<std::string> autoSubmitted;
    // Absent when the fetch did not tell.
    std::optional<bool> hasAttachment;

    RemoteHeader() = default;
    // The three flags are adjacent bools passed by position, so swapping two of them still
    // compiles. Parameters share the members' names: inside the parentheses of an initializer the
    // name means the parameter, which is moved from and must not be read again.
    RemoteHeader(std::uint32_t uid, std::optional<std::string> messageID,
                 std::optional<std::string> inReplyTo, std::string subject, std::string fromName,
                 std::string fromAddress, std::optional<Timestamp> date, bool seen, bool flagged,
                 bool answered, std::optional<std::int64_t> size, std::optional<std::string> listUnsubscribe,
                 bool listUnsubscribePost, std::optional<std::string> references)
        : uid(uid), messageID(std::move(messageID)), inReplyTo(std::move(inReplyTo)),
          subject(std::move(subject)), fromName(std::move(fromName)), fromAddress(std::move(fromAddress)),
          date(date), seen(seen), flagged(flagged), answered(answered), size(size),
          listUnsubscribe(std::move(listUnsubscribe)), listUnsubscribePost(listUnsubscribePost),
          references(std::move(references)) {}

    // Compares every field, flags included: the same message before and after being read is
    // unequal, and an absent hasAttachment differs from false.
    bool operator==(const RemoteHeader&) const = default;
};

} // namespace tolvex
