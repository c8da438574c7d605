// What the add-account sheet reads from the model at every redraw: the preselected provider and which
// OAuth sign-ins the build carries.
#pragma once

#include "app/mail_provider.h"

#include <optional>

namespace tolvex {

struct AddAccountContext {
    std::optional<MailProvider> provider;
    bool googleAvailable = false;
    bool microsoftAvailable = false;
};

} // namespace tolvex
