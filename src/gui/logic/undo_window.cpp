/*
 * Chooses the undo bar's seconds: stored values of 5 and 300 are kept, 4 and 301 give 10.
 */
#include "gui/logic/undo_window.h"

namespace tolvex {

double undoBarWindowSeconds(bool send, double storedSetting) {
    if (send) {
        return 10;
    }
    return storedSetting >= 5 && storedSetting <= 300 ? storedSetting : 10;
}

} // namespace tolvex
