// Adding an account to the accounts file and taking one off this computer.
#include "app/accounts/accounts_file.h"
#include "app/agent_visibility.h"
#include "app/app_model.h"
#include "app/theme/theme_settings.h"
#include "platform/async/post_queue.h"
#include "platform/async/thread_pool.h"
#include "platform/log.h"
#include "platform/user_defaults.h"
#include "store/mail_store.h"
#include "sync/account_syncer.h"
#include "sync/session/imap_session.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tolvex {

namespace {

// Adding an account rewrites the accounts file and then the list in memory. Removing one runs as a
// coroutine that first stops the account's live work, then deletes its stored mail, and only if
// that did not throw goes on to the keychain entries and the accounts file. The session is closed
// on a pool worker, which may post back to the loop to delete rows a second time. The e-mail
// address is the key that ties these steps together.
constexpr const char* accountColorsKey = "accountColors";

// Works on its own copy, so the caller's list stays as it was. The match is exact, letter case
// included; duplicates of the address all go, and a list without it comes back unchanged.
std::vector<AccountConfig> withoutAddress(std::vector<AccountConfig> list, const std::string& address) {
    std::erase_if(list, [&](const AccountConfig& entry) { return entry.email == address; });
    return list;
}

// Closes the removed account's session on a worker. With `sweep`, then waits there until the syncer's
// last operation has let go of the session: one that was already running may have written rows of the
// account after they were deleted. Those are deleted again on the loop, unless the account has been
// connected or is connecting again by then.
void closeAndSweep(const std::shared_ptr<AccountRuntime>& runtime, const std::weak_ptr<AppModel>& weak,
                   std::shared_ptr<PostQueue> loop, bool sweep) {
    const std::shared_ptr<AccountSyncer> syncer = runtime->syncer;
    IMAPSession* const session = runtime->session;
    const std::string address = runtime->config.email;
    // expectPost announces the postExpected call made by the worker, so the two must stay paired.
    // Without a sweep the worker returns before posting, and nothing may be announced.
    if (sweep) {
        loop->expectPost();
    }
    ThreadPool::shared().submit([syncer, session, weak, loop, address, sweep] {
        if (session) {
            session->close();
        }
        if (!sweep) {
            return;
        }
        // The empty body does no work of its own: getting the exclusive turn is the wait.
        if (syncer) {
            syncer->exclusive(false, [] {});
        }
        // Holding the model weakly means a waiting sweep does not keep it alive. If it has gone by
        // now, the store is null and nothing is deleted.
        loop->postExpected([weak, address] {
            const std::shared_ptr<AppModel> model = weak.lock();
            const std::shared_ptr<MailStore> store = model ? model->store.get() : nullptr;
            if (!store || model->runtimes->contains(address) || model->connectTasks->contains(address)) {
                return;
            }
            try {
                store->deleteAccountData(address);
            } catch (const std::exception& error) {
                Log::warning("Could not delete the last mail data of " + address + ": " + error.what());
            }
        });
    });
}

} // namespace

void AppModel::addAccount(const AccountConfig& account) {
    // The list comes from the file, not from `accounts`. An entry with the same address is
    // replaced and moves to the end: adding a to [a, b] gives [b, a].
    std::vector<AccountConfig> list =
        withoutAddress(AccountsFile(accountsFile()).load().accounts, account.email);
    list.push_back(account);
    // Saving comes before the assignments, so if it throws, the list in memory and the open dialog
    // stay as they are.
    saveAccountList(list);
    accounts = std::move(list);
    showAddAccount = false;
}

