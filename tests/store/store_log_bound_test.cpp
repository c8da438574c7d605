// Under a stream of header writes back to back, in the sizes the sync engine commits them, the
// write-ahead log stays within twice its limit and, once the writes end and the log is copied, shrinks back
// to at most its limit while the store is still open.
#include "store/codec/encrypted_connection.h"
#include "store/mail_store.h"
#include "store_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace tolvex {
namespace {

constexpr int kMessages = 50000;
// The log file of a full limit: its header and 20,000 frames of a 4 KiB page each.
constexpr std::int64_t kLimitBytes =
    32 + std::int64_t{EncryptedConnection::kAutoCheckpointPages} * (4096 + 24);

std::int64_t sizeOf(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_size : 0;
}

StoredMessage header(int uid) {
    std::optional<std::string> inReplyTo;
    if (uid > 1 && uid % 3 == 0)
        inReplyTo = "<m" + std::to_string(std::max(1, uid - 1 - uid * 7 % 300)) + "@example.org>";
    StoredMessage message(std::nullopt, "ann@example.org", "INBOX", uid,
                          "<m" + std::to_string(uid) + "@example.org>",
                          "Subject of message " + std::to_string(uid), "Sender " + std::to_string(uid % 500),
                          "sender" + std::to_string(uid % 500) + "@example.org",
                          Timestamp(std::chrono::seconds(1600000000 + std::int64_t{uid} * 60)),
                          "A preview text of a message, long enough to look like one: " + std::to_string(uid),
                          uid % 4 != 0, uid % 20 == 0, false, 4000 + uid % 1000, inReplyTo, std::nullopt);
    message.references = inReplyTo;
    return message;
}

class StoreLogBound : public testing::TestWithParam<int> {};

TEST_P(StoreLogBound, StaysWithinTwiceItsLimitAndShrinksBackAfterTheWrites) {
    const int perCommit = GetParam();
    const test::TemporaryFolder folder;
    const std::string path = (folder.path() / "mail.sqlite").string();
    const std::string log = path + "-wal";
    MailStore store(path, test::testKey());
    std::int64_t peak = 0;
    for (int uid = 1; uid <= kMessages;) {
        std::vector<StoredMessage> batch;
        for (int i = 0; i < perCommit && uid <= kMessages; ++i)
            batch.push_back(header(uid++));
        store.saveMessages(batch);
        // Only commits make the log longer: its size after each one is its peak.
        peak = std::max(peak, sizeOf(log));
    }
    EXPECT_GT(peak, kLimitBytes / 2) << "the stream never filled the log: nothing was shown";
    EXPECT_LE(peak, 2 * kLimitBytes) << "peak " << peak << " bytes";

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (sizeOf(log) > kLimitBytes && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_LE(sizeOf(log), kLimitBytes) << "the log did not shrink back once copied";
    std::printf("%d a commit: log peak %lld bytes, %lld after the writes (limit %lld)\n", perCommit,
                static_cast<long long>(peak), static_cast<long long>(sizeOf(log)),
                static_cast<long long>(kLimitBytes));
    EXPECT_EQ(store.fetchUIDs("ann@example.org", "INBOX").size(), static_cast<std::size_t>(kMessages));
}

INSTANTIATE_TEST_SUITE_P(CommitSizes, StoreLogBound, testing::Values(1, 200),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "PerCommit";
                         });

} // namespace
} // namespace tolvex
