/*
 * Builds the context menu of a message as a tree of plain entries, in display order. Small helpers
 * make the entry kinds, and the main function strings them together, choosing titles and optional
 * entries from its inputs. Entries that need an argument carry it beside their command, so whoever
 * runs one need not work it out from the title. The list of move targets is a function of its own
 * and also fills a submenu here.
 */
#include "gui/logic/message_menu_spec.h"

#include "gui/logic/snooze_time_label.h"

namespace tolvex {
namespace {

using Command = MessageMenuEntry::Command;
using Kind = MessageMenuEntry::Kind;

MessageMenuEntry action(std::string title, Command command) {
    MessageMenuEntry entry;
    entry.title = std::move(title);
    entry.command = command;
    return entry;
}

MessageMenuEntry divider() {
    MessageMenuEntry entry;
    entry.kind = Kind::divider;
    return entry;
}

MessageMenuEntry submenu(std::string title, std::vector<MessageMenuEntry> children) {
    MessageMenuEntry entry;
    entry.kind = Kind::submenu;
    entry.title = std::move(title);
    entry.children = std::move(children);
    return entry;
}

// No selected folder matches no kind.
bool isKind(const std::optional<FolderRef>& folder, FolderRef::Kind kind) {
    return folder && folder->kind == kind;
}

} // namespace

std::vector<MessageMenuEntry> moveTargetEntries(const std::vector<std::string>& destinations) {
    std::vector<MessageMenuEntry> entries;
    // The notice keeps the menu from being empty. It is disabled and has no command, so it serves
    // as text alone.
    if (destinations.empty()) {
        MessageMenuEntry notice;
        notice.kind = Kind::notice;
        notice.title = "Select messages from one account";
        notice.enabled = false;
        entries.push_back(notice);
    }
    for (const std::string& name : destinations) {
        MessageMenuEntry entry = action(name, Command::moveTo);
        entry.folder = name;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<MessageMenuEntry> messageMenuSpec(const MessageMenuInputs& inputs) {
    std::vector<MessageMenuEntry> menu;
    menu.push_back(action("Reply", Command::reply));
    menu.push_back(action("Reply All", Command::replyAll));
    menu.push_back(action("Forward", Command::forward));
    menu.push_back(divider());
    menu.push_back(action("Archive", Command::archive));
    // Both titles carry the same command; the flag changes the wording and nothing else.
    menu.push_back(action(inputs.deletesPermanently ? "Delete Permanently\u2026" : "Move to Trash",
                          Command::deleteSelection));
    menu.push_back(divider());

    std::vector<MessageMenuEntry> presets;
    for (const SnoozePreset preset : allSnoozePresets) {
        // The title and the stored wake date come from the same `now`, so the entry snoozes until
        // the time it shows, even if the menu stays open for a while.
        const Timestamp wake = wakeDate(preset, inputs.now);
        MessageMenuEntry entry = action(
            std::string(title(preset)) + " \u00B7 " + snoozeTimeLabel(wake, inputs.now), Command::snooze);
        entry.preset = preset;
        entry.wake = wake;
        presets.push_back(std::move(entry));
    }
    menu.push_back(submenu("Snooze", std::move(presets)));
    menu.push_back(action(inputs.flagged ? "Unflag" : "Flag", Command::toggleFlag));
    menu.push_back(action(inputs.seen ? "Mark as Unread" : "Mark as Read", Command::toggleRead));
    // The waiting folder is tested first, so a primary message shown there gets "Stop Waiting" and
    // not "No Reply Needed". Both run the same command. A message of another category outside
    // these two folders gets neither entry.
    if (isKind(inputs.selectedFolder, FolderRef::Kind::waiting)) {
        menu.push_back(action("Stop Waiting", Command::dismissReplies));
    } else if (isKind(inputs.selectedFolder, FolderRef::Kind::toReply) ||
               inputs.category == MailCategory::primary) {
        menu.push_back(action("No Reply Needed", Command::dismissReplies));
    }
    menu.push_back(submenu("Move to", moveTargetEntries(inputs.moveDestinations)));
    // The divider belongs to the sender submenu and is left out with it, so the menu of an own
    // message does not end in a divider.
    if (!inputs.fromMe) {
        menu.push_back(divider());
        std::vector<MessageMenuEntry> categories;
        for (const MailCategory category : allMailCategories) {
            MessageMenuEntry entry = action(std::string(title(category)), Command::moveSender);
            entry.category = category;
            // The message's present category stays in the list but is disabled, which keeps the
            // entries in the same places for all messages.
            entry.enabled = category != inputs.category;
            categories.push_back(std::move(entry));
        }
        menu.push_back(submenu("Move Sender to", std::move(categories)));
    }
    return menu;
}

} // namespace tolvex