// The model and the account are taken by value because the coroutine suspends at the keychain
// calls and needs both afterwards.
Task<void> AppModel::removeAccount(std::shared_ptr<AppModel> model, AccountConfig account) {
    const std::string address = account.email;

    if (const auto task = model->connectTasks->find(address); task != model->connectTasks->end()) {
        // The handle is copied out because erasing the entry destroys the one in the map.
        const TaskHandle handle = task->second;
        model->connectTasks.mutate([&](auto& tasks) { tasks.erase(address); });
        handle.cancel();
    }
    model->lostConnections.mutate([&](std::set<std::string>& lost) { lost.erase(address); });
    model->accountFolderLists.mutate([&](auto& lists) { lists.erase(address); });
    std::shared_ptr<AccountRuntime> runtime;
    if (const auto found = model->runtimes->find(address); found != model->runtimes->end()) {
        // This pointer keeps the runtime alive after it leaves the map; closeAndSweep still needs
        // its syncer and session. Leaving the map also matters to the sweep, which skips an
        // address it finds there.
        runtime = found->second;
        model->runtimes.mutate([&](Runtimes& map) { map.erase(address); });
        runtime->stopTasks();
    }

    const std::optional<FolderRef> selected = model->selectedFolder.get();
    // The count still includes the account being removed. With two accounts one will remain, so
    // the combined inbox is dropped and that account's own inbox can be chosen further down; with
    // three, two remain and the combined view is kept.
    if (selected && ((selected->isFolder() && selected->account == address) ||
                     (selected->kind == FolderRef::Kind::allInboxes && model->accounts->size() < 3))) {
        model->pushTask->cancel();
        model->selectedFolder = std::nullopt;
    }

    // The window app's theme holds the map in memory: change it there, which writes the key.
    ThemeSettings* const theme = ThemeSettings::sharedIfMade();
    // The theme counts only if it uses the very same defaults object as this model, hence the
    // comparison of addresses.
    if (theme != nullptr && &theme->defaults() == &model->defaults()) {
        ThemeSettings::AccountColors colors = *theme->accountColors;
        if (colors.erase(address) > 0) {
            theme->accountColors = std::move(colors);
        }
    } else {
        try {
            nlohmann::json colors =
                model->defaults().value(accountColorsKey).value_or(nlohmann::json::object());
            // A stored value that is not a JSON object is left alone, since erasing by key from
            // one would throw.
            if (colors.is_object() && colors.contains(address)) {
                colors.erase(address);
                model->defaults().set(accountColorsKey, colors);
            }
        } catch (const std::exception& error) {
            Log::warning("Could not forget the colour of " + address + ": " + error.what());
        }
    }

    // Having no open store counts as success, as there is nothing to delete. Only a throwing
    // delete turns this false, which keeps the credentials and the entry in the accounts file.
    bool dataDeleted = true;
    if (const std::shared_ptr<MailStore> store = model->store.get()) {
        try {
            store->deleteAccountData(address);
        } catch (const std::exception& error) {
            dataDeleted = false;
            model->lastError = std::string(error.what());
        }
    }
    if (runtime) {
        closeAndSweep(runtime, model, model->loop().postQueue(), dataDeleted && model->store.get());
    }

    if (dataDeleted) {
        const std::string key = account.credentialKey();
        const Keychain keychain = model->keychain();
        co_await keychain.deleteAsync(Keychain::imapPasswordService, key);
        co_await keychain.deleteAsync(Keychain::oauthTokensService, key);

        try {
            setHiddenFromAgents(model->defaults(), false, address);
        } catch (const std::exception& error) {
            Log::warning("Could not update the accounts hidden from agents: " + std::string(error.what()));
        }

        // Read after the keychain calls have finished, so an account added to the file while they
        // were suspended is not lost by this save.
        const std::vector<AccountConfig> list =
            withoutAddress(AccountsFile(model->accountsFile()).load().accounts, address);
        try {
            model->saveAccountList(list);
            model->accounts = list;
        } catch (const std::exception& error) {
            model->lastError = std::string(error.what());
        }
    }

    model->unread.mutate([&](auto& counts) {
        // Counts under a key that is not a folder, such as the combined inbox, stay in the map.
        std::erase_if(counts, [&](const auto& entry) {
            return entry.first.isFolder() && entry.first.account == address;
        });
    });
    model->reloadDraftsAndScheduled();

    // A selection that survived the removal is left alone. Otherwise a single remaining account
    // shows its inbox, provided it has a runtime that knows the inbox path, and several accounts
    // show the combined inbox.
    if (!model->selectedFolder->has_value() && !model->accounts->empty()) {
        if (model->accounts->size() == 1) {
            const auto remaining = model->runtimes->find(model->accounts->front().email);
            if (remaining != model->runtimes->end()) {
                if (const std::optional<std::string> inbox = remaining->second->inboxPath()) {
                    model->selectedFolder = FolderRef::folder(remaining->second->config.email, *inbox);
                }
            }
        } else {
            model->selectedFolder = FolderRef::allInboxes();
        }
    }

    model->selection = {};
    model->refreshSmartMailboxCounts();
    model->reloadMessageList(true);
    if (model->accounts->empty()) {
        model->messages = {};
        model->showAddAccount = true;
    }
    model->status = "Removed " + address + " from this computer";
}

} // namespace tolvex
