#include "gui/apply_appearance.h"

namespace tolvex {

// The platform's own look until the app has appearance settings.
void applyAppearance() {}

} // namespace tolvex
