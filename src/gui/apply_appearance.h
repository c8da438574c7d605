#pragma once

namespace tolvex {

// Sets the application's look from the user's appearance setting; everything shown afterwards uses it.
// Main thread, after the QApplication exists.
void applyAppearance();

} // namespace tolvex
