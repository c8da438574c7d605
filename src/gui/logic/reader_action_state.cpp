/*
 * Turns the plain inputs about the open message into finished display values in one pass, keeping
 * no state between calls. Each symbol and its help text come from the same input flag, so the two
 * cannot disagree.
 */
#include "gui/logic/reader_action_state.h"

#include "gui/logic/shortcut_text.h"

namespace tolvex {

std::string ReaderActionState::archiveHelp() {
    return withShortcut("Archive", ShortcutCommand::archive);
}

std::string ReaderActionState::editDraftHelp() {
    return "Continue this draft here (" + std::string(shortcutText(ShortcutCommand::editDraft)) +
           "). Saving replaces the copy on the server.";
}

ReaderActionState ReaderActionState::make(const Inputs& inputs) {
    ReaderActionState state;
    state.deleteHelp = inputs.deletesPermanently
                           ? std::string("Delete permanently")
                           : withShortcut("Move to Trash", ShortcutCommand::deleteSelection);
    state.flagSymbol = inputs.flagged ? "flag.fill" : "flag";
    state.flagHelp = withShortcut(inputs.flagged ? "Unflag" : "Flag", ShortcutCommand::toggleFlag);
    state.flagActive = inputs.flagged;
    // Symbol and help name what a click will do, not the current state: a seen message offers
    // "Mark as unread".
    state.readSymbol = inputs.seen ? "envelope.badge" : "envelope.open";
    state.readHelp =
        withShortcut(inputs.seen ? "Mark as unread" : "Mark as read", ShortcutCommand::toggleRead);
    // An unloaded body counts as zero blocked loads, so imageSender then stays empty as well.
    state.showLoadImages = inputs.remoteBlocked.value_or(0) > 0;
    if (state.showLoadImages) {
        state.imageSender = inputs.senderAddress;
    }
    state.showUnsubscribe = inputs.hasUnsubscribeMethod;
    state.showSenderEntries = inputs.selectedAndNotFromMe;
    state.ownCategory = inputs.category;
    return state;
}

} // namespace tolvex
