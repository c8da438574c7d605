// A network operation ended because its caller cancelled it (a stop request or an explicit cancel).
#pragma once

#include <stdexcept>

namespace tolvex {

class CancellationError : public std::runtime_error {
public:
    CancellationError() : std::runtime_error("The operation was cancelled.") {}
};

} // namespace tolvex
