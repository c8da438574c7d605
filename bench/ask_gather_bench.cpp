// The p95 time of gathering mail for a question over all six sources (unread, to reply, flagged,
// waiting, newest, a search) on a store of 100,000 messages in 5 accounts. It blocks the main thread;
// aim: under 200 ms. Run by hand: ask_gather_bench [messages].
#include "ai/question_gathering.h"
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

// The vector is taken by value, so sorting leaves the caller's order alone. The index is a
// whole-number division and needs at least one value: 40 times give 40 * 95 / 100 = 38, the second
// largest, so one outlier never sets the result.
double p95(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() * 95 / 100];
}

} // namespace

int main(int argc, char** argv) {
    const int total = argc > 1 ? std::atoi(argv[1]) : 100'000;
    constexpr int accountCount = 5;
    {
        // Must stand before the store: locals go in reverse order, so this handle on the store is
        // released first, then the model with its own, and the folder holding the database file is
        // removed last.
        bench::BenchModel bench("ask-gather-bench");
        const std::shared_ptr<AppModel>& model = bench.model;
        auto store = std::make_shared<MailStore>((bench.folder.path / "mail.sqlite").string(),
                                                 MailStore::generateKey());
        model->store = store;

        bench::seedThreadedInboxes(*model, store, total, accountCount, 500);
        const std::vector<AccountConfig>& accounts = model->accounts.get();

        ChatPlan plan;
        plan.sources = {ChatPlan::Source::unread,  ChatPlan::Source::toReply, ChatPlan::Source::flagged,
                        ChatPlan::Source::waiting, ChatPlan::Source::recent,  ChatPlan::Source::search};
        plan.search = "Subject 4711 preview";
        std::vector<std::string> asked;
        for (const AccountConfig& account : accounts) {
            asked.push_back(account.email);
        }
        std::vector<double> times;
        std::size_t sent = 0;
        // There is no warm-up round; a slow first run counts as one of the 40 times.
        for (int run = 0; run < 40; ++run) {
            const auto start = std::chrono::steady_clock::now();
            const QuestionGathering gathering = model->gatherForQuestion(
                plan, asked, *store, false, [](const std::string&, const std::string&) {});
            // The clock is read while the gathering is still alive, so freeing its mails stays
            // outside the measured time.
            times.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            // Overwritten by each run; the printed count is that of the last one.
            sent = gathering.mails.size();
        }
        std::printf("gatherForQuestion p95 %.2f ms (%zu mails, %d messages)\n", p95(times), sent, total);
    }
    return 0;
}
