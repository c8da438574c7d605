/*
 * Decides in two steps: kind() picks the tag from the message and the list's state, and rowTag()
 * builds the text for that kind. Both go through the same decision, so a row measured by kind()
 * alone matches the tag drawn later.
 */
#include "gui/logic/row_tag.h"

#include "gui/logic/snooze_time_label.h"
#include "sync/account_syncer.h"

namespace tolvex {

RowTagContext::Kind RowTagContext::kind(const StoredMessage& message) const {
    // Tested first, so a snoozed message shows its return time even in search results.
    if (message.mailbox == AccountSyncer::snoozedFolder && message.messageID && snoozedUntil != nullptr &&
        snoozedUntil->contains(*message.messageID)) {
        return Kind::snooze;
    }
    if (searching || (selectedFolder && selectedFolder->kind == FolderRef::Kind::flagged)) {
        return Kind::folder;
    }
    if (selectedFolder && selectedFolder->kind == FolderRef::Kind::allInboxes && accountCount >= 2) {
        return Kind::account;
    }
    return Kind::none;
}

std::optional<RowTag> RowTagContext::rowTag(const StoredMessage& message, Timestamp now) const {
    switch (kind(message)) {
    case Kind::none:
        return std::nullopt;
    case Kind::snooze:
        // kind() has already checked the map, the Message-ID and the entry, so these accesses
        // cannot fail.
        return RowTag{"until " + snoozeTimeLabel(snoozedUntil->at(*message.messageID), now),
                      RowTag::Tint::flag};
    case Kind::folder:
        // With a single account its label would tell nothing, so the folder stands alone.
        if (accountCount < 2) {
            return RowTag{message.mailbox, RowTag::Tint::account};
        }
        return RowTag{accountLabel(message.accountID) + " \u00B7 " + message.mailbox, RowTag::Tint::account};
    case Kind::account:
        return RowTag{accountLabel(message.accountID), RowTag::Tint::account};
    }
    return std::nullopt;
}

} // namespace tolvex
