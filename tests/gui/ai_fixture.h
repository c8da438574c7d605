// What the AI views' tests share: the reader's model with a real store and network ledger in a
// temporary folder, the scripted model server on 127.0.0.1 as the provider (the local server kind), and
// ways to wait on the Qt loop.
#pragma once

#include "ai/model_server.h"
#include "gui/reader_fixture.h"
#include "net/network_ledger.h"
#include "store/mail_store.h"
#include "support/temp_dir.h"

#include <QTest>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

namespace tolvex::test {

struct AIModel : ReaderModel {
    TempDir storeFolder;
    std::shared_ptr<MailStore> store =
        std::make_shared<MailStore>((storeFolder / "mail.sqlite").string(), MailStore::generateKey());

    AIModel() {
        model->store = store;
        model->ledger = std::make_shared<NetworkLedger>(store);
    }

    void useServer(const ModelServer& server) {
        model->aiConfig = AIConfig{AIProviderKind::localServer, "m", server.httpBase() + "/v1"};
    }
    void useOnDevice() { model->aiConfig = AIConfig{AIProviderKind::appleOnDevice, "", ""}; }

    // A chat-completions answer with `content`.
    static ModelServer::Answer reply(const std::string& content) {
        const nlohmann::json body = {
            {"choices",
             {{{"message", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", "stop"}}}}};
        return ModelServer::Answer{200, body.dump(), {}};
    }

    // An inbox message of `account`, saved and read back with its row id.
    StoredMessage save(const std::string& account, std::int64_t uid, const std::string& subject,
                       const std::string& fromName = "Chloé Martin",
                       const std::string& fromAddress = "chloe@example.com", int minutesAgo = 5,
                       const std::string& snippet = "A few words.") {
        StoredMessage made;
        made.accountID = account;
        made.mailbox = "INBOX";
        made.uid = uid;
        made.messageID = "<m" + std::to_string(uid) + "-" + account + ">";
        made.threadID = made.messageID;
        made.subject = subject;
        made.fromName = fromName;
        made.fromAddress = fromAddress;
        made.date = std::chrono::time_point_cast<std::chrono::microseconds>(currentTimestamp()) -
                    std::chrono::minutes(minutesAgo);
        made.snippet = snippet;
        store->saveMessages({made});
        return *store->fetchMessageByUID(account, "INBOX", uid);
    }
};

// The text of the last user message of a logged chat-completions request.
inline std::string lastUserText(const nlohmann::json& request) {
    const nlohmann::json body = nlohmann::json::parse(request.at("body").get<std::string>());
    const nlohmann::json& messages = body.at("messages");
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (it->value("role", "") == "user") {
            return it->at("content").get<std::string>();
        }
    }
    return {};
}

// Runs the Qt loop until `done` holds or 30 seconds have passed.
inline bool waitFor(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, 30000);
}

} // namespace tolvex::test
