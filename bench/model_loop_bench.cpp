// Starts the model on the poll loop with one account on a local Dovecot whose inbox holds `count`
// messages (default 20,000), all of them in the first sync's window, while another database connection
// writes every 20 ms. A 10 ms repeating timer measures how late the loop runs it; the aim is a lag of
// at most 50 ms. Run by hand: model_loop_bench [count].
#include "app/accounts/accounts_file.h"
#include "app/app_model.h"
#include "app/ports/live_imap_connector.h"
#include "net/imap/live_imap_session.h"
#include "platform/async/poll_run_loop.h"
#include "platform/async/spawn.h"
#include "platform/memory_secret_store.h"
#include "platform/user_defaults.h"
#include "store/mail_store.h"
#include "support/dovecot_server.h"
#include "support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace tolvex;

namespace {

// The live connector with a first-sync window as large as the folder.
class WholeFolderConnector final : public IMAPConnector {
public:
    WholeFolderConnector(TLSSettings tls, int window) : live_(std::move(tls)), window_(window) {}

    // Opening a session and making a transport are passed straight to the live connector; only
    // makeSyncer differs from it.
    std::unique_ptr<IMAPSession> openSession(const AccountConfig& account, const MailCredential& credential,
                                             std::shared_ptr<NetworkLedger> ledger,
                                             std::stop_token stop) override {
        return live_.openSession(account, credential, std::move(ledger), std::move(stop));
    }
    std::unique_ptr<SMTPTransport> makeTransport(const AccountConfig& account,
                                                 const MailCredential& credential,
                                                 std::shared_ptr<NetworkLedger> ledger) override {
        return live_.makeTransport(account, credential, std::move(ledger));
    }
    // Builds the syncer here instead of asking live_, because this is where window_ goes in as the
    // first sync's window.
    std::shared_ptr<AccountSyncer> makeSyncer(const AccountConfig& account, std::shared_ptr<MailStore> store,
                                              std::unique_ptr<IMAPSession> session,
                                              std::unique_ptr<SMTPTransport> transport,
                                              bool saveSentCopy) override {
        return std::make_shared<AccountSyncer>(account.email, std::move(store), std::move(session),
                                               MailHTMLPipeline::standard(), window_, std::move(transport),
                                               saveSentCopy);
    }

private:
    LiveIMAPConnector live_;
    int window_;
};

} // namespace

int main(int argc, char** argv) {
    // Line buffering makes each report appear as soon as its line ends, even when stdout is a pipe
    // or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // atoi turns an argument that is not a number into 0, and the seeding loop then appends
    // nothing.
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    test::DovecotServer dovecot;
    test::TempDir folder;
    const ServerEndpoint endpoint{"127.0.0.1", dovecot.imapsPort(), TransportSecurity::implicitTLS};
    {
        // The seeding session lives only in this block and is closed before the model exists, so
        // it takes no part in the measured run.
        const auto seeder =
            LiveIMAPSession::connect(endpoint, "alice", "secret", nullptr, "alice@example.org",
                                     TLSSettings{dovecot.certificatePath()});
        for (int i = 1; i <= count; ++i) {
            seeder->appendSent(OutgoingMessage::make(MailAddress::make("Ann", "ann@example.org"),
                                                     {MailAddress::make(std::nullopt, "alice@example.org")},
                                                     {}, {}, "Message " + std::to_string(i), "Body.", {},
                                                     std::nullopt, {}),
                               "INBOX");
        }
        seeder->close();
    }
    std::printf("seeded %d messages\n", count);

    // The environment keeps plain pointers to the loop and the defaults. Both are declared before
    // the model so that they are destroyed after it.
    PollRunLoop loop;
    UserDefaults defaults(folder / "settings.json");
    auto secrets = std::make_shared<MemorySecretStore>();
    AppModel::Environment environment;
    environment.loop = &loop;
    environment.defaults = &defaults;
    environment.dataFolder = folder.path();
    environment.secrets = secrets;
    // Passing count as the window lets the first sync cover every seeded message.
    environment.connector =
        std::make_shared<WholeFolderConnector>(TLSSettings{dovecot.certificatePath()}, count);
    const auto model = AppModel::make(environment);
    AccountConfig account;
    account.email = "alice@example.org";
    account.displayName = "Alice";
    account.imap = endpoint;
    account.username = "alice";
    // startModel is given no account: it has to find this one in the data folder and its password
    // in the secret store, so both are saved before the start is spawned.
    AccountsFile(folder / "accounts.json").save({account});
    secrets->save("secret", Keychain::imapPasswordService, account.credentialKey());

    // Atomic because the writer thread reads it while the main thread clears it.
    std::atomic<bool> writing{true};
    std::thread writer;
    std::chrono::steady_clock::duration worst{};
    // The time the next tick is due. It starts before the model is spawned, so whatever runs ahead
    // of the first tick counts as lag too.
    auto expected = std::chrono::steady_clock::now();
    const auto started = expected;
    std::function<void()> tick;
    // Re-arms itself by name and captures locals by reference, so those must stay alive as long as
    // the loop can run it. A tick at 100 ms sets the next one due at 110 ms; if that runs at 145
    // ms, the lag is 35 ms.
    tick = [&] {
        const auto now = std::chrono::steady_clock::now();
        worst = std::max(worst, now - expected);
        // The first sync's report says how many it stored.
        if (model->status.get() == std::to_string(count) + " new for alice@example.org" ||
            now - started > std::chrono::minutes(5)) {
            // Returning without a new timer ends the ticks. After the five-minute limit the
            // figures are still printed, with however many messages were stored by then.
            loop.quit();
            return;
        }
        // joinable() stays true from the thread's start until the join, so a single writer is
        // started, at the first tick that finds the store open.
        if (!writer.joinable() && model->store.get()) {
            const std::string key = *secrets->read(Keychain::storeKeyService, Keychain::storeKeyAccount);
            writer = std::thread([&, key] {
                // A second MailStore on the same file, opened with the same key, gives the writer
                // its own connection. The key is captured by value because the tick's local is
                // gone once it returns.
                MailStore other((folder / "mail.sqlite").string(), Bytes(key.begin(), key.end()));
                for (int i = 0; writing; ++i) {
                    other.addImageSender("sender" + std::to_string(i % 100) + "@example.net");
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            });
        }
        // Counted from the start of this tick, while the timer is armed at its end, so the tick's
        // own work shows up as lag as well.
        expected = now + std::chrono::milliseconds(10);
        loop.addTimerAfter(std::chrono::milliseconds(10), tick);
    };
    loop.post(tick);
    spawn(loop, AppModel::startModel(model));
    loop.run();
    // Cleared before the join, which would otherwise wait forever; the writer notices after its
    // current write and sleep. No writer exists if the store never opened, and joining an
    // unstarted thread throws.
    writing = false;
    if (writer.joinable()) {
        writer.join();
    }
    const double lag = std::chrono::duration<double, std::milli>(worst).count();
    const auto stored = model->store.get() ? model->store.get()->fetchUIDs(account.email, "INBOX").size() : 0;
    std::printf("synced %lld messages in %.1f s; worst loop lag %.1f ms (%s)\n",
                static_cast<long long>(stored),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), lag,
                lag <= 50 ? "within 50 ms" : "OVER 50 ms");
    // The account has no runtime if it never connected. Otherwise its tasks are stopped while the
    // model and the loop still exist.
    if (const auto runtime = model->runtimes->find(account.email); runtime != model->runtimes->end()) {
        runtime->second->stopTasks();
    }
    // The exit code depends on the lag alone, not on how many messages were synced.
    return lag <= 50 ? 0 : 1;
}
