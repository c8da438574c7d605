// Times the assignment of 500 list rows to the model's `messages` and of a 5 MB body to its `body`, each
// once as a changed value (notifies) and once as an equal one (compared, stored silently). The aim is
// under 1 ms per assignment, the copy of the value included. Run by hand: model_bench.
#include "app/app_model.h"
#include "bench_model.h"
#include "platform/async/manual_run_loop.h"
#include "platform/user_defaults.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

using namespace tolvex;

namespace {

// `prepare` builds the value outside the timed part (the caller's copy is not the assignment's cost).
template <class Prepare, class Assign> double bestMilliseconds(Prepare prepare, Assign assign) {
    double best = 1e9;
    for (int run = 0; run < 20; ++run) {
        auto value = prepare(run);
        const auto start = std::chrono::steady_clock::now();
        assign(std::move(value));
        best = std::min(
            best,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

std::vector<StoredMessage> rows(int variant) {
    std::vector<StoredMessage> list(500);
    for (std::size_t index = 0; index < list.size(); ++index) {
        StoredMessage& row = list[index];
        row.id = static_cast<std::int64_t>(index + 1);
        row.accountID = "ann@example.com";
        row.mailbox = "INBOX";
        row.uid = static_cast<std::int64_t>(index + 1);
        row.messageID = "<" + std::to_string(index) + "@example.com>";
        row.subject = "Quarterly report number " + std::to_string(index);
        row.fromName = "Bob Sender";
        row.fromAddress = "bob@example.org";
        row.snippet = std::string(200, 'x');
        row.threadID = "thread-" + std::to_string(index);
    }
    list.back().seen = variant % 2 == 1;
    return list;
}

} // namespace

int main() {
    bench::BenchModel bench("model-bench");
    const std::shared_ptr<AppModel>& model = bench.model;

    const std::vector<StoredMessage> even = rows(0);
    const std::vector<StoredMessage> odd = rows(1);
    const auto assignRows = [&](std::vector<StoredMessage> value) { model->messages = std::move(value); };
    const double changedRows = bestMilliseconds([&](int run) { return run % 2 ? odd : even; }, assignRows);
    model->messages = even;
    const double equalRows = bestMilliseconds([&](int) { return even; }, assignRows);

    StoredBody body;
    body.messageRowID = 1;
    body.raw.assign(5 * 1024 * 1024, 'a');
    body.text = std::string(1024 * 1024, 't');
    StoredBody other = body;
    other.raw.back() = 'b';
    const auto assignBody = [&](std::optional<StoredBody> value) { model->body = std::move(value); };
    const double changedBody = bestMilliseconds(
        [&](int run) { return std::optional<StoredBody>(run % 2 ? other : body); }, assignBody);
    model->body = body;
    const double equalBody =
        bestMilliseconds([&](int) { return std::optional<StoredBody>(body); }, assignBody);

    std::printf("messages (500 rows): changed %.3f ms, equal %.3f ms\n", changedRows, equalRows);
    std::printf("body (5 MB):         changed %.3f ms, equal %.3f ms\n", changedBody, equalBody);
    const bool fast = changedRows < 1 && equalRows < 1 && changedBody < 1 && equalBody < 1;
    std::printf("%s\n", fast ? "under 1 ms each" : "SLOWER than 1 ms");
    return fast ? 0 : 1;
}
