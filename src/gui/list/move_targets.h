// The content of a "Move to" menu: one item per folder the targets can move to, titled with its name
// verbatim, or the notice "Select messages from one account" when there is none. The host decides how a
// chosen move runs through `act`, which is given the operation and calls it (the menu never runs it
// itself). Used by the message list's row menu and the app's Message menu. Main thread.
#pragma once

#include "store/records/stored_folder.h"

#include <functional>
#include <memory>
#include <vector>

class QMenu;

namespace tolvex {

class AppModel;

struct MoveTargets {
    using Act = std::function<void(std::function<void()> operation)>;

    // Fills `menu` with the destinations (AppModel::moveDestinations of the moment, unless given); a
    // chosen folder runs the move of the action targets to it, with undo, through `act`.
    static void fill(QMenu& menu, const std::shared_ptr<AppModel>& model, Act act);
    static void fill(QMenu& menu, const std::shared_ptr<AppModel>& model,
                     const std::vector<StoredFolder>& destinations, Act act);
};

} // namespace tolvex
