// The sidebar's spring: a damped spring of 0.5 s response and damping fraction 0.85 released from 0
// towards 1, sampled at `seconds` after the release. It overshoots 1 slightly before settling. Qt-free.
#pragma once

namespace tolvex {

struct SpringCurve {
    static constexpr double response = 0.5;
    static constexpr double damping = 0.85;
    // Long enough for the spring to have settled within a thousandth.
    static constexpr double settleSeconds = 0.7;

    static double at(double seconds);
};

} // namespace tolvex
