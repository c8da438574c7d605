// The update check the user asks for, and its notice.
#include "app/app_model.h"
#include "net/http/update_checker.h"
#include "platform/async/spawn.h"

namespace tolvex {

namespace {

// Only the notice of a newer release carries the download page, and openUpdateDownloadPage opens
// the browser only if it is there. The line on the needed system is left out when the release
// names none.
AppModel::UpdateNotice noticeFor(const UpdateResult& result, const std::string& runningVersion,
                                 const std::optional<std::string>& downloadPage) {
    if (result.kind == UpdateResult::Kind::available && result.release) {
        const AppRelease& release = *result.release;
        std::string message = "You have " + runningVersion +
                              ". The download page opens in your browser; Tolvex Mail does not download or "
                              "install anything itself.";
        if (!release.minimumSystem.empty()) {
            message += "\nNeeds Linux " + release.minimumSystem + " or later.";
        }
        return {"Tolvex Mail " + release.version + " is available", message, downloadPage};
    }
    return {"Tolvex Mail is up to date", "Version " + runningVersion + " is the newest published version.",
            std::nullopt};
}

// Rethrows to get at the text, so the pointer must not be null; updateCheckTask calls it only
// after a failure.
std::string describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Unknown error";
    }
}

} // namespace

// Without a site host in the build values there is nothing to ask, so the call does nothing. The
// flag is set before the task is spawned, which makes a second request during a check have no
// effect.
void AppModel::checkForUpdates() {
    const std::optional<std::string> host = buildValue("TolvexSiteHost");
    if (!host || checkingForUpdates.get()) {
        return;
    }
    const std::string version = buildValue("CFBundleShortVersionString").value_or("0");
    checkingForUpdates = true;
    spawn(loop(), updateCheckTask(shared_from_this(), *host, version));
}

// Any failure becomes a notice instead of leaving the task, so the code at the end is reached and
// clears the flag. Otherwise later checks would be refused.
Task<void> AppModel::updateCheckTask(std::shared_ptr<AppModel> model, std::string host,
                                     std::string runningVersion) {
    std::optional<UpdateNotice> notice;
    std::exception_ptr failure;
    try {
        // Must come first: openStore sets the ledger that the checker is given.
        co_await openStore(model);
        const UpdateChecker checker(host, model->ledger.get(), model->httpConfiguration());
        const UpdateResult result = co_await checker.check(runningVersion);
        notice = noticeFor(result, runningVersion, checker.downloadPageURL());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        notice = UpdateNotice{"Could not check for updates", describe(failure), std::nullopt};
    }
    model->updateNotice = notice;
    model->checkingForUpdates = false;
}

void AppModel::openUpdateDownloadPage() {
    // Works on a copy of the notice. The notice is cleared afterwards whether or not it had a
    // page.
    if (const std::optional<UpdateNotice> notice = updateNotice.get(); notice && notice->downloadPage) {
        openInBrowser(*notice->downloadPage, "Tolvex Mail download page");
    }
    updateNotice = std::nullopt;
}

} // namespace tolvex
