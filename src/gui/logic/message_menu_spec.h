// The context menu of a message row as data: entries in order with their titles, conditions and
// commands, decided from the right-clicked message and the model's state when the menu is built; and the
// content of a "Move to" menu. Pure; main thread (the snooze titles read the clock and the locale).
#pragma once

#include "app/folder_ref.h"
#include "store/records/mail_category.h"
#include "store/records/timestamp.h"
#include "sync/snooze_preset.h"

#include <optional>
#include <string>
#include <vector>

namespace tolvex {

struct MessageMenuEntry {
    enum class Kind { action, divider, submenu, notice };
    enum class Command {
        none,
        reply,
        replyAll,
        forward,
        archive,
        deleteSelection,
        snooze,
        toggleFlag,
        toggleRead,
        dismissReplies,
        moveTo,
        moveSender,
    };

    Kind kind = Kind::action;
    std::string title;
    Command command = Command::none;
    bool enabled = true;
    std::vector<MessageMenuEntry> children;
    // snooze: the preset and its wake date; moveSender: the category; moveTo: the folder's name.
    std::optional<SnoozePreset> preset;
    std::optional<Timestamp> wake;
    std::optional<MailCategory> category;
    std::string folder;

    bool operator==(const MessageMenuEntry&) const = default;
};

struct MessageMenuInputs {
    // Of the right-clicked message.
    bool flagged = false;
    bool seen = false;
    MailCategory category = MailCategory::primary;
    bool fromMe = false;
    // Of the model.
    bool deletesPermanently = false;
    std::optional<FolderRef> selectedFolder;
    // The names of the folders the targets can move to, in order.
    std::vector<std::string> moveDestinations;
    Timestamp now = currentTimestamp();
};

std::vector<MessageMenuEntry> messageMenuSpec(const MessageMenuInputs& inputs);

// One button per destination folder, titled with its name verbatim, or the notice when there is none.
std::vector<MessageMenuEntry> moveTargetEntries(const std::vector<std::string>& destinations);

} // namespace tolvex
