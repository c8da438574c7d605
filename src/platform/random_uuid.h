// Random (version 4) UUIDs. Any thread.
#pragma once

#include <string>

namespace tolvex {

// Lower-case, in the 8-4-4-4-12 form.
std::string randomUUID();

} // namespace tolvex
