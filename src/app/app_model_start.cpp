// Start-up: opening the store with the database key, reading the accounts and the first-run decision.
#include "app/accounts/accounts_file.h"
#include "app/app_model.h"
#include "app/shared_ledger.h"
#include "content/outgoing_message.h"
#include "net/network_ledger.h"
#include "platform/async/on_executor.h"
#include "platform/async/post_queue.h"
#include "platform/log.h"
#include "platform/user_defaults.h"
#include "store/mail_store.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

namespace tolvex {

namespace {

constexpr const char* storeFileName = "mail.sqlite";

// Uses the overload that reports through an error code, so a file that does not exist gives false
// instead of an exception. A file of zero bytes also counts as holding nothing.
bool holdsData(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    return !error && size > 0;
}

// A payload that cannot be read gets the same placeholder as an empty subject, so one bad draft
// stays in the list and does not end the loop in reloadDraftsAndScheduled.
std::string subjectOf(const Bytes& payload) {
    try {
        const std::string subject = OutgoingMessage::fromJsonPayload(payload).subject;
        return subject.empty() ? "(no subject)" : subject;
    } catch (const std::exception&) {
        return "(no subject)";
    }
}

} // namespace

AppModel::StoreKeyMissing::StoreKeyMissing()
    : std::runtime_error(
          "The database key is missing from the keyring; the mail database was left untouched.") {}

// Runs the start in a fixed order: store, accounts, connections, then drafts and scheduled mail.
// The flag is set before the first suspension, so a second call made while the store is still
// opening returns at once.
Task<void> AppModel::startModel(std::shared_ptr<AppModel> model) {
    if (model->started.get()) {
        co_return;
    }
    model->started = true;
    // Covers StoreKeyMissing as well as errors from the keyring and the database. The account list
    // is not read in that case, so accountsLoaded is not set here.
    try {
        co_await openStore(model);
    } catch (const std::exception& error) {
        model->lastError = std::string(error.what());
        model->status = "Error";
        co_return;
    }

    model->accounts = AccountsFile(model->accountsFile()).load().accounts;
    model->accountsLoaded = true;
    if (model->accounts->empty()) {
        // Without accounts, a finished onboarding or a headless run leads straight to the account
        // form; otherwise the onboarding comes first.
        if (model->defaults().boolForKey("onboardingDone") || model->headless.get()) {
            model->showAddAccount = true;
        } else {
            model->showOnboarding = true;
        }
        co_return;
    }

    // The connect tasks are all started before the first wait, so a slow account does not hold
    // back the start of the next one. Accounts that already have a runtime are passed over.
    std::vector<AsyncStream<bool>> waits;
    const std::vector<AccountConfig> accounts = model->accounts.get();
    for (const AccountConfig& account : accounts) {
        if (model->runtimes->contains(account.email)) {
            continue;
        }
        auto [done, input] = AsyncStream<bool>::make();
        model->startConnectTask(account, std::move(input));
        waits.push_back(std::move(done));
    }
    for (AsyncStream<bool>& done : waits) {
        // Ends (with nothing) once the connect task is over.
        const std::optional<bool> ended = co_await done.next();
        (void)ended;
    }
    model->reloadDraftsAndScheduled();
}

// Can be called repeatedly: startModel and updateCheckTask both await it, and it returns early
// once a store is set. Failures to get the key or open the database reach the caller as
// exceptions.
Task<void> AppModel::openStore(std::shared_ptr<AppModel> model) {
    if (model->store.get()) {
        co_return;
    }
    const Keychain keychain = model->keychain();
    std::optional<std::string> key = co_await keychain.readStoreKeyAsync();
    // Another caller may have opened the store during the wait, so the check is repeated after
    // each suspension.
    if (model->store.get()) {
        co_return;
    }
    const std::filesystem::path file = model->environment().dataFolder / storeFileName;
    if (!key) {
        // A new key can only open a new database: never let it replace the one the mail is in.
        if (holdsData(file)) {
            throw StoreKeyMissing();
        }
        // The keyring functions take and return the key as a string, so the raw bytes are carried
        // over one to one and turned back into Bytes before opening.
        const Bytes generated = MailStore::generateKey();
        std::string fresh(generated.begin(), generated.end());
        auto saveUnlessPresent = [keychain, fresh]() -> std::string {
            // Another process may have made the key meanwhile: keep and use that one.
            if (std::optional<std::string> existing = keychain.readStoreKey()) {
                return *existing;
            }
            keychain.save(fresh, Keychain::storeKeyService, Keychain::storeKeyAccount);
            return fresh;
        };
        std::string saved = co_await onExecutor(std::move(saveUnlessPresent));
        // The returned key counts, not the generated one: if another process saved its key first,
        // a database opened with the generated key would not match the keyring.
        key = std::move(saved);
        if (model->store.get()) {
            co_return;
        }
    }

    // Opened on the loop, without a suspension between the check above and the store, so that two
    // callers never open two handles. A key of the wrong length throws std::invalid_argument here.
    const Bytes rawKey(key->begin(), key->end());
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    auto opened = std::make_shared<MailStore>(file.string(), rawKey);
    // From here on the early checks in this function see the store, so a caller resuming from its
    // wait returns without opening another.
    model->store = opened;
    // Called on the thread that finds the damage, perhaps inside a store operation.
    opened->onDamage(
        [inbox = model->loop().postQueue(), weak = std::weak_ptr<AppModel>(model)](const std::string& text) {
            // Posting moves the change of the model's fields to the loop. The weak pointer avoids
            // a cycle, since the model owns the store and the store holds this handler.
            inbox->post([weak, text] {
                if (const std::shared_ptr<AppModel> shown = weak.lock()) {
                    shown->showStoreDamage(text);
                }
            });
        });
    auto ledger = std::make_shared<NetworkLedger>(opened);
    model->ledger = ledger;
    SharedLedger::set(ledger);
    model->startExternalWatch();
    // Templates are not essential for the start: if they cannot be read, the list is empty and the
    // store stays open.
    try {
        model->templates = opened->fetchTemplates();
    } catch (const std::exception&) {
        model->templates = {};
    }
}

void AppModel::showStoreDamage(const std::string& text) {
    storeDamage = text;
    lastError = text;
    status = std::string("Error");
}

// If the setting cannot be saved, the onboarding still closes for this run. The next start shows
// it again if there are no accounts by then and the run is not headless.
void AppModel::finishOnboarding() {
    try {
        defaults().set("onboardingDone", true);
    } catch (const std::exception& error) {
        Log::warning(std::string("Could not save the first-run setting: ") + error.what());
    }
    showOnboarding = false;
}

// Collects both lists in local variables and publishes them at the end, so observers do not see
// half-filled lists. The two reads of an account have separate try blocks: if its drafts fail, its
// scheduled mail is still read, and so are the other accounts.
void AppModel::reloadDraftsAndScheduled() {
    const std::shared_ptr<MailStore> handle = store.get();
    if (!handle) {
        drafts = {};
        return;
    }
    std::vector<DraftSummary> draftList;
    std::vector<ScheduledSummary> scheduledList;
    const auto now =
        std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    for (const AccountConfig& account : accounts.get()) {
        try {
            for (const DraftRecord& record : handle->fetchDrafts(account.email)) {
                if (record.id) {
                    draftList.push_back({*record.id, account.email, subjectOf(record.payload), record.note});
                }
            }
        } catch (const std::exception&) {
        }
        try {
            for (const OutgoingRecord& record : handle->fetchOutgoing(account.email)) {
                // Leaves out mail being sent and untried mail due within 60 seconds or already
                // due. With no attempts, mail due in 10 seconds is hidden and mail due in two
                // hours is listed; after one failed attempt it is listed whatever its time.
                if (!record.id || record.state == OutgoingRecord::State::sending ||
                    (record.attempts <= 0 && record.notBefore - now <= std::chrono::seconds(60))) {
                    continue;
                }
                OutgoingMessage message;
                // Unlike a draft, an outgoing record with an unreadable payload is dropped from
                // the list.
                try {
                    message = OutgoingMessage::fromJsonPayload(record.payload);
                } catch (const std::exception&) {
                    continue;
                }
                // Stays empty for mail that has not been tried, which tells waiting mail from
                // failed mail.
                std::optional<std::string> reason;
                if (record.attempts >= 1) {
                    reason = record.lastError.value_or("The last try failed.");
                }
                scheduledList.push_back({*record.id, account.email,
                                         message.subject.empty() ? "(no subject)" : message.subject,
                                         MailAddress::formatList(message.to), record.notBefore, reason});
            }
        } catch (const std::exception&) {
        }
    }
    // Accounts were read one after another, so the times are mixed at this point. The stable sort
    // keeps the reading order for equal times.
    std::stable_sort(scheduledList.begin(), scheduledList.end(),
                     [](const ScheduledSummary& a, const ScheduledSummary& b) { return a.at < b.at; });
    drafts = std::move(draftList);
    scheduled = std::move(scheduledList);
}

} // namespace tolvex
