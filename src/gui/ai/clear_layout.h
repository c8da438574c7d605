// Emptying a layout that is filled again: its widgets are hidden and deleted later, its inner layouts
// emptied and deleted. Main thread.
#pragma once

#include <QLayout>

namespace tolvex {

void clearLayout(QLayout* layout);

} // namespace tolvex
