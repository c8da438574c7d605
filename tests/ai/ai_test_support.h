// What the AI provider tests share: a store with its network ledger in a temporary folder, clients
// pointed at a ModelServer, and the error a task ended with.
#pragma once

#include "ai/ai_error.h"
#include "ai/model_server.h"
#include "net/http/ledgered_http.h"
#include "net/network_ledger.h"
#include "net/task_runner.h"
#include "store/mail_store.h"
#include "store/records/network_event.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tolvex {

inline void PrintTo(const AIError& error, std::ostream* out) {
    *out << "AIError(" << error.what() << ")";
}

} // namespace tolvex

namespace tolvex::test {

class LedgerFolder {
public:
    LedgerFolder()
        : store_(std::make_shared<MailStore>((folder_ / "mail.sqlite").string(), MailStore::generateKey())),
          ledger_(std::make_shared<NetworkLedger>(store_)) {}

    const std::shared_ptr<NetworkLedger>& ledger() const { return ledger_; }
    // Oldest first.
    std::vector<NetworkEvent> rows() const {
        std::vector<NetworkEvent> events = store_->fetchNetworkEvents(1000);
        std::reverse(events.begin(), events.end());
        return events;
    }

private:
    TempDir folder_;
    std::shared_ptr<MailStore> store_;
    std::shared_ptr<NetworkLedger> ledger_;
};

// A client with the providers' 180-second time-out that trusts `server`'s certificate (when it has one)
// and sends `connectTo` hosts to it.
inline LedgeredHTTP clientFor(const ModelServer& server, const std::shared_ptr<NetworkLedger>& ledger,
                              const std::vector<std::string>& connectTo = {}) {
    auto configuration = std::make_shared<LedgeredHTTP::Configuration>();
    if (!server.certificate().empty()) {
        configuration->trustAnchorFile = server.certificate();
    }
    for (const std::string& host : connectTo) {
        configuration->connectTo.push_back(server.connectTo(host));
    }
    return LedgeredHTTP(ledger, configuration, std::chrono::seconds(180));
}

// The AIError that running `task` threw; fails the test when it threw nothing or something else.
template <class T> std::optional<AIError> aiErrorOf(Task<T> task) {
    try {
        runTask(std::move(task));
        ADD_FAILURE() << "no error";
    } catch (const AIError& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "another error: " << other.what();
    }
    return std::nullopt;
}

// A peer that is missing on a developer machine skips; in continuous integration it fails.
#define TOLVEX_SKIP_OR_FAIL(reason)                                                                          \
    do {                                                                                                     \
        const char* ci = std::getenv("CI");                                                                  \
        if (ci != nullptr && std::string(ci) == "true") {                                                    \
            FAIL() << reason;                                                                                \
        }                                                                                                    \
        GTEST_SKIP() << reason;                                                                              \
    } while (false)

} // namespace tolvex::test
