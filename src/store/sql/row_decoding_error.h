// Thrown when a database row cannot be read into a record: a missing column, a NULL where a value is
// required, or a stored value of the wrong form (an unknown raw value, a text that is not a timestamp).
#pragma once

#include <stdexcept>
#include <string>

namespace tolvex {

class RowDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace tolvex
