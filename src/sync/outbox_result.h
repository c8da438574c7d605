// What one replay of queued server changes did.
#pragma once

#include <exception>
#include <string>
#include <vector>

namespace tolvex {

struct OutboxResult {
    // Changes the server applied.
    int sent = 0;
    // One sentence per change given up or dropped, in the order it happened.
    std::vector<std::string> rolledBack;
    // Failed attempts whose change stays queued for a later run.
    int willRetry = 0;
    // When the run stopped because the connection failed (also by an answer that broke the protocol):
    // that failure. The session is then of no further use.
    std::exception_ptr connectionFailure{};

    bool operator==(const OutboxResult&) const = default;
};

} // namespace tolvex
