// The program's icon: the desktop theme's entry when the program is installed, else the copy built in.
#pragma once

#include <QIcon>

namespace tolvex {

QIcon appIcon();

} // namespace tolvex
