// The theme's settings file in a temporary folder for the whole test program: set before the first use
// of ThemeSettings::shared(), which reads it once.
#pragma once

#include "support/temp_dir.h"

#include <cstdlib>

namespace tolvex::test {

inline void useTemporaryThemeSettings() {
    static const TempDir folder;
    static const bool set = [] { return setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1) == 0; }();
    (void)set;
}

} // namespace tolvex::test
