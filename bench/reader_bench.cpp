// Times the reader: a stored plain-text message shown after its selection (aim: at most 50 ms), the same
// in an inbox of 100,000 messages, where opening marks the message read (aim: at most 50 ms, and the loop
// never held up longer than that while the counts follow), a 100 KB
// newsletter loaded into a web view that has shown a message before (aim: at most 300 ms), and a
// conversation of 30 HTML bubbles: the time until the visible ones are shown, then, with every bubble's
// view made, the web engine's helper processes and the memory of this process and its helpers.
// With a message count as its argument (reader_bench 100000) it runs instead the open of messages in an
// inbox of that many on a local Dovecot over TLS. The headers are stored first, through the sync engine;
// then the model connects the account as the program does (its inbox watch and checks, its replay). Each
// Down key opens the next message, marking it read and fetching its body from the server unless stored:
// first in the terminal client, from past the newest bodies its start stored, then in the window app's
// focused list, whose rows fetch their previews as they come into view. The time runs from the key to
// the body shown (aim: p95 at most 100 ms); each run says how many bodies were not stored before their key.
#include "app/account_runtime.h"
#include "app/accounts/account_config.h"
#include "app/accounts/accounts_file.h"
#include "app/app_model.h"
#include "app/ports/live_imap_connector.h"
#include "content/mail_address.h"
#include "content/outgoing_message.h"
#include "gui/list/message_list_body.h"
#include "gui/list/message_list_scroll.h"
#include "gui/list/message_list_view.h"
#include "gui/qt_run_loop.h"
#include "gui/reader/conversation/bubble.h"
#include "gui/reader/conversation/conversation_view.h"
#include "gui/reader/conversation/html_box.h"
#include "gui/reader/reader_view.h"
#include "gui/reader/web/message_web_view.h"
#include "gui/seeded_store.h"
#include "net/imap/live_imap_session.h"
#include "net/smtp/live_smtp_transport.h"
#include "platform/async/spawn.h"
#include "platform/keychain.h"
#include "platform/memory_secret_store.h"
#include "platform/observation_registrar.h"
#include "platform/user_defaults.h"
#include "support/dovecot_server.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"
#include "sync/fake_imap_session.h"
#include "threaded_inboxes.h"
#include "tui/terminal_ui.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tolvex;

