// Times the list column (header and rows) over 100,000 messages of one stored folder, all listed (the list
// limit raised to all of them, as paging to the end leaves it): the rebuild of that list (aim: its first
// rows, those on screen among them, drawn within 200 ms; the rest are listed in later turns of the loop,
// timed beside it with the longest turn), 50 new messages on top while scrolled down
// (aim: at most 20 ms, the view staying on the same rows; judged by the median of ten rounds) and paging
// through every row a page at a time (aim: at most 16 ms a frame at p95). The new messages take the whole
// path of new mail: written to the store as the sync engine writes them, its report handed to the model,
// the model's list changed, the rows drawn; the time runs from the write to the painted view, and its parts
// are shown beside it. Run by hand: message_list_bench [messages].
#include "app/account_runtime.h"
#include "app/app_model.h"
#include "gui/list/message_list_body.h"
#include "gui/list/message_list_rows.h"
#include "gui/list/message_list_scroll.h"
#include "gui/list/message_list_view.h"
#include "platform/async/manual_run_loop.h"
#include "platform/user_defaults.h"
#include "store/mail_store.h"
#include "sync/account_syncer.h"
#include "sync/session/offline_imap_session.h"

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

// A new message as the sync engine stores it: no row id yet, UID `id`.
StoredMessage row(std::int64_t id, Timestamp date) {
    static const char* const senders[] = {"Anna Berg", "", "Élodie Durand", "Kenji Sato", "Release Bot"};
    StoredMessage made;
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
        const std::string inbox = "INBOX";

        // The folder as a finished sync leaves it.
        const auto store =
            std::make_shared<MailStore>((folder / "mail.sqlite").string(), MailStore::generateKey());
        StoredFolder stored;
        stored.accountID = account.email;
        stored.name = inbox;
        stored.role = "inbox";
        store->saveFolders({stored});
        const Timestamp now = currentTimestamp();
        std::vector<StoredMessage> rows;
        for (std::int64_t id = 1; id <= total; ++id) {
            rows.push_back(row(id, now - std::chrono::minutes(total - id)));
            if (rows.size() == 5000 || id == total) {
                store->saveMessages(rows);
                rows.clear();
            }
        }
        StoredFolder synced = *store->fetchFolder(account.email, inbox);
        synced.lastSyncedAt = now;
        store->updateFolder(synced);
        const auto runtime = std::make_shared<AccountRuntime>();
        runtime->config = account;
        runtime->syncer =
            std::make_shared<AccountSyncer>(account.email, store, std::make_unique<OfflineIMAPSession>(),
                                            MailHTMLPipeline::standard(), 200, nullptr, true);
        runtime->folders = store->fetchFolders(account.email);
        model->store = store;
        model->accounts = std::vector<AccountConfig>{account};
        model->runtimes = AppModel::Runtimes{{account.email, runtime}};
        model->accountsLoaded = true;

        // The list column as the window shows it: its header (title, counts, tabs) over the rows.
        MessageListView column(model, {});
        MessageListBody& body = *column.body();
        PaintCount paints;
        counter = &paints;
        body.listView()->viewport()->installEventFilter(&paints);
        column.resize(420, 900);
        column.show();
        settle(body);
        model->selectedFolder = FolderRef::folder(account.email, inbox);
        settle(body);

        // The list rebuilt at a limit of every row: its first rows drawn at once, the rest listed in the
        // loop's later turns, each turn drawn as it comes.
        const double fill = timedMilliseconds([&] {
            model->listLimit = total;
            model->reloadMessageList(true);
            settle(body);
        });
        const int first = body.rows()->messageCount();
        double reads = 0;
        double drawings = 0;
        double longest = 0;
        int turns = 0;
        for (bool ran = true; ran;) {
            double turn = timedMilliseconds([&] { ran = loop.runPostedSoFar() > 0; });
            reads += turn;
            const double drawn = timedMilliseconds([&] { settle(body); });
            drawings += drawn;
            turn += drawn;
            longest = std::max(longest, turn);
            turns += ran;
        }
        const bool filled = body.rows()->messageCount() == total;
        std::printf("rebuild of the list at a limit of all %d rows: the first %d drawn in %.1f ms (aim: at "
                    "most 200 ms); the rest listed in %d later turns, %.1f ms more (reads %.1f ms, drawing "
                    "%.1f ms, longest turn %.1f ms)%s\n",
                    total, first, fill, turns, reads + drawings, reads, drawings, longest,
                    filled ? "" : " ROWS MISSING");
        failures += fill > 200 || !filled;

        // 50 new messages on top, ten times, scrolled to the middle.
        QScrollBar* const bar = body.listView()->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        settle(body);
        std::vector<double> inserts;
        std::vector<double> writes;
        std::vector<double> models;
        std::vector<double> draws;
        bool kept = true;
        bool added = true;
        std::int64_t nextUID = total + 1;
        for (int round = 0; round < 10; ++round) {
            const QModelIndex top = body.listView()->indexAt(QPoint(200, 0));
            const std::int64_t topKey = body.rows()->key(top.row());
            const int topY = body.listView()->visualRect(top).top();
            std::vector<StoredMessage> fresh;
            AccountSyncer::FolderReport report;
            report.folder = inbox;
            report.check = AccountSyncer::FolderReport::Check::changedSince;
            for (int count = 0; count < 50; ++count) {
                fresh.push_back(row(nextUID, currentTimestamp()));
                report.addedUIDs.push_back(nextUID);
                ++nextUID;
            }
            report.added = static_cast<std::int64_t>(report.addedUIDs.size());
            const auto start = std::chrono::steady_clock::now();
            writes.push_back(timedMilliseconds([&] { store->saveMessages(fresh); }));
            models.push_back(timedMilliseconds([&] { model->handleNewMail(report, runtime, inbox); }));
            draws.push_back(timedMilliseconds([&] { settle(body); }));
            inserts.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            // The list is as long as its limit: the new rows are the first, the oldest fell off the end.
            const ListedMessages& listed = model->messages.get();
            for (std::size_t index = 0; index < report.addedUIDs.size(); ++index) {
                added = added && index < listed.size() &&
                        listed[index].uid == report.addedUIDs[report.addedUIDs.size() - 1 - index];
            }
            const QModelIndex after = body.listView()->indexAt(QPoint(200, 0));
            kept = kept && body.rows()->key(after.row()) == topKey &&
                   body.listView()->visualRect(after).top() == topY;
        }
        const double insertWorst = *std::max_element(inserts.begin(), inserts.end());
        std::printf(
            "50 new rows on top, stored to drawn: median %.1f ms, worst %.1f ms (aim: at most 20 ms); "
            "medians of its parts: store write %.1f ms, model %.1f ms, drawing %.1f ms; view %s%s\n",
            percentile(inserts, 50), insertWorst, percentile(writes, 50), percentile(models, 50),
            percentile(draws, 50), kept ? "kept" : "MOVED", added ? "" : ", ROWS MISSING");
        failures += percentile(inserts, 50) > 20 || !kept || !added;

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
