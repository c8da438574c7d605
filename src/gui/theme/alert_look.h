// The app's own look for a message box: the box on the surface colour in the app's fonts, the app's
// symbol in place of the platform's icon, the default button a capsule in the accent, a destructive
// button in red and the others on the field fill with a hairline. Applied again after buttons change
// or the look changes. Main thread.
#pragma once

#include <string>

class QMessageBox;

namespace tolvex {

// `symbol` is a SymbolRegistry name ("exclamationmark.triangle" is drawn in the warning colour, any
// other in the accent); empty for none.
void applyAlertLook(QMessageBox& box, const std::string& symbol);

} // namespace tolvex
