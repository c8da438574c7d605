// The one interface through which every AI feature reaches a language model. Implementations are
// immutable values: they keep no state between calls and may serve several tasks at once. A task
// returned by complete() holds its own copy of what it needs, so the provider need not outlive it.
#pragma once

#include "ai/ai_request.h"
#include "platform/async/task.h"

#include <string>

namespace tolvex {

class AIProvider {
public:
    virtual ~AIProvider() = default;

    // Where the text goes, shown with every AI result.
    virtual std::string destination() const = 0;
    // True only for a model on this computer reached without a server; callers then send less.
    virtual bool onDevice() const = 0;
    // The model's whole answer. Throws AIError, and passes on unchanged what the network client throws
    // (LedgeredHTTP::Refused, LedgeredHTTP::TransportFailure) and CancellationError.
    virtual Task<std::string> complete(AIRequest request) const = 0;
};

} // namespace tolvex
