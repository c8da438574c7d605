// How long the undo bar shows an offer. Pure; any thread.
#pragma once

namespace tolvex {

// 10 seconds for a send; otherwise the "undoWindowSeconds" setting (0 when unset) when it lies from 5
// to 300, else 10.
double undoBarWindowSeconds(bool send, double storedSetting);

} // namespace tolvex