namespace {

// Runs the loop until `done` holds; false after `limitMs`.
bool spinUntil(const std::function<bool()>& done, int limitMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void report(const char* what, std::vector<double> times, double aim) {
    std::sort(times.begin(), times.end());
    std::printf("%s: median %.1f ms, worst %.1f ms (aim: at most %.0f ms)\n", what, times[times.size() / 2],
                times.back(), aim);
}

std::string newsletter(int round) {
    std::string html = "<table width='100%' style='font-family:Georgia,serif'><tr><td><h1>Issue " +
                       std::to_string(round) + "</h1>";
    while (html.size() < 100'000) {
        html += "<tr><td style='padding:12px;border-bottom:1px solid #ddd'><h3 style='color:#234'>A story "
                "worth reading</h3><p style='line-height:1.5'>Lorem ipsum dolor sit amet, consectetur "
                "adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua. <a "
                "href='https://example.org/story'>Read more</a></p></td></tr>";
    }
    return html + "</table>";
}

// This process and every process below it, by parent links in /proc.
std::vector<int> processTree() {
    std::map<int, int> parents;
    if (DIR* const proc = opendir("/proc")) {
        while (const dirent* const entry = readdir(proc)) {
            const int pid = std::atoi(entry->d_name);
            if (pid <= 0) {
                continue;
            }
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            std::getline(stat, line);
            const std::size_t close = line.rfind(')');
            if (close == std::string::npos) {
                continue;
            }
            std::istringstream rest(line.substr(close + 2));
            char state = 0;
            int parent = 0;
            rest >> state >> parent;
            parents[pid] = parent;
        }
        closedir(proc);
    }
    std::vector<int> tree = {getpid()};
    for (std::size_t index = 0; index < tree.size(); ++index) {
        for (const auto& [pid, parent] : parents) {
            if (parent == tree[index]) {
                tree.push_back(pid);
            }
        }
    }
    return tree;
}

long residentKilobytes(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
}

struct Bench {
    test::TempDir folder;
    UserDefaults defaults{folder / "settings.json"};
    QtRunLoop loop;
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::shared_ptr<AppModel> model;

    explicit Bench(std::shared_ptr<IMAPConnector> connector = nullptr) {
        setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
        setenv("TOLVEX_DATA_DIR", folder.path().c_str(), 1);
        AppModel::Environment environment;
        environment.loop = &loop;
        environment.defaults = &defaults;
        environment.dataFolder = folder.path();
        environment.secrets = secrets;
        environment.connector = std::move(connector);
        model = AppModel::make(std::move(environment));
    }
};

void plainMessageAfterSelection(Bench& bench) {
    test::SeededStore seeded(bench.folder);
    seeded.showIn(*bench.model);
    const std::vector<StoredMessage> listed =
        seeded.store->fetchMessages(test::SeededStore::ann, "INBOX", 50);
    for (const StoredMessage& message : listed) {
        StoredBody body;
        body.messageRowID = *message.id;
        body.text = "Hello,\n\nthe plain text of message " + std::to_string(*message.id) +
                    ", long enough to wrap over a few lines in the reader pane.\n\nRegards";
        body.fetchedAt = currentTimestamp();
        seeded.store->saveBody(body);
    }
    bench.model->messages = listed;
    ReaderView reader(bench.model, {});
    reader.resize(800, 700);
    reader.show();
    spinUntil([] { return false; }, 200);

    std::vector<double> times;
    for (int round = 0; round < 30; ++round) {
        const StoredMessage& message = listed[static_cast<std::size_t>(round) % listed.size()];
        bench.model->selection = std::set<std::int64_t>{};
        bench.model->body = std::nullopt;
        spinUntil([] { return false; }, 20);
        QElapsedTimer timer;
        timer.start();
        bench.model->selection = std::set<std::int64_t>{*message.id};
        bench.model->body = seeded.store->fetchBody(*message.id);
        const QString expected = QString::fromStdString(*bench.model->body.get()->text);
        const bool shown = spinUntil([&reader, &expected] {
            const auto* const body = reader.findChild<QTextEdit*>(QStringLiteral("plainBody"));
            return body != nullptr && body->isVisible() && body->toPlainText() == expected;
        });
        if (!shown) {
            std::printf("the plain message was not shown\n");
            return;
        }
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    report("stored plain message shown after selection", times, 50);
}

// Opening unread messages in a large inbox: the time until the body shows, and the longest the loop is
// held up from the selection until the mark as read and the recount after it are done.
void storedMessageInLargeInbox() {
    Bench bench;
    const auto store =
        std::make_shared<MailStore>((bench.folder / "large.sqlite").string(), MailStore::generateKey());
    bench.model->store = store;
    bench::seedThreadedInboxes(*bench.model, store, 100'000, 5);
    // The opened account's server takes the read marks, as a connected one does: a refused commit
    // would count as a lost connection and take the account out of the model.
    {
        auto server = std::make_unique<test::FakeIMAPSession>();
        server->addFolder({"INBOX", FolderRole::inbox, true});
        bench.model->runtimes->at("user0@example.com")->syncer = std::make_shared<AccountSyncer>(
            "user0@example.com", store, std::move(server), MailHTMLPipeline::standard(), 200, nullptr, true);
    }
    bench.model->accountsLoaded = true;
    bench.model->selectedFolder = FolderRef::folder("user0@example.com", "INBOX");
    std::vector<StoredMessage> unread;
    for (const StoredMessage& message : bench.model->messages.get()) {
        if (!message.seen && unread.size() < 30) {
            unread.push_back(message);
        }
    }
    const std::shared_ptr<AccountSyncer> syncer = bench.model->runtimes->at("user0@example.com")->syncer;
    for (const StoredMessage& message : unread) {
        const std::string raw = "From: sender@example.org\r\nSubject: " + message.subject +
                                "\r\nContent-Type: text/plain\r\n\r\nThe body of " + message.subject +
                                ".\r\n";
        syncer->storeBody(Bytes(raw.begin(), raw.end()), *message.id);
    }
    ReaderView reader(bench.model, {});
    reader.resize(800, 700);
    reader.show();
    spinUntil([] { return false; }, 200);

    QElapsedTimer sinceTick;
    double longestGap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    std::vector<double> shownTimes;
    std::vector<double> stalls;
    for (const StoredMessage& message : unread) {
        bench.model->selection = std::set<std::int64_t>{};
        spinUntil([] { return false; }, 50);
        const QString expected = QString::fromStdString("The body of " + message.subject + ".");
        ticker.start(2);
        sinceTick.start();
        longestGap = 0;
        QElapsedTimer timer;
        timer.start();
        bench.model->selection = std::set<std::int64_t>{*message.id};
        // Each opened row is the latest of a conversation of four: its body shows in a bubble.
        const bool shown = spinUntil([&reader, &expected] {
            for (const QLabel* const body : reader.findChildren<QLabel*>(QStringLiteral("bubbleBody"))) {
                if (body->isVisible() && body->text().trimmed() == expected) {
                    return true;
                }
            }
            return false;
        });
        if (!shown) {
            std::printf("the stored message was not shown\n");
            return;
        }
        shownTimes.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        // The mark as read, its replay and the list rebuilds after them.
        spinUntil([] { return false; }, 400);
        ticker.stop();
        stalls.push_back(longestGap);
    }
    report("stored message shown in an inbox of 100,000", shownTimes, 50);
    report("longest loop stall while it is marked read", stalls, 50);
}

void newsletterInWarmView() {
    QWidget window;
    window.resize(900, 800);
    auto* const view = new MessageWebView(nullptr, &window);
    view->resize(900, 800);
    window.show();
    const auto show = [view](std::string html) {
        bool shown = false;
        const QMetaObject::Connection connection =
            QObject::connect(view, &MessageWebView::documentShown, [&shown] { shown = true; });
        MessageWebView::Inputs inputs;
        inputs.html = std::move(html);
        view->apply(std::move(inputs));
        const bool done = spinUntil([&shown] { return shown; });
        QObject::disconnect(connection);
        return done;
    };
    if (!show("<p>A first message warms the view.</p>")) {
        std::printf("the web view showed nothing\n");
        return;
    }
    std::vector<double> times;
    for (int round = 0; round < 15; ++round) {
        const std::string html = newsletter(round);
        QElapsedTimer timer;
        timer.start();
        if (!show(html)) {
            std::printf("the newsletter was not shown\n");
            return;
        }
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    report("100 KB newsletter in a warm view", times, 300);
}

void thirtyBubbles(Bench& bench) {
    AccountConfig account;
    account.email = "me@example.org";
    bench.model->accounts = std::vector<AccountConfig>{account};
    std::vector<StoredMessage> messages;
    std::map<std::int64_t, StoredBody> bodies;
    for (std::int64_t id = 1; id <= 30; ++id) {
        StoredMessage message;
        message.id = 1000 + id;
        message.accountID = "me@example.org";
        message.mailbox = "INBOX";
        message.fromAddress = id % 2 ? "news@example.org" : "digest@example.net";
        message.date = currentTimestamp() - std::chrono::hours(31 - id);
        messages.push_back(message);
        StoredBody body;
        body.messageRowID = *message.id;
        body.html =
            "<h2>Update " + std::to_string(id) + "</h2>" + newsletter(static_cast<int>(id)).substr(0, 6000);
        bodies[*message.id] = body;
    }
    const long before = residentKilobytes(getpid());
    QElapsedTimer timer;
    timer.start();
    bench.model->conversation = messages;
    bench.model->conversationBodies = bodies;
    ConversationView view(bench.model, nullptr);
    view.resize(800, 900);
    view.show();
    const auto made = [&view] {
        int count = 0;
        for (Bubble* const bubble : view.bubbles()) {
            count += bubble->htmlBox() != nullptr && bubble->htmlBox()->webView() != nullptr;
        }
        return count;
    };
    const auto measured = [&view] {
        int count = 0;
        for (Bubble* const bubble : view.bubbles()) {
            count += bubble->htmlBox() != nullptr && bubble->htmlBox()->htmlHeight() != 220;
        }
        return count;
    };
    spinUntil([&] { return made() > 0 && measured() >= made(); });
    std::printf("30 HTML bubbles, cold: %.0f ms until the %d bubbles near the view are shown\n",
                static_cast<double>(timer.nsecsElapsed()) / 1e6, made());
    QScrollBar* const bar = view.scrollArea()->verticalScrollBar();
    QElapsedTimer scrolling;
    scrolling.start();
    while (made() < 30 && scrolling.elapsed() < 60000) {
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        spinUntil([] { return false; }, 50);
        spinUntil([&] { return measured() >= made(); }, 10000);
    }
    spinUntil([] { return false; }, 2000);
    const std::vector<int> tree = processTree();
    long total = 0;
    for (const int pid : tree) {
        total += residentKilobytes(pid);
    }
    std::printf("30 HTML bubbles, all %d views made after %.0f ms: %zu helper processes, this process %ld MB "
                "(%ld MB before), all together %ld MB resident\n",
                made(), static_cast<double>(timer.nsecsElapsed()) / 1e6, tree.size() - 1,
                residentKilobytes(getpid()) / 1024, before / 1024, total / 1024);
}

// `count` plain messages in the server's INBOX, imported from a maildir in one go.
void seedDovecot(const test::DovecotServer& dovecot, const test::TempDir& folder, int count) {
    const auto source = folder / "seed";
    for (const char* sub : {"cur", "new", "tmp"}) {
        std::filesystem::create_directories(source / sub);
    }
    const auto now = std::chrono::system_clock::now();
    for (int n = 1; n <= count; ++n) {
        const OutgoingMessage message = OutgoingMessage::make(
            MailAddress::make("Ann", "ann@example.org"),
            {MailAddress::make(std::nullopt, "alice@example.org")}, {}, {}, "Message " + std::to_string(n),
            "Body of message " + std::to_string(n) + ".\n\nA few lines of plain text follow here.\n", {},
            std::nullopt, {});
        const std::vector<std::uint8_t> bytes =
            LiveSMTPTransport::makeMessage(message, now - std::chrono::minutes(count - n), true);
        std::ofstream(source / "new" / (std::to_string(n) + ".bench"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::filesystem::permissions(folder.path(), std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    for (const char* sub : {"", "cur", "new", "tmp"}) {
        std::filesystem::permissions(source / sub, std::filesystem::perms::all);
    }
    dovecot.doveadm("import -u alice " + test::shellQuote("maildir:" + source.string()) + " '' all");
}

struct Opens {
    std::vector<double> times;
    // Opens whose body was not stored when the key was pressed.
    int unstored = 0;
};

void reportOpens(const char* frontEnd, int count, Opens opens) {
    std::vector<double>& times = opens.times;
    if (times.empty()) {
        std::printf("no open was timed in the %s\n", frontEnd);
        return;
    }
    std::sort(times.begin(), times.end());
    std::printf(
        "message opened by the Down key in the %s, inbox of %d on Dovecot: median %.1f ms, p95 %.1f ms, "
        "worst %.1f ms; %d of %zu bodies not stored before the key (aim: p95 at most 100 ms)\n",
        frontEnd, count, times[times.size() / 2], times[times.size() * 95 / 100], times.back(),
        opens.unstored, times.size());
    // Before the mail folders are removed, which takes long.
    std::fflush(stdout);
}

bool bodyStored(MailStore& store, std::int64_t rowID) {
    return !store.fetchIDsWithBody({rowID}).empty();
}

// The number in the subject ("Message 17") of the row, to tell its body by.
std::string messageNumber(const StoredMessage& row) {
    return row.subject.substr(std::string("Message ").size());
}

constexpr int openRounds = 40;

// The terminal client's frames: drawn after each key, and again at once on the first change of what the
// last frame read, as its run loop draws them. Held by the redraws posted to the loop.
struct TerminalFrames {
    std::shared_ptr<TerminalUI> ui;
    RunLoop* loop = nullptr;
    ObservationRegistrar::Subscription watch;
    std::string text;
    bool redrawPosted = false;
    bool stopped = false;
};

void drawFrames(const std::shared_ptr<TerminalFrames>& frames) {
    if (frames->stopped) {
        return;
    }
    TerminalFrames* const drawn = frames.get();
    const std::weak_ptr<TerminalFrames> weak = frames;
    frames->watch =
        ObservationRegistrar::track([drawn] { drawn->text = drawn->ui->render(200, 60).plainText(); },
                                    [weak] {
                                        const std::shared_ptr<TerminalFrames> again = weak.lock();
                                        if (!again || again->redrawPosted || again->stopped) {
                                            return;
                                        }
                                        again->redrawPosted = true;
                                        again->loop->post([again] {
                                            again->redrawPosted = false;
                                            drawFrames(again);
                                        });
                                    });
}

// The terminal client over the model, drawn as its run loop draws it: a frame after each key, and
// another at once on the first change of what the last frame read.
Opens opensInTerminal(Bench& bench, MailStore& store) {
    const auto frames = std::make_shared<TerminalFrames>();
    frames->ui = TerminalUI::make(bench.model);
    frames->loop = &bench.loop;
    const std::shared_ptr<TerminalUI>& ui = frames->ui;
    const std::string& frame = frames->text;
    const auto draw = [&frames] { drawFrames(frames); };
    const auto press = [&] {
        ui->withdrawExpiredUndoOffer();
        ui->handleKey(Key{Key::Kind::down, {}});
        draw();
    };
    draw();
    // The opens start past the newest bodies, which the account's start stored.
    const ListedMessages& listed = bench.model->messages.get();
    std::size_t first = 0;
    while (first < listed.size() && bodyStored(store, *listed[first].id)) {
        ++first;
    }
    if (first > 0 && first < listed.size()) {
        ui->selectRow(*listed[first - 1].id);
        draw();
        spinUntil([] { return false; }, 1000);
    }
    Opens opens;
    for (int round = 0; round < openRounds; ++round) {
        const ListedMessages& rows = bench.model->messages.get();
        const std::size_t next = std::size_t(ui->selectedListIndex().value_or(-1) + 1);
        if (next >= rows.size()) {
            break;
        }
        const StoredMessage row = rows[next];
        const bool unstored = !bodyStored(store, *row.id);
        const std::string expected = "Body of message " + messageNumber(row) + ".";
        QElapsedTimer timer;
        timer.start();
        press();
        const bool shown = spinUntil(
            [&] {
                const std::optional<StoredBody>& body = bench.model->body.get();
                return bench.model->selection.get() == std::set<std::int64_t>{*row.id} && body &&
                       body->text && body->text->starts_with(expected) &&
                       frame.find(expected) != std::string::npos;
            },
            30000);
        if (!shown) {
            std::printf("message %s was not shown in the terminal client\n", messageNumber(row).c_str());
            break;
        }
        opens.times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        opens.unstored += unstored ? 1 : 0;
        // A reader's pause between messages.
        spinUntil([] { return false; }, 150);
    }
    frames->stopped = true;
    frames->watch = {};
    spinUntil([] { return false; }, 100);
    return opens;
}

// The window app's list and reader: each Down key in the focused list opens the next row. Its rows ask
// for their previews as they come into view, so that most bodies are stored before their key.
Opens opensInWindow(Bench& bench, MailStore& store) {
    QWidget window;
    window.resize(1200, 800);
    auto* const list = new MessageListView(bench.model, {}, &window);
    list->setGeometry(0, 0, 420, 800);
    auto* const reader = new ReaderView(bench.model, {}, &window);
    reader->setGeometry(420, 0, 780, 800);
    window.show();
    spinUntil([] { return false; }, 500);
    MessageListScroll* const view = list->body()->listView();
    view->setFocus();
    const auto press = [view] {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &down);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &up);
    };
    const auto selectedIndex = [&bench]() -> std::optional<std::size_t> {
        const std::set<std::int64_t>& selected = bench.model->selection.get();
        const ListedMessages& rows = bench.model->messages.get();
        for (std::size_t index = 0; selected.size() == 1 && index < rows.size(); ++index) {
            if (rows[index].id == *selected.begin()) {
                return index;
            }
        }
        return std::nullopt;
    };
    Opens opens;
    for (int round = 0; round < openRounds; ++round) {
        const ListedMessages& rows = bench.model->messages.get();
        const std::optional<std::size_t> current = selectedIndex();
        const std::size_t next = current ? *current + 1 : 0;
        if (next >= rows.size()) {
            break;
        }
        const StoredMessage row = rows[next];
        const bool unstored = !bodyStored(store, *row.id);
        const QString expected = QString::fromStdString("Body of message " + messageNumber(row) + ".");
        QElapsedTimer timer;
        timer.start();
        press();
        const bool shown = spinUntil(
            [&] {
                const auto* const body = reader->findChild<QTextEdit*>(QStringLiteral("plainBody"));
                return bench.model->selection.get() == std::set<std::int64_t>{*row.id} && body != nullptr &&
                       body->isVisible() && body->toPlainText().startsWith(expected);
            },
            30000);
        if (!shown) {
            std::printf("message %s was not shown in the window app\n", messageNumber(row).c_str());
            break;
        }
        opens.times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        opens.unstored += unstored ? 1 : 0;
        spinUntil([] { return false; }, 150);
    }
    return opens;
}

void unstoredMessagesOverDovecot(int count) {
    test::TempDir seedFolder;
    test::DovecotServer dovecot;
    seedDovecot(dovecot, seedFolder, count);
    const std::string account = "alice@example.org";
    Bench bench(std::make_shared<LiveIMAPConnector>(TLSSettings{dovecot.certificatePath()}));
    const Bytes key = MailStore::generateKey();
    {
        // All headers are stored first, through the sync engine, on a session of its own.
        const auto store = std::make_shared<MailStore>((bench.folder / "mail.sqlite").string(), key);
        const auto connected = LiveIMAPSession::connect(
            {"127.0.0.1", dovecot.imapsPort(), TransportSecurity::implicitTLS}, "alice", "secret", nullptr,
            account, TLSSettings{dovecot.certificatePath()});
        const auto syncer = std::make_shared<AccountSyncer>(
            account, store,
            std::make_unique<LiveIMAPSession>(connected->server(), connected->endpoint(), connected->ledger(),
                                              connected->accountID()),
            MailHTMLPipeline::standard(), count, nullptr, true);
        QElapsedTimer syncing;
        syncing.start();
        syncer->refreshFolders();
        syncer->sync("INBOX");
        std::printf("%d headers synced in %.1f s\n", count, static_cast<double>(syncing.elapsed()) / 1000);
        connected->close();
    }

    // Then the model connects the account as the program does: its inbox watch, its loops, its replay.
    AccountConfig config;
    config.email = account;
    config.displayName = "Alice";
    config.imap = {"127.0.0.1", dovecot.imapsPort(), TransportSecurity::implicitTLS};
    config.username = "alice";
    AccountsFile(bench.model->accountsFile()).save({config});
    bench.secrets->save("secret", Keychain::imapPasswordService, config.credentialKey());
    bench.secrets->save(std::string(key.begin(), key.end()), Keychain::storeKeyService,
                        Keychain::storeKeyAccount);
    spawn(bench.loop, AppModel::startModel(bench.model));
    if (!spinUntil(
            [&] { return bench.model->runtimes->contains(account) && !bench.model->messages->empty(); },
            120000)) {
        std::printf("the account did not connect: %s %s (%zu connected, %zu listed)\n",
                    bench.model->status->c_str(), bench.model->lastError->value_or("").c_str(),
                    bench.model->runtimes->size(), bench.model->messages->size());
        return;
    }
    // The watch's catch-up passes and its connection goes idle.
    spinUntil([] { return false; }, 3000);

    const std::shared_ptr<MailStore> store = bench.model->store.get();
    reportOpens("terminal client", count, opensInTerminal(bench, *store));
    reportOpens("window app", count, opensInWindow(bench, *store));
    bench.model->runtimes->at(account)->stopTasks();
    spinUntil([] { return false; }, 300);
}

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "reader_bench needs an X display: run it under xvfb-run\n");
        return 1;
    }
    if (geteuid() == 0) {
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
    setenv("QT_QPA_PLATFORM", "xcb", 0);
    MessageWebView::prepareProcess();
    QApplication application(argc, argv);
    if (argc > 1) {
        unstoredMessagesOverDovecot(std::max(1, std::atoi(argv[1])));
        std::fflush(stdout);
        std::_Exit(0);
    }
    Bench bench;
    plainMessageAfterSelection(bench);
    storedMessageInLargeInbox();
    newsletterInWarmView();
    thirtyBubbles(bench);
    std::fflush(stdout);
    // The web engine's helpers are torn down with the process.
    std::_Exit(0);
}
