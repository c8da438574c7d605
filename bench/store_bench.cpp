// Saves 100,000 messages into one inbox in batches of 200 and times the first page of its conversation
// list at 10,000 and at 100,000 messages. Run by hand: store_bench [folder] (default: a temporary one).
#include "store/mail_store.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

using namespace tolvex;

namespace {

// Has to be a multiple of kBatch, since messages are only added in whole batches and the figures
// are printed for exactly this count.
constexpr int kTotal = 100000;
constexpr int kBatch = 200;
// Also a multiple of kBatch: main compares it for equality after each batch, and it is met after
// the 50th. A value between two batches would leave the first figure at 0 and the growth without a
// divisor.
constexpr int kFirstMark = 10000;
constexpr std::int64_t kPageLimit = 100;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best of a few runs, so that one disk hiccup does not decide the figure.
double listMilliseconds(MailStore& store) {
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const auto page = store.fetchConversations({{"bench", "INBOX"}}, std::nullopt, kPageLimit);
        // The time is taken before the check for an empty page, which only warns and lets the run
        // go on.
        best = std::min(best, secondsSince(start) * 1000);
        if (page.empty())
            std::fprintf(stderr, "empty conversation list\n");
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    const std::filesystem::path folder = argc > 1 ? std::filesystem::path(argv[1])
                                                  : std::filesystem::temp_directory_path() /
                                                        ("tolvex-store-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "mail.sqlite").string();
    // A folder given by hand may hold the database of an earlier run. Each run makes a new key and
    // counts from zero, so the old file has to go; a missing file is no error.
    std::filesystem::remove(path);

    MailStore store(path, MailStore::generateKey());
    std::mt19937 random(42);
    double savingSeconds = 0;
    double listAtFirstMark = 0;
    // The inner loop advances the counter, so this one has no step of its own.
    for (int saved = 0; saved < kTotal;) {
        std::vector<StoredMessage> batch;
        for (int i = 0; i < kBatch; ++i, ++saved) {
            const int uid = saved + 1;
            // The parent lies 1 to 300 uids back: uid 500 with a draw of 299 replies to 200. The
            // lower bound of 1 keeps early replies on existing messages, and the very first
            // message never replies.
            std::optional<std::string> inReplyTo;
            // About a third of the mail replies to one of the last few hundred messages.
            if (saved > 0 && random() % 3 == 0)
                inReplyTo = "<m" + std::to_string(std::max(1, uid - 1 - int(random() % 300))) + "@bench>";
            StoredMessage message(
                std::nullopt, "bench", "INBOX", uid, "<m" + std::to_string(uid) + "@bench>",
                "Subject number " + std::to_string(uid), "Sender " + std::to_string(uid % 500),
                "sender" + std::to_string(uid % 500) + "@example.org",
                Timestamp(std::chrono::seconds(1600000000 + std::int64_t(uid) * 60)),
                "A preview text of a message, long enough to look like one.", random() % 4 != 0,
                random() % 20 == 0, false, 4000 + uid % 1000, inReplyTo, std::nullopt);
            message.references = inReplyTo;
            batch.push_back(std::move(message));
        }
        // Only the save is timed; building the batch and listing the page stay out of the rate.
        const auto start = std::chrono::steady_clock::now();
        store.saveMessages(batch);
        savingSeconds += secondsSince(start);
        if (saved == kFirstMark)
            listAtFirstMark = listMilliseconds(store);
    }
    const double listAtEnd = listMilliseconds(store);
    std::printf("saved %d messages in batches of %d: %.0f messages/s\n", kTotal, kBatch,
                kTotal / savingSeconds);
    std::printf("first page (%lld conversations) at %d messages: %.2f ms\n",
                static_cast<long long>(kPageLimit), kFirstMark, listAtFirstMark);
    std::printf("first page (%lld conversations) at %d messages: %.2f ms\n",
                static_cast<long long>(kPageLimit), kTotal, listAtEnd);
    std::printf("growth: %.2fx (must stay at or below 1.5x)\n", listAtEnd / listAtFirstMark);
    // Removes only the temporary folder; one named by the caller is kept with its database.
    if (argc <= 1)
        std::filesystem::remove_all(folder);
    // The exit code carries the verdict for scripts: 2.0 ms growing to 2.8 ms is 1.4x and gives 0,
    // while 3.2 ms is 1.6x and gives 1.
    return listAtEnd / listAtFirstMark <= 1.5 ? 0 : 1;
}
