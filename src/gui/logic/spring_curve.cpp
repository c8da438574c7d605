/*
 * Evaluates the closed form of an underdamped spring, so a moment can be sampled without the ones
 * before it. The square root needs damping below 1; the curve peaks near 1.006 at about 0.47 s.
 */
#include "gui/logic/spring_curve.h"

#include <cmath>
#include <numbers>

namespace tolvex {

double SpringCurve::at(double seconds) {
    if (seconds <= 0) {
        return 0;
    }
    const double natural = 2 * std::numbers::pi / response;
    const double dampedFrequency = natural * std::sqrt(1 - damping * damping);
    const double decay = std::exp(-damping * natural * seconds);
    return 1 - decay * (std::cos(dampedFrequency * seconds) +
                        damping * natural / dampedFrequency * std::sin(dampedFrequency * seconds));
}

} // namespace tolvex
