/*
 * Represents a change waiting to be replayed on a mail server, with its message UIDs packed into
 * one text column. The constructor sorts and joins the UIDs, and uids() splits the text again
 * whenever it is called. Encoding and decoding carry that text as it is, so a row read back keeps
 * its stored order. The remaining functions translate the kind to text or JSON and sort kinds into
 * those that hide messages and those that set flags.
 */
#include "store/records/pending_change.h"

#include "store/sql/record_columns.h"
#include "store/sql/sql_row.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace tolvex {

namespace {

// Reads one piece of a UID list. "+12" gives 12 and "-5" gives -5, while "", "-", "+-5", "1x" and
// " 7" give nothing.
std::optional<std::int64_t> parseUID(std::string_view piece) {
    // from_chars reads a leading "-" but not "+", and must see nothing but digits after the sign.
    const bool hasSign = !piece.empty() && (piece.front() == '+' || piece.front() == '-');
    const std::string_view digits = hasSign ? piece.substr(1) : piece;
    // Returning on empty digits also guards the front() call below, which needs a piece with at
    // least one character.
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // The minus stays in the parsed text so that the lowest 64-bit value, whose digits alone would
    // overflow, is still accepted.
    const std::string_view number = piece.front() == '-' ? piece : digits;
    std::int64_t uid = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), uid);
    // With only digits left, this catches numbers out of range: 9223372036854775808 is one too
    // large and is skipped rather than clamped.
    if (error != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    return uid;
}

} // namespace

PendingChange::PendingChange(std::string accountID, std::string mailbox, Kind kind,
                             const std::vector<std::int64_t>& uids, std::optional<std::string> target,
                             Timestamp notBefore)
    : accountID(std::move(accountID)), mailbox(std::move(mailbox)), kind(kind), uidList(makeUIDList(uids)),
      target(std::move(target)), notBefore(notBefore), createdAt(currentTimestamp()) {}

std::vector<std::int64_t> PendingChange::uids() const {
    return parseUIDList(uidList);
}

std::string PendingChange::makeUIDList(std::vector<std::int64_t> uids) {
    // Sorts the method's own copy, and by number rather than by text: {30, 4, 30} becomes
    // "4,30,30".
    std::sort(uids.begin(), uids.end());
    std::string text;
    for (const std::int64_t uid : uids) {
        // Empty text marks the first UID, which works because a formatted number is never empty.
        if (!text.empty())
            text += ',';
        text += std::to_string(uid);
    }
    return text;
}

std::vector<std::int64_t> PendingChange::parseUIDList(std::string_view text) {
    std::vector<std::int64_t> uids;
    while (true) {
        const size_t comma = text.find(',');
        // For the last piece comma is npos, and substr then takes all the remaining text. In
        // "4,,x,9" the pieces are "4", "", "x" and "9", giving {4, 9}.
        if (const std::optional<std::int64_t> uid = parseUID(text.substr(0, comma)))
            uids.push_back(*uid);
        // Must come before the prefix is removed: npos + 1 wraps to 0, which would remove nothing
        // and loop forever. Empty text also ends here, with no UIDs.
        if (comma == std::string_view::npos)
            return uids;
        text.remove_prefix(comma + 1);
    }
}

void PendingChange::encode(RecordColumns& columns) const {
    columns.add("id", id);
    columns.add("accountID", accountID);
    columns.add("mailbox", mailbox);
    columns.add("kind", kind);
    columns.add("uidList", uidList);
    columns.add("target", target);
    columns.add("notBefore", notBefore);
    columns.add("attempts", attempts);
    columns.add("lastError", lastError);
    columns.add("createdAt", createdAt);
}

PendingChange PendingChange::decode(const SQLRow& row) {
    // Uses the default constructor because the other one would sort the UIDs again and stamp a
    // fresh creation time.
    PendingChange change;
    change.id = row.get<std::optional<std::int64_t>>("id");
    change.accountID = row.get<std::string>("accountID");
    change.mailbox = row.get<std::string>("mailbox");
    change.kind = row.get<Kind>("kind");
    change.uidList = row.get<std::string>("uidList");
    change.target = row.get<std::optional<std::string>>("target");
    change.notBefore = row.get<Timestamp>("notBefore");
    change.attempts = row.get<std::int64_t>("attempts");
    change.lastError = row.get<std::optional<std::string>>("lastError");
    change.createdAt = row.get<Timestamp>("createdAt");
    return change;
}

// Rows already written hold these texts, so altering one would leave those rows with a kind that
// fromRaw does not recognise.
std::string_view toRaw(PendingChange::Kind kind) {
    switch (kind) {
    case PendingChange::Kind::markSeen:
        return "markSeen";
    case PendingChange::Kind::markUnseen:
        return "markUnseen";
    case PendingChange::Kind::flag:
        return "flag";
    case PendingChange::Kind::unflag:
        return "unflag";
    case PendingChange::Kind::move:
        return "move";
    case PendingChange::Kind::expunge:
        return "expunge";
    }
    return "markSeen";
}

template <> std::optional<PendingChange::Kind> fromRaw<PendingChange::Kind>(std::string_view raw) {
    using Kind = PendingChange::Kind;
    // This list is kept by hand. A kind missing from it could still be written through toRaw but
    // not read back.
    for (const Kind kind :
         {Kind::markSeen, Kind::markUnseen, Kind::flag, Kind::unflag, Kind::move, Kind::expunge})
        if (toRaw(kind) == raw)
            return kind;
    return std::nullopt;
}

bool isMove(PendingChange::Kind kind) {
    return kind == PendingChange::Kind::move;
}

bool hidesMessages(PendingChange::Kind kind) {
    return kind == PendingChange::Kind::move || kind == PendingChange::Kind::expunge;
}

bool changesFlags(PendingChange::Kind kind) {
    // Defined as the complement, so a new kind counts as a flag change unless hidesMessages names
    // it.
    return !hidesMessages(kind);
}

std::optional<PendingChange::Kind> opposite(PendingChange::Kind kind) {
    switch (kind) {
    case PendingChange::Kind::markSeen:
        return PendingChange::Kind::markUnseen;
    case PendingChange::Kind::markUnseen:
        return PendingChange::Kind::markSeen;
    case PendingChange::Kind::flag:
        return PendingChange::Kind::unflag;
    case PendingChange::Kind::unflag:
        return PendingChange::Kind::flag;
    case PendingChange::Kind::move:
    case PendingChange::Kind::expunge:
        return std::nullopt;
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, PendingChange::Kind kind) {
    json = std::string(toRaw(kind));
}

void from_json(const nlohmann::json& json, PendingChange::Kind& kind) {
    const std::string& raw = json.get_ref<const std::string&>();
    // Decodes into a local first, so an unknown text throws without touching the caller's kind.
    const std::optional<PendingChange::Kind> decoded = fromRaw<PendingChange::Kind>(raw);
    if (!decoded)
        throw std::invalid_argument("Unknown change kind \"" + raw + "\"");
    kind = *decoded;
}

} // namespace tolvex
