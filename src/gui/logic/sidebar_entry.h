// One line of the sidebar as the sidebar's rules give it: what it shows and what a click does. Colours
// are named by role and resolved where the row is drawn. Qt-free.
#pragma once

#include "app/app_model.h"
#include "app/folder_ref.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tolvex {

struct SidebarEntry {
    enum class Kind { smartMailbox, account, folder, addAccount, outbox, draft };
    enum class Icon { symbol, account, addAccount };
    enum class Tint { primary, secondary, accent, flag };
    enum class Disclosure { open, closed };

    Kind kind = Kind::smartMailbox;
    Icon icon = Icon::symbol;
    // For Icon::symbol.
    std::string symbol;
    Tint iconTint = Tint::secondary;
    std::string title;
    Tint titleTint = Tint::primary;
    std::optional<std::string> subtitle;
    // Shown only above 0.
    std::int64_t count = 0;
    bool countIsUnread = false;
    bool selected = false;
    bool prominent = false;
    bool compact = false;
    std::optional<Disclosure> disclosure;
    // The hover help of the row.
    std::optional<std::string> help;
    // Folder rows sit 22 points in.
    bool indented = false;

    // What a click chooses: the mailbox (smart, account inbox, folder), none for an account without
    // an inbox.
    std::optional<FolderRef> selects;
    // Account rows: the account, and its place in the accounts list (the fallback colour).
    std::optional<AccountConfig> account;
    std::size_t accountIndex = 0;
    // Outbox rows: the entry a click takes back into a draft.
    std::optional<AppModel::ScheduledSummary> scheduled;
    // Draft rows: the draft a click opens.
    std::optional<std::int64_t> draftID;

    bool operator==(const SidebarEntry&) const = default;
};

} // namespace tolvex
