// For tests that need a file or program of the machine: a missing one skips the test on a developer
// machine but fails it in CI (CI=true), where the set-up script installs it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace tolvex::test {

inline bool inContinuousIntegration() {
    const char* const ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}

} // namespace tolvex::test

#define TOLVEX_REQUIRE_FIXTURE(present, what)                                                                \
    do {                                                                                                     \
        if (!(present)) {                                                                                    \
            if (::tolvex::test::inContinuousIntegration())                                                   \
                FAIL() << (what) << " is missing";                                                           \
            GTEST_SKIP() << (what) << " is missing";                                                         \
        }                                                                                                    \
    } while (false)
