// The small coloured tag at the trailing side of a message row: the return time of a snoozed message,
// the folder in search results and Flagged, the account in All Inboxes. Pure; main thread (it reads the
// clock and the locale for the snooze time).
#pragma once

#include "app/folder_ref.h"
#include "store/records/stored_message.h"
#include "store/records/timestamp.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tolvex {

struct RowTag {
    enum class Tint { flag, account };
    std::string text;
    Tint tint = Tint::account;
    bool operator==(const RowTag&) const = default;
};

struct RowTagContext {
    bool searching = false;
    std::optional<FolderRef> selectedFolder;
    std::size_t accountCount = 0;
    // The short name of an account.
    std::function<std::string(const std::string& accountID)> accountLabel;
    // Message-ID to the time a snoozed message returns.
    const std::map<std::string, Timestamp>* snoozedUntil = nullptr;

    enum class Kind { none, snooze, folder, account };
    // Which tag the message gets, without building its text (cheap: for row heights).
    Kind kind(const StoredMessage& message) const;
    std::optional<RowTag> rowTag(const StoredMessage& message, Timestamp now = currentTimestamp()) const;
};

} // namespace tolvex
