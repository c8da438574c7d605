/*
 * Builds the confirmation texts that depend on a count or a name; the fixed ones are constants in
 * the struct.
 */
#include "gui/logic/window_dialog_texts.h"

namespace tolvex {

std::string WindowDialogTexts::permanentDeleteTitle(std::size_t targets) {
    if (targets == 1) {
        return "Delete this message permanently?";
    }
    return "Delete " + std::to_string(targets) + " messages permanently?";
}

std::string WindowDialogTexts::removeAccountTitle(const std::optional<std::string>& email) {
    return "Remove " + email.value_or("this account") + " from this computer?";
}

std::string WindowDialogTexts::emptyFolderTitle(const std::optional<FolderRef>& selected) {
    // isFolder is asked only when something is selected, so an empty selection is not
    // dereferenced.
    const std::string name = selected && selected->isFolder() ? selected->name : "this folder";
    return "Delete everything in " + name + " permanently?";
}

// 1 gives "Delete 1 Message", while 0 and 2 give "Messages".
std::string WindowDialogTexts::emptyFolderButton(std::int64_t messages) {
    return "Delete " + std::to_string(messages) + " Message" + (messages == 1 ? "" : "s");
}

} // namespace tolvex
