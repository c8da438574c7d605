// How much more memory the test process takes at its peak while a call runs. Without sanitizers this
// is the growth of the resident set's high-water mark (reset before the call); under the address
// sanitizer, whose shadow and quarantine would swamp that, the peak of live heap bytes.
#pragma once

#include <cstddef>
#include <functional>

namespace tolvex::test {

std::size_t peakGrowthDuring(const std::function<void()>& run);

} // namespace tolvex::test
