/*
 * Checks the small value and stream types around a mail session without a server or a store. The
 * offline session must refuse server operations with one fixed error yet still answer questions
 * that need no connection. Endpoints go to JSON and back, and malformed ones are refused; searches
 * and send failures are checked as plain values. The folder change stream is the only part with
 * threads: a producer yields, a consumer blocks for the next signal, and finishing the stream or a
 * stop request ends that wait.
 */
#include "sync/session/folder_watch.h"
#include "sync/session/offline_imap_session.h"
#include "sync/session/send_failure.h"
#include "sync/session/server_endpoint_json.h"
#include "sync/session/server_search.h"
#include "sync/session/server_tab.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <future>
#include <thread>

namespace tolvex {
namespace {

const char* const offlineText = "This process has no connection to the mail server.";

// Passes only if the call throws Offline with the exact text. A normal return is recorded as a
// failure, and an error of another type is not caught here, so it fails the running test.
template <typename Call> void expectOffline(Call call) {
    try {
        call();
        ADD_FAILURE() << "no error";
    } catch (const OfflineIMAPSession::Offline& error) {
        EXPECT_STREQ(error.what(), offlineText);
    }
}

TEST(OfflineSession, FailsEveryServerOperationWithTheOfflineText) {
    OfflineIMAPSession session;
    const OutgoingMessage message;
    expectOffline([&] { session.listFolders(); });
    expectOffline([&] { session.select("INBOX"); });
    expectOffline([&] { session.headersInSequenceRange(200, 50); });
    expectOffline([&] { session.headersInUIDRange({1, 10}); });
    expectOffline([&] { session.headersForUIDs({1}); });
    expectOffline([&] { session.search(ServerSearch{"x", {}, std::nullopt, false}); });
    expectOffline([&] { session.flagsInUIDRange({1, 10}); });
    expectOffline([&] { session.changedFlagsInUIDRange({1, 10}, 5); });
    expectOffline([&] { session.rawMessage(1); });
    expectOffline([&] { session.setFlag(MailFlag::seen, true, {1}); });
    expectOffline([&] { session.move({1}, "Archive"); });
    expectOffline([&] { session.createFolder("Snoozed"); });
    expectOffline([&] { session.expunge({1}); });
    expectOffline([&] { session.appendDraft(message, "Drafts"); });
    expectOffline([&] { session.appendSent(message, "Sent"); });
    expectOffline([&] { session.watch("INBOX"); });
}

// These calls must not throw. The tab query answers nullopt, which is distinct from an empty set
// of UIDs.
TEST(OfflineSession, AnswersWhatNeedsNoServer) {
    OfflineIMAPSession session;
    EXPECT_FALSE(session.supportsUIDPlus());
    EXPECT_NO_THROW(session.close());
    EXPECT_EQ(session.tabUIDs(ServerTab::promotions, {1, 100}), std::nullopt);
}

TEST(ServerEndpointJSON, RoundTripsWithTheRawSecurity) {
    for (const auto security :
         {TransportSecurity::implicitTLS, TransportSecurity::startTLS, TransportSecurity::plainText}) {
        const ServerEndpoint endpoint{"imap.example.com", 993, security};
        // The endpoint is read back both from the JSON value and from its printed text, so a loss
        // in either step shows.
        const nlohmann::json json = endpoint;
        EXPECT_EQ(json.size(), 3u);
        EXPECT_EQ(json.at("security"), std::string(toRaw(security)));
        EXPECT_EQ(json.get<ServerEndpoint>(), endpoint);
        EXPECT_EQ(nlohmann::json::parse(json.dump()).get<ServerEndpoint>(), endpoint);
    }
    // Pins the stored form to the letter. nlohmann::json sorts object keys by default, hence host,
    // port, security.
    EXPECT_EQ(nlohmann::json(ServerEndpoint{"h", 1, TransportSecurity::startTLS}).dump(),
              R"({"host":"h","port":1,"security":"startTLS"})");
}

// In order: no host, no port, no security, an unknown security value, a known one in the wrong
// case, and a port given as a string. There are no defaults and no lenient matching.
TEST(ServerEndpointJSON, RefusesMissingKeysAndUnknownSecurity) {
    for (const char* text :
         {R"({"port":993,"security":"implicitTLS"})", R"({"host":"h","security":"startTLS"})",
          R"({"host":"h","port":993})", R"({"host":"h","port":993,"security":"tls"})",
          R"({"host":"h","port":993,"security":"StartTLS"})",
          R"({"host":"h","port":"993","security":"startTLS"})"}) {
        EXPECT_ANY_THROW(nlohmann::json::parse(text).get<ServerEndpoint>()) << text;
    }
}

// The two trailing settings narrow a search but do not make one: even with both true there are no
// criteria. An empty text counts like an absent one.
TEST(ServerSearchCriteria, OnlyTextOrSendersCount) {
    EXPECT_FALSE((ServerSearch{std::nullopt, {}, true, true}.hasCriteria()));
    EXPECT_FALSE((ServerSearch{"", {}, false, false}.hasCriteria()));
    EXPECT_TRUE((ServerSearch{"invoice", {}, std::nullopt, false}.hasCriteria()));
    EXPECT_TRUE((ServerSearch{std::nullopt, {"bob"}, std::nullopt, false}.hasCriteria()));
}

TEST(FolderChanges, BurstsMergeIntoOneSignalAndStopEndsAWaitingConsumer) {
    auto changes = FolderWatch::makeChangeStream();
    bool stopped = false;
    // The watch ends through this callback. It has to finish the stream, since that is what wakes
    // a consumer blocked in nextChange().
    const FolderWatch watch(changes, [&] {
        stopped = true;
        changes->finish();
    });
    changes->yield();
    changes->yield();
    changes->yield();
    // Three yields came before anyone consumed, and this one call takes them all.
    EXPECT_TRUE(watch.nextChange());

    auto waiting = std::async(std::launch::async, [&] { return watch.nextChange(); });
    // Still waiting after 50 ms, so the other two yields left no signal behind.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    watch.stop();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
    EXPECT_TRUE(stopped);
    // A finished stream stays finished: a later yield does not bring it back.
    changes->yield();
    EXPECT_FALSE(watch.nextChange());
}

// The token cancels a single wait, unlike finish(), which ends the stream. The request may come
// before or after the other thread starts waiting; the result is false either way.
TEST(FolderChanges, AStopRequestEndsTheWaitButNotTheStream) {
    auto changes = FolderWatch::makeChangeStream();
    std::stop_source stop;
    auto waiting = std::async(std::launch::async, [&] { return changes->next(stop.get_token()); });
    stop.request_stop();
    EXPECT_FALSE(waiting.get());
    changes->yield();
    EXPECT_TRUE(changes->next());
}

// Both parts count: the same reason with another kind differs, and so does the same kind with
// another reason.
TEST(SendFailureValue, EqualWhenKindAndReasonAre) {
    EXPECT_EQ(SendFailure::retryable("later"), SendFailure::retryable("later"));
    EXPECT_FALSE(SendFailure::retryable("later") == SendFailure::permanent("later"));
    EXPECT_FALSE(SendFailure::unsafeToRetry("a") == SendFailure::unsafeToRetry("b"));
    EXPECT_STREQ(SendFailure::permanent("Mailbox unavailable").what(), "Mailbox unavailable");
}

} // namespace
} // namespace tolvex
