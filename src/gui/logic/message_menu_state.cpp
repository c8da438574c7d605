/*
 * Reads the model's current values into plain snapshots for the Message menu and the update item.
 * Later changes of the model do not reach a snapshot; it has to be built again.
 */
#include "gui/logic/message_menu_state.h"

#include "app/app_model.h"

namespace tolvex {

MessageMenuState MessageMenuState::of(const AppModel& model) {
    MessageMenuState state;
    state.canCreate = !model.accounts->empty();
    state.oneMessage = model.selectedMessage().has_value();
    state.editDraft = model.selectionIsDraft();
    state.anySelected = !model.selectedMessages().empty();
    state.deleteTitle = model.deletesPermanently() ? "Delete Permanently…" : "Move to Trash";
    state.emptyTitle = emptyTitleFor(model);
    state.canEmpty = model.canEmptySelectedFolder();
    const std::optional<StoredBody>& body = model.body.get();
    // False without a loaded body as well as for a body with nothing blocked; a count of 1 is
    // enough to enable the item.
    state.canLoadImages = body && body->remoteBlocked > 0;
    return state;
}

std::string MessageMenuState::emptyTitleFor(const AppModel& model) {
    const std::optional<FolderRef>& shown = model.selectedFolder.get();
    const std::string name = shown && shown->isFolder() ? shown->name : "Trash";
    return "Empty " + name + "…";
}

UpdateMenuState UpdateMenuState::of(const AppModel& model, const std::optional<std::string>& host) {
    UpdateMenuState state;
    const bool checking = model.checkingForUpdates.get();
    state.title = checking ? "Checking for Updates…" : "Check for Updates…";
    // Disabled while a check is running, so the item cannot start a second one. The help text
    // depends on the host alone and stays the same meanwhile.
    state.enabled = host.has_value() && !checking;
    state.help = host ? "Asks the Tolvex Mail site once, now. The app never checks by itself."
                      : "This build has no website address to check";
    return state;
}

} // namespace tolvex
