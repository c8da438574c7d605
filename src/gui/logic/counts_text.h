// The grey line beside the message list's title: result counts while searching, the model's status while
// it says something other than "Error", else the counts of the selected mailbox. Pure; any thread.
#pragma once

#include "app/folder_ref.h"
#include "store/records/conversation.h"
#include "store/records/stored_message.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tolvex {

// What the line is made of, as the model has it.
struct ListCounts {
    bool searching = false;
    std::size_t listed = 0;
    // Rows the list draws as unread.
    std::size_t unreadRows = 0;
    std::optional<std::string> serverSearchStatus;
    std::string status;
    std::optional<FolderRef> selectedFolder;
    std::size_t accounts = 0;

    bool operator==(const ListCounts&) const = default;
};

std::string countsText(const ListCounts& counts);

// Whether the line gives `unreadRows`: only then is it worth counting them.
bool showsUnreadRows(const ListCounts& counts);

// The rows drawn unread: a row with a conversation by its hasUnread, any other by its own seen flag.
std::size_t unreadRowCount(std::span<const StoredMessage> rows,
                           const std::map<std::int64_t, Conversation>& conversations);

} // namespace tolvex
