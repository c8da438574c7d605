// Whether web views can be shown: an X display is there (the tests run under xvfb-run).
#pragma once

#include <cstdlib>

namespace tolvex::test {

inline bool haveDisplay() {
    return std::getenv("DISPLAY") != nullptr;
}

} // namespace tolvex::test
