// The p95 time of rebuilding the message list (500 conversations of one inbox, and All Inboxes) on a
// store of 100,000 messages in 5 accounts, and of opening a message whose body is stored (until the
// body is shown). Aims: under 30 ms and under 20 ms. Run by hand: mailbox_bench [messages]; with
// MAILBOX_BENCH_PARTS set it first times the store queries one rebuild makes.
#include "app/app_model.h"
#include "bench_model.h"
#include "platform/async/manual_run_loop.h"
#include "platform/user_defaults.h"
#include "store/mail_store.h"
#include "threaded_inboxes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace tolvex;

namespace {

// Takes its argument by value because it sorts it, which leaves the caller's samples in the order
// they were taken. The rank is cut down to a whole number: 100 samples give 100 * 95 / 100 = 95,
// the 96th smallest, so four samples rank above it. The vector must hold at least one sample.
double p95(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() * 95 / 100];
}

// Uses the steady clock, so a change of the system time during a run cannot distort the result.
// Whatever the body returns is dropped.
template <class Body> double timedMilliseconds(Body body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    const int total = argc > 1 ? std::atoi(argv[1]) : 100'000;
    constexpr int accountCount = 5;
    {
        bench::BenchModel bench("mailbox-bench");
        // Both references point into bench, so they are valid only inside this block.
        ManualRunLoop& loop = bench.loop;
        const std::shared_ptr<AppModel>& model = bench.model;
        auto store = std::make_shared<MailStore>((bench.folder.path / "mail.sqlite").string(),
                                                 MailStore::generateKey());
        model->store = store;

        bench::seedThreadedInboxes(*model, store, total, accountCount);
        const std::vector<AccountConfig>& accounts = model->accounts.get();

        // Only the presence of the variable counts, so setting it to 0 also turns this part on.
        // Each query is run once, so the figures are single samples and not percentiles.
        if (std::getenv("MAILBOX_BENCH_PARTS")) {
            const std::vector<MailboxPair> one = {{"user0@example.com", "INBOX"}};
            std::vector<MailboxPair> all;
            for (const AccountConfig& account : accounts) {
                all.push_back({account.email, "INBOX"});
            }
            std::printf("fetchConversations %.2f\n", timedMilliseconds([&] {
                            store->fetchConversations(one, MailCategory::primary, 500);
                        }));
            std::printf("countUnreadByCategory %.2f\n",
                        timedMilliseconds([&] { store->countUnreadByCategory(one); }));
            std::printf("fetchNonEmptyCategories %.2f\n",
                        timedMilliseconds([&] { store->fetchNonEmptyCategories(one); }));
            std::printf("countUnread %.2f\n",
                        timedMilliseconds([&] { store->countUnread("user0@example.com", "INBOX"); }));
            std::printf("countFlagged %.2f\n", timedMilliseconds([&] { store->countFlaggedMessages(); }));
            // The cutoff lies 336 hours, or 14 days, before now.
            std::printf("toReply(all) %.2f\n", timedMilliseconds([&] {
                            store->fetchToReplyConversations(all, model->ownAddresses(),
                                                             currentTimestamp() - std::chrono::hours(336));
                        }));
            std::printf("badge(all) %.2f\n", timedMilliseconds([&] { store->countUnreadByCategory(all); }));
            // Filling the vector of 500 ids is part of the timed body.
            std::printf("fetchIDsWithBody %.2f\n", timedMilliseconds([&] {
                            std::vector<std::int64_t> ids;
                            for (std::int64_t id = 1; id <= 500; ++id)
                                ids.push_back(id);
                            store->fetchIDsWithBody(ids);
                        }));
        }
        std::vector<double> inboxTimes;
        std::vector<double> allInboxTimes;
        // The folder is chosen outside the timed calls, so the cost of switching does not enter
        // the samples.
        model->selectedFolder = FolderRef::folder("user0@example.com", "INBOX");
        for (int run = 0; run < 100; ++run) {
            inboxTimes.push_back(timedMilliseconds([&] { model->reloadMessageList(true); }));
        }
        // Read before the switch to All Inboxes, since the figure printed at the end is for the
        // single inbox.
        const std::size_t listed = model->messages->size();
        model->selectedFolder = FolderRef::allInboxes();
        for (int run = 0; run < 100; ++run) {
            allInboxTimes.push_back(timedMilliseconds([&] { model->reloadMessageList(true); }));
        }

        // Bodies stored for the rows that are opened.
        model->selectedFolder = FolderRef::folder("user0@example.com", "INBOX");
        std::vector<double> openTimes;
        // The bodies are stored in a loop of their own, so that writing them does not count
        // towards the opening times. The list must hold at least 100 rows here, or at() throws.
        for (int run = 0; run < 100; ++run) {
            const StoredMessage& row = model->messages->at(static_cast<std::size_t>(run));
            // The empty line, made by the doubled line break, ends the headers and starts the
            // body.
            const std::string raw = "From: sender@example.org\r\nSubject: " + row.subject +
                                    "\r\nContent-Type: text/plain\r\n\r\nThe body of the message.\r\n";
            model->runtimes->begin()->second->syncer->storeBody(Bytes(raw.begin(), raw.end()), *row.id);
        }
        for (int run = 0; run < 100; ++run) {
            // The id is copied out first, which keeps the list lookup out of the time and leaves
            // the call independent of later changes to the list.
            const std::int64_t id = *model->messages->at(static_cast<std::size_t>(run)).id;
            openTimes.push_back(timedMilliseconds([&] {
                model->selectMessage(id);
                // The sample ends once the loop finds that the model holds a body, so it covers
                // the selection and the work the loop runs after it.
                loop.runUntil([&] { return model->body->has_value(); });
            }));
        }
        std::printf("messages: %d in %d accounts; one inbox lists %zu conversations\n", total, accountCount,
                    listed);
        std::printf("reloadMessageList, one inbox:  p95 %.2f ms (aim < 30 ms)\n", p95(inboxTimes));
        std::printf("reloadMessageList, All Inboxes: p95 %.2f ms (aim < 30 ms)\n", p95(allInboxTimes));
        std::printf("open a stored message:          p95 %.2f ms (aim < 20 ms)\n", p95(openTimes));
    }
    // The aims are only printed: a slow run also returns zero.
    return 0;
}
