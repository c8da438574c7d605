// The chat's plan lives with the model, which keeps its action in the Ask AI turns; parse(), toRaw and
// fromRaw are defined here in the AI library.
#pragma once

#include "app/chat_plan.h"
