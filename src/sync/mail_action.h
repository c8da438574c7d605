// A user's action on messages of one folder, as handed to AccountSyncer::queueAction. Build it with the
// named constructors; two actions are equal when their case and value are equal.
#pragma once

#include <string>

namespace tolvex {

struct MailAction {
    enum class Kind { markRead, flag, move, archive, trash, deletePermanently };

    Kind kind = Kind::markRead;
    // markRead: true = read; flag: true = flagged. False for the other cases.
    bool on = false;
    // move: the destination folder name. Empty for the other cases.
    std::string to;

    static MailAction markRead(bool read) { return {Kind::markRead, read, {}}; }
    static MailAction flag(bool flagged) { return {Kind::flag, flagged, {}}; }
    static MailAction move(std::string to) { return {Kind::move, false, std::move(to)}; }
    static MailAction archive() { return {Kind::archive, false, {}}; }
    static MailAction trash() { return {Kind::trash, false, {}}; }
    static MailAction deletePermanently() { return {Kind::deletePermanently, false, {}}; }

    bool operator==(const MailAction&) const = default;
};

} // namespace tolvex
