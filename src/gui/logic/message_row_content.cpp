/*
 * Decides what a message row shows from the message, its optional conversation and the density.
 * Common parts are filled first; then the density selects between marks on the subject line and
 * separate preview and chip lines.
 */
#include "gui/logic/message_row_content.h"

namespace tolvex {

MessageRowContent MessageRowContent::make(const StoredMessage& message, const Conversation* conversation,
                                          bool onServer, bool previewPending, bool hasTag,
                                          ListDensity density) {
    MessageRowContent content;
    content.compact = density == ListDensity::compact;
    // The conversation's state wins over the message's own, so a row whose message is seen can
    // still be unread.
    content.unread = conversation != nullptr ? conversation->hasUnread : !message.seen;
    content.flagged = conversation != nullptr ? conversation->isFlagged : message.flagged;
    content.sender = message.fromName.empty() ? message.fromAddress : message.fromName;
    if (conversation != nullptr && conversation->count >= 2) {
        content.count = conversation->count;
    }
    content.subject = message.subject.empty() ? "(no subject)" : message.subject;
    content.attachment = message.hasAttachment.value_or(false);
    if (content.compact) {
        content.onServerSymbol = onServer;
        content.tagOnSubjectLine = hasTag;
        // Returning here leaves the preview at none and both chips off, so a compact row reports
        // no preview or chip line.
        return content;
    }
    // An existing snippet wins over a pending one. With neither, a blank line is kept just to give
    // the tag its place; without a tag the line goes.
    if (!message.snippet.empty()) {
        content.preview = Preview::snippet;
    } else if (previewPending) {
        content.preview = Preview::placeholder;
    } else if (hasTag) {
        content.preview = Preview::blank;
    }
    content.tagOnPreviewLine = hasTag;
    content.onServerChip = onServer;
    content.newsletterChip = message.listUnsubscribe.has_value();
    return content;
}

} // namespace tolvex
