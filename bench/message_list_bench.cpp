// Times the list area over 100,000 messages of one folder, all listed (the list limit raised): filling
// it (aim: at most 200 ms), 50 new rows on top while scrolled down (aim: at most 20 ms, the view staying
// on the same rows; judged by the median of ten rounds) and paging through every row a page at a time (aim:
// at most 16 ms a frame at p95). Each time runs from the model's change to the painted view. Run by hand:
// message_list_bench [messages].
#include "app/app_model.h"
#include "gui/list/message_list_body.h"
#include "gui/list/message_list_rows.h"
#include "gui/list/message_list_scroll.h"
#include "platform/async/manual_run_loop.h"
#include "platform/user_defaults.h"

#include <QApplication>
#include <QCoreApplication>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace tolvex;

namespace {

double percentile(std::vector<double> values, int percent) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * static_cast<std::size_t>(percent) / 100)];
}

template <class Body> double timedMilliseconds(Body body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

StoredMessage row(std::int64_t id, Timestamp date) {
    static const char* const senders[] = {"Anna Berg", "", "Élodie Durand", "Kenji Sato", "Release Bot"};
    StoredMessage made;
    made.id = id;
    made.accountID = "user@example.com";
    made.mailbox = "INBOX";
    made.uid = id;
    made.messageID = "<m" + std::to_string(id) + "@example.com>";
    made.subject = "Quarterly numbers, part " + std::to_string(id);
    made.fromName = senders[id % 5];
    made.fromAddress = "sender" + std::to_string(id % 97) + "@example.org";
    made.date = date;
    made.snippet =
        "Here are the figures we talked about on Monday, with the notes from the meeting attached.";
    made.seen = id % 3 != 0;
    made.flagged = id % 11 == 0;
    made.hasAttachment = id % 7 == 0;
    if (id % 13 == 0) {
        made.listUnsubscribe = "<https://news.example/leave>";
    }
    return made;
}

// Counts the paints of the rows.
struct PaintCount final : QObject {
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
    int paints = 0;
};

PaintCount* counter = nullptr;

// Runs the queued refreshes and the paint they ask for, painting at once when none came yet.
void settle(MessageListBody& body) {
    const int before = counter->paints;
    QCoreApplication::processEvents();
    if (counter->paints == before) {
        body.listView()->viewport()->repaint();
    }
}

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    const int total = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 100'000;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("message-list-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    int failures = 0;
    {
        QApplication application(argc, argv);
        ManualRunLoop loop;
        UserDefaults defaults(folder / "settings.json");
        AppModel::Environment environment;
        environment.loop = &loop;
        environment.defaults = &defaults;
        environment.dataFolder = folder;
        const auto model = AppModel::make(environment);
        AccountConfig account;
        account.email = "user@example.com";
        model->accounts = std::vector<AccountConfig>{account};
        model->selectedFolder = FolderRef::folder(account.email, "INBOX");
        model->listLimit = total;

        const Timestamp now = currentTimestamp();
        std::vector<StoredMessage> rows;
        rows.reserve(static_cast<std::size_t>(total));
        for (std::int64_t id = total; id >= 1; --id) {
            rows.push_back(row(id, now - std::chrono::minutes(total - id)));
        }

        MessageListBody body(model, {});
        PaintCount paints;
        counter = &paints;
        body.listView()->viewport()->installEventFilter(&paints);
        body.resize(420, 800);
        body.show();
        settle(body);

        model->messages = std::move(rows);
        const double fill = timedMilliseconds([&] { settle(body); });
        const bool filled = body.rows()->messageCount() == total;
        std::printf("fill of %d rows: %.1f ms (aim: at most 200 ms)%s\n", total, fill,
                    filled ? "" : " ROWS MISSING");
        failures += fill > 200 || !filled;

        // 50 new rows on top, ten times, scrolled to the middle.
        QScrollBar* const bar = body.listView()->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        settle(body);
        std::vector<double> inserts;
        bool kept = true;
        std::int64_t nextID = total + 1;
        for (int round = 0; round < 10; ++round) {
            const QModelIndex top = body.listView()->indexAt(QPoint(200, 0));
            const std::int64_t topKey = body.rows()->key(top.row());
            const int topY = body.listView()->visualRect(top).top();
            // As the model's rebuild would: a fresh list, made just before it is assigned.
            std::vector<StoredMessage> next;
            next.reserve(model->messages->size() + 50);
            for (int added = 0; added < 50; ++added) {
                next.push_back(row(nextID, now + std::chrono::minutes(nextID)));
                ++nextID;
            }
            next.insert(next.end(), model->messages->begin(), model->messages->end());
            model->messages = std::move(next);
            inserts.push_back(timedMilliseconds([&] { settle(body); }));
            const QModelIndex after = body.listView()->indexAt(QPoint(200, 0));
            kept = kept && body.rows()->key(after.row()) == topKey &&
                   body.listView()->visualRect(after).top() == topY;
        }
        const double insertWorst = *std::max_element(inserts.begin(), inserts.end());
        std::printf("50 new rows on top: median %.1f ms, worst %.1f ms (aim: at most 20 ms); view %s\n",
                    percentile(inserts, 50), insertWorst, kept ? "kept" : "MOVED");
        failures += percentile(inserts, 50) > 20 || !kept;

        // Paging from the top to the end.
        bar->setValue(0);
        settle(body);
        std::vector<double> frames;
        const int page = body.listView()->viewport()->height();
        for (int value = 0; value <= bar->maximum(); value += page) {
            frames.push_back(timedMilliseconds([&] {
                bar->setValue(value);
                settle(body);
            }));
        }
        const double p95 = percentile(frames, 95);
        std::printf(
            "paging through all rows: %zu frames, p95 %.2f ms, worst %.2f ms (aim: p95 at most 16 ms)\n",
            frames.size(), p95, *std::max_element(frames.begin(), frames.end()));
        failures += p95 > 16;
    }
    std::filesystem::remove_all(folder);
    return failures == 0 ? 0 : 1;
}
