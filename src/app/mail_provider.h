// The provider choice of the add-account sheet.
#pragma once

namespace tolvex {

enum class MailProvider { gmail, outlook, icloud, yahoo, fastmail, other };

} // namespace tolvex
