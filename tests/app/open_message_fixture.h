// A model over a real store in a temporary folder with a spy desktop, and accounts whose runtimes hold
// syncers over scripted IMAP sessions whose server search the test scripts. Accounts are put into
// `runtimes` directly, their folders listed as a connection would leave them.
#pragma once

#include "app/mailbox_fixture.h"
#include "app/model_fixture.h"
#include "app/spy_desktop.h"
#include "net/network_ledger.h"
#include "privacy/mail_html_pipeline.h"
#include "store/mail_store.h"
#include "sync/account_syncer.h"
#include "sync/fake_imap_session.h"
#include "sync/syncer_test_support.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvex::test {

// A syncer whose server search answers what the test says (or fails), and records the texts asked.
class ScriptedSearchSyncer : public AccountSyncer {
public:
    using AccountSyncer::AccountSyncer;

    std::vector<std::int64_t> searchServer(const std::string& text, std::size_t limit) override {
        if (duringSearch) {
            duringSearch();
        }
        const std::lock_guard guard(mutex_);
        searches_.push_back(text);
        limits_.push_back(limit);
        if (failSearch_) {
            throw std::runtime_error("The server did not answer.");
        }
        return hits_;
    }

    void answerSearch(std::vector<std::int64_t> hits, bool fail = false) {
        const std::lock_guard guard(mutex_);
        hits_ = std::move(hits);
        failSearch_ = fail;
    }
    std::vector<std::string> searches() const {
        const std::lock_guard guard(mutex_);
        return searches_;
    }
    // Runs on the worker inside every search; set while no search runs.
    std::function<void()> duringSearch;

    std::vector<std::size_t> limits() const {
        const std::lock_guard guard(mutex_);
        return limits_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::int64_t> hits_;
    bool failSearch_ = false;
    std::vector<std::string> searches_;
    std::vector<std::size_t> limits_;
};

// Points XDG_RUNTIME_DIR at a temporary folder for the fixture's life, so that temporary attachment
// copies stay inside the test's files.
class PrivateRuntimeDir {
public:
    PrivateRuntimeDir() {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
            old_ = old;
        }
        ::setenv("XDG_RUNTIME_DIR", folder_.path().c_str(), 1);
    }
    ~PrivateRuntimeDir() {
        if (old_) {
            ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }
    PrivateRuntimeDir(const PrivateRuntimeDir&) = delete;
    PrivateRuntimeDir& operator=(const PrivateRuntimeDir&) = delete;
    const std::filesystem::path& path() const { return folder_.path(); }

private:
    TempDir folder_;
    std::optional<std::string> old_;
};

class OpenMessageFixture : public ModelFixture {
public:
    OpenMessageFixture()
        : store(std::make_shared<MailStore>((folder / "mail.sqlite").string(), syncerTestKey())) {
        model = AppModel::make(environment());
        model->store = store;
        model->ledger = std::make_shared<NetworkLedger>(store);
    }

    AppModel::Environment environment() {
        AppModel::Environment made;
        made.loop = &loop;
        made.defaults = &defaults;
        made.dataFolder = folder.path();
        made.secrets = secrets;
        made.desktop = desktop;
        return made;
    }

    // Connects an account with INBOX, Archive and Sent on a scripted server; the server stays owned by
    // the account's syncer.
    FakeIMAPSession& addAccount(const std::string& email, std::unique_ptr<SMTPTransport> smtp = nullptr,
                                std::vector<MailAddress> aliases = {}) {
        auto session = std::make_unique<FakeIMAPSession>();
        FakeIMAPSession& server = *session;
        server.addFolder({"INBOX", FolderRole::inbox, true}, 7);
        server.addFolder({"Archive", FolderRole::archive, true}, 7);
        server.addFolder({"Sent", FolderRole::sent, true}, 7);
        auto syncer = std::make_shared<ScriptedSearchSyncer>(
            email, store, std::move(session), MailHTMLPipeline::standard(), 200, std::move(smtp), true);
        syncer->refreshFolders();
        AccountConfig config;
        config.email = email;
        config.displayName = "Me";
        if (!aliases.empty()) {
            config.aliases = std::move(aliases);
        }
        model->accounts.mutate([&](std::vector<AccountConfig>& list) { list.push_back(config); });
        auto runtime = std::make_shared<AccountRuntime>();
        runtime->config = config;
        runtime->syncer = syncer;
        runtime->folders = store->fetchFolders(email);
        model->runtimes.mutate([&](AppModel::Runtimes& map) { map[email] = runtime; });
        servers[email] = &server;
        return server;
    }

    ScriptedSearchSyncer& syncer(const std::string& email) {
        return static_cast<ScriptedSearchSyncer&>(*model->runtimes->at(email)->syncer);
    }

    // Puts the message on the server and syncs the folder; gives its row id.
    std::int64_t deliver(const std::string& email, const std::string& mailbox, const RemoteHeader& header,
                         Bytes raw = {}) {
        const std::uint32_t uid =
            servers.at(email)->addMessage(mailbox, header, raw.empty() ? plainMail(header) : raw);
        syncer(email).sync(mailbox);
        return *store->fetchMessageByUID(email, mailbox, uid)->id;
    }

    // Lists the row and opens it as the reader would, its body fetched from the server.
    void openMessage(std::int64_t rowID) {
        const StoredMessage message = store->fetchMessagesByID({rowID}).at(0);
        model->inboxTab = std::nullopt;
        model->selectedFolder = FolderRef::folder(message.accountID, message.mailbox);
        model->reloadMessageList(true);
        model->selection = std::set<std::int64_t>{rowID};
        loop.runUntilIdle();
        ASSERT_TRUE(model->selectedMessage().has_value());
    }

    // The queued outgoing messages of the account, oldest first.
    std::vector<OutgoingMessage> outbox(const std::string& email) {
        std::vector<OutgoingMessage> queued;
        for (const OutgoingRecord& record : store->fetchOutgoing(email)) {
            queued.push_back(OutgoingMessage::fromJsonPayload(record.payload));
        }
        return queued;
    }

    std::shared_ptr<SpyDesktop> desktop = std::make_shared<SpyDesktop>();
    std::shared_ptr<MailStore> store;
    std::shared_ptr<AppModel> model;
    // The scripted server of each account, owned by its syncer.
    std::map<std::string, FakeIMAPSession*> servers;
};

} // namespace tolvex::test
