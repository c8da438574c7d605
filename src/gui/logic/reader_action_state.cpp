#include "gui/logic/reader_action_state.h"

namespace tolvex {

ReaderActionState ReaderActionState::make(const Inputs& inputs) {
    ReaderActionState state;
    state.deleteHelp = inputs.deletesPermanently ? deletePermanentlyHelp : trashHelp;
    state.flagSymbol = inputs.flagged ? "flag.fill" : "flag";
    state.flagHelp = inputs.flagged ? "Unflag (Ctrl+Shift+L)" : "Flag (Ctrl+Shift+L)";
    state.flagActive = inputs.flagged;
    state.readSymbol = inputs.seen ? "envelope.badge" : "envelope.open";
    state.readHelp = inputs.seen ? "Mark as unread (Ctrl+Shift+U)" : "Mark as read (Ctrl+Shift+U)";
    state.showLoadImages = inputs.remoteBlocked.value_or(0) > 0;
    state.showUnsubscribe = inputs.hasUnsubscribeMethod;
    state.showSenderEntries = inputs.selectedAndNotFromMe;
    state.ownCategory = inputs.category;
    return state;
}

} // namespace tolvex
