// What one message row shows, decided from its inputs and the density: texts, marks and which of the
// preview and chip lines exist. Pure; any thread.
#pragma once

#include "app/theme/list_density.h"
#include "store/records/conversation.h"
#include "store/records/stored_message.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tolvex {

struct MessageRowContent {
    enum class Preview { none, snippet, placeholder, blank };

    bool compact = false;
    // From the conversation when there is one, else from the message.
    bool unread = false;
    bool flagged = false;
    std::string sender;
    // The conversation's message count, when 2 or more.
    std::optional<std::int64_t> count;
    std::string subject;
    bool attachment = false;
    // Compact only: the on-server symbol and the tag at the end of the subject line.
    bool onServerSymbol = false;
    bool tagOnSubjectLine = false;
    // Comfortable only: the preview line (none when absent) with the tag at its end, and the chips.
    Preview preview = Preview::none;
    bool tagOnPreviewLine = false;
    bool onServerChip = false;
    bool newsletterChip = false;

    bool hasPreviewLine() const { return preview != Preview::none; }
    bool hasChipLine() const { return onServerChip || newsletterChip; }
    // The flexible space on the subject line exists only when something follows it.
    bool subjectSpacer() const { return attachment || onServerSymbol || tagOnSubjectLine; }

    static MessageRowContent make(const StoredMessage& message, const Conversation* conversation,
                                  bool onServer, bool previewPending, bool hasTag, ListDensity density);

    bool operator==(const MessageRowContent&) const = default;
};

} // namespace tolvex
