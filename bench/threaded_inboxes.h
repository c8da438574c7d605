// A store of `total` messages spread over the INBOX of `accountCount` accounts, every fourth message
// starting a conversation the next three answer, with the model's accounts and offline runtimes over it.
// For the benchmarks that need a model with many conversations.
#pragma once

#include "app/app_model.h"
#include "store/mail_store.h"
#include "sync/account_syncer.h"
#include "sync/session/offline_imap_session.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tolvex::bench {

// `flagEvery` flags every so many messages (0: none).
inline void seedThreadedInboxes(AppModel& model, const std::shared_ptr<MailStore>& store, int total,
                                int accountCount, int flagEvery = 0) {
    const Timestamp now = currentTimestamp();
    AppModel::Runtimes runtimes;
    std::vector<AccountConfig> accounts;
    for (int account = 0; account < accountCount; ++account) {
        const std::string email = "user" + std::to_string(account) + "@example.com";
        StoredFolder inbox;
        inbox.accountID = email;
        inbox.name = "INBOX";
        inbox.role = "inbox";
        store->saveFolders({inbox});
        std::vector<StoredMessage> rows;
        const int perAccount = total / accountCount;
        for (int n = 1; n <= perAccount; ++n) {
            StoredMessage row;
            row.accountID = email;
            row.mailbox = "INBOX";
            row.uid = n;
            row.messageID = "<m" + std::to_string(n) + "." + std::to_string(account) + "@example.org>";
            // Every fourth message answers the one before it, so conversations have several messages.
            if (n % 4 != 1) {
                row.inReplyTo =
                    "<m" + std::to_string(n - 1) + "." + std::to_string(account) + "@example.org>";
            }
            row.subject = "Subject " + std::to_string(n);
            row.fromName = "Sender";
            row.fromAddress = "sender" + std::to_string(n % 300) + "@example.org";
            row.date = now - std::chrono::minutes(perAccount - n);
            row.seen = n % 3 == 0;
            row.flagged = flagEvery > 0 && n % flagEvery == 0;
            row.snippet = "Preview text of message " + std::to_string(n);
            rows.push_back(std::move(row));
            if (rows.size() == 5000) {
                store->saveMessages(rows);
                rows.clear();
            }
        }
        store->saveMessages(rows);
        AccountConfig config;
        config.email = email;
        config.displayName = email;
        accounts.push_back(config);
        auto runtime = std::make_shared<AccountRuntime>();
        runtime->config = config;
        runtime->syncer =
            std::make_shared<AccountSyncer>(email, store, std::make_unique<OfflineIMAPSession>(),
                                            MailHTMLPipeline::standard(), 200, nullptr, true);
        runtime->folders = store->fetchFolders(email);
        runtimes[email] = runtime;
    }
    model.accounts = accounts;
    model.runtimes = runtimes;
}

} // namespace tolvex::bench
