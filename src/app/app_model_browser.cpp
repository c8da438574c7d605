// Opening a web address in the user's browser, with its entry in the network ledger.
#include "app/app_model.h"
#include "app/open_in_browser.h"
#include "app/ports/desktop.h"

namespace tolvex {

bool AppModel::openInBrowser(const std::string& url, const std::string& reason) {
    return environment().desktop && tolvex::openInBrowser(*environment().desktop, ledger.get(), url, reason);
}

} // namespace tolvex
