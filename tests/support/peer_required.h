// A test whose peer or fixture is missing skips on a developer machine and fails in CI (CI=true).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace tolvex::test {

inline bool peersRequired() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

} // namespace tolvex::test

// Use in a test body or SetUp: ends the test, as a failure when CI=true, else as skipped.
#define TOLVEX_PEER_MISSING(reason)                                                                          \
    do {                                                                                                     \
        if (::tolvex::test::peersRequired()) {                                                               \
            FAIL() << (reason);                                                                              \
        }                                                                                                    \
        GTEST_SKIP() << (reason);                                                                            \
    } while (0)
