// New-mail notifications against a mock notification service on a private bus, which records every call.
#include "gui/process_group.h"
#include "gui/qt_application.h"
#include "gui/system/desktop_mail_notifier.h"
#include "support/peer_process.h"
#include "support/peer_required.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tolvex {
namespace {

using namespace std::chrono_literals;

// Serves both as the bus name of the service and as the interface name of its signals.
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");

// One recorded call: method, replaces id (Notify), title, body, actions, and the id the service gave.
struct Call {
    std::string method;
    // Zero asks for a new notification; any other value names the one to be replaced.
    unsigned replaces = 0;
    std::string title;
    std::string body;
    std::vector<std::string> actions;
    // For Notify this is the id the notification got, for CloseNotification the id to be closed.
    unsigned id = 0;
};

// Always runs for the whole time, which gives an unwanted call or signal the chance to show up.
// The limit of 20 ms for each round makes the loop look at the clock again even when events keep
// coming.
void serveFor(std::chrono::milliseconds time) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < time.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// Serves events until `done`; false after 30 seconds.
template <class Condition> bool serveUntil(Condition done) {
    // The condition is tested before the clock and before any event is served, so one that already
    // holds returns true at once. Time spent inside the condition itself counts towards the 30
    // seconds but is not cut short.
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 30000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A bus of its own with the mock service; `bus` is this test's connection to it.
class NotificationService {
public:
    // Starts the bus, connects to it and then starts the mock, in that order, since each step
    // needs the one before. It reports no failure itself, so tests check ready() or the connection
    // afterwards.
    explicit NotificationService(bool withService = true) {
        test::qtApplication();
        // The socket lies in this object's own temporary folder, which keeps the test away from
        // the desktop's real session bus.
        address_ = "unix:path=" + (folder_ / "bus").string();
        // Because of exec and --nofork the daemon takes the place of the shell and stays in the
        // foreground, so it remains the process that daemon_ holds.
        daemon_ = std::make_unique<test::ProcessGroup>("exec dbus-daemon --session --nofork --address=" +
                                                       test::shellQuote(address_));
        // The daemon needs a moment to open its socket. 1500 attempts with pauses of 20 ms allow
        // about 30 seconds.
        for (int attempt = 0; attempt < 1500 && !bus.isConnected(); ++attempt) {
            // Qt keeps connections by name and hands back the existing one for a known name.
            // Without this line each attempt would get the first failed connection again.
            QDBusConnection::disconnectFromBus(name());
            bus = QDBusConnection::connectToBus(QString::fromStdString(address_), name());
            if (!bus.isConnected()) {
                std::this_thread::sleep_for(20ms);
            }
        }
        // Leaves a working bus on which nobody owns the notification name, and mock_ stays null.
        if (!withService) {
            return;
        }
        // The address in the environment makes the mock join the private bus as its session bus.
        // The parameters set the capabilities it announces, among them actions and body markup.
        mock_ = std::make_unique<test::ProcessGroup>(
            "DBUS_SESSION_BUS_ADDRESS=" + test::shellQuote(address_) +
            " exec /usr/bin/python3 -m dbusmock --template notification_daemon -p " +
            test::shellQuote(R"({"capabilities": "actions body body-markup"})") + " >/dev/null 2>&1");
        QElapsedTimer waited;
        waited.start();
        // The process is started before it owns its name, so the name is polled for up to 60
        // seconds. Each query blocks until it is answered, so no events need serving here.
        while (waited.elapsed() < 60000 && !bus.interface()->isServiceRegistered(service)) {
            std::this_thread::sleep_for(20ms);
        }
    }
    // This runs before the members are destroyed, so the test's connection is closed while the
    // daemon is still there. It also frees the connection name for the next instance.
    ~NotificationService() { QDBusConnection::disconnectFromBus(name()); }

    bool ready() const { return bus.isConnected() && bus.interface()->isServiceRegistered(service); }

    // Every call so far, each Notify with the id the template handed out.
    std::vector<Call> calls() const {
        // Calls the method that record() adds to the mock, so record() has to succeed first.
        // Otherwise the answer is an error, which is reported as a test failure and gives an empty
        // list.
        QDBusMessage json = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.tolvex.Record"),
                                                           QStringLiteral("Calls"));
        const QDBusMessage answer = bus.call(json);
        std::vector<Call> result;
        if (answer.type() != QDBusMessage::ReplyMessage) {
            // A fatal assertion cannot be used in a function that returns a value, so the failure
            // is added and the function returns by hand.
            ADD_FAILURE() << answer.errorMessage().toStdString();
            return result;
        }
        for (const QJsonValue value :
             QJsonDocument::fromJson(answer.arguments().at(0).toString().toUtf8()).array()) {
            const QJsonArray row = value.toArray();
            Call one;
            one.method = row[0].toString().toStdString();
            if (one.method == "Notify") {
                // In a Notify row the id comes second and the arguments follow from index 2:
                // application name, replaced id, icon, title, body, actions. That puts the
                // replaced id at 3, the title at 5, the body at 6 and the actions at 7.
                one.replaces = static_cast<unsigned>(row[3].toInt());
                one.title = row[5].toString().toStdString();
                one.body = row[6].toString().toStdString();
                // The actions are a flat list in which each key is followed by its label, such as
                // default and then Open.
                for (const QJsonValue action : row[7].toArray()) {
                    one.actions.push_back(action.toString().toStdString());
                }
                one.id = static_cast<unsigned>(row[1].toInt());
            } else if (one.method == "CloseNotification") {
                // These rows have no id put in front of the arguments, so index 1 is the first
                // argument, the id to close.
                one.id = static_cast<unsigned>(row[1].toInt());
            }
            // Other methods the mock has logged are dropped, so the number of calls that tests
            // wait for counts only posts and closings.
            if (one.method == "Notify" || one.method == "CloseNotification") {
                result.push_back(one);
            }
        }
        return result;
    }

    // Adds the recording method (the calls as JSON, Notify rows as [method, id, args...]).
    bool record() const {
        // Has to run once on each new service before calls() is used. The Python text becomes the
        // body of the new method, and what it assigns to ret is the reply, a string.
        QDBusMessage add = QDBusMessage::createMethodCall(
            service, path, QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("AddMethod"));
        // The log holds no return values, so the ids are worked out again: a post that replaces
        // keeps the id it names, any other gets the next number from 1. Posts replacing 0, 1 and 0
        // thus get 1, 1 and 2. Dictionaries are emptied, as the tests do not read them.
        add.setArguments(
            {QStringLiteral("org.tolvex.Record"), QStringLiteral("Calls"), QString(), QStringLiteral("s"),
             QStringLiteral(
                 "import json\n"
                 "rows = []\n"
                 "given = 0\n"
                 "for c in self.GetCalls():\n"
                 "    a = list(c[2])\n"
                 "    if c[1] == 'Notify':\n"
                 "        if a[1]:\n"
                 "            i = int(a[1])\n"
                 "        else:\n"
                 "            given += 1\n"
                 "            i = given\n"
                 "        rows.append(['Notify', i] + [x if not isinstance(x, dict) else {} for x in a])\n"
                 "    else:\n"
                 "        rows.append([str(c[1])] + a)\n"
                 "ret = json.dumps(rows, default=str)\n")});
        return bus.call(add).type() == QDBusMessage::ReplyMessage;
    }

    // The service says the user chose `action` on notification `id`.
    void emitAction(unsigned id, const QString& action) const {
        QDBusMessage signal = QDBusMessage::createMethodCall(
            service, path, QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("EmitSignal"));
        // The signature stands for an unsigned number and a string, so the id must stay unsigned
        // in the argument list.
        signal.setArguments({QString(), QStringLiteral("ActionInvoked"), QStringLiteral("us"),
                             QVariantList{QVariant::fromValue(id), action}});
        // Returns when the mock has answered, not when the notifier has handled the signal, so
        // tests serve events after it.
        bus.call(signal);
    }

    // Gets its real connection in the constructor. Tests hand this same connection to the
    // notifier, so it must stay open as long as the notifier is used.
    QDBusConnection bus{QStringLiteral("")};
    std::string address() const { return address_; }

private:
    // All instances share this name, so only one may be alive at a time; a second one would
    // disconnect the first.
    static QString name() { return QStringLiteral("notify-test"); }
    // Members are destroyed in reverse order: the mock goes before the daemon, and the daemon
    // before the folder that holds its socket.
    test::TempDir folder_;
    std::string address_;
    std::unique_ptr<test::ProcessGroup> daemon_;
    std::unique_ptr<test::ProcessGroup> mock_;
};

// Serves events until the service has recorded `count` calls, then a little longer so that the notifier
// has their answers and any call too many shows; false after 30 seconds.
bool serveUntilCalls(const NotificationService& server, std::size_t count) {
    // Every round asks the service for its list again. More calls than expected also end the wait
    // with true, so callers compare the exact list or number afterwards.
    const bool reached = serveUntil([&] { return server.calls().size() >= count; });
    serveFor(300ms);
    return reached;
}

bool dbusmockInstalled() {
    // The import is tried with the same interpreter that later runs the mock, and both parts must
    // succeed for exit code 0.
    return test::runCommand("/usr/bin/python3 -c 'import dbusmock' && command -v dbus-daemon").exitCode == 0;
}

StoredMessage mail(std::int64_t id, std::string name, std::string subject = "Hello",
                   std::string address = "someone@example.com") {
    StoredMessage message;
    message.id = id;
    message.fromName = std::move(name);
    message.fromAddress = std::move(address);
    message.subject = std::move(subject);
    return message;
}

std::vector<NotificationCategory> signInCategory() {
    // The key and label must match withCopy below, which expects them in the posted actions.
    return {{"sign-in-code", {{"copy-code", "Copy Code"}}}};
}

// Without a flag the notifier sees an inactive application and therefore posts. The pointers are
// kept in the callbacks and read on each call, so the variables must outlive the notifier, but a
// test can change them at any time.
std::unique_ptr<DesktopMailNotifier> notifierOn(const NotificationService& server, bool* active = nullptr,
                                                int* raised = nullptr) {
    DesktopMailNotifier::Options options;
    options.isActive = [active] { return active != nullptr && *active; };
    options.raise = [raised] {
        if (raised != nullptr) {
            ++*raised;
        }
    };
    auto notifier = std::make_unique<DesktopMailNotifier>(server.bus, options);
    notifier->setCategories(signInCategory());
    notifier->becomeResponder();
    return notifier;
}

// Title and body of each Notify, in order.
std::vector<std::pair<std::string, std::string>> shown(const std::vector<Call>& calls) {
    std::vector<std::pair<std::string, std::string>> result;
    for (const Call& call : calls) {
        // Closings have neither title nor body and are left out.
        if (call.method == "Notify") {
            result.emplace_back(call.title, call.body);
        }
    }
    return result;
}

using Shown = std::vector<std::pair<std::string, std::string>>;
const std::vector<std::string> openOnly{"default", "Open"};
const std::vector<std::string> withCopy{"default", "Open", "copy-code", "Copy Code"};

// Up to three ordinary mails are posted one by one, and from four on a single summary stands for
// them. Mails with codes do not count towards that limit and always get their own notification
// with the copy action: two codes and two ordinary mails make four posts.
TEST(MailNotifier, PostsEachMailOrOneSummaryWithCodesAlone) {
    if (!dbusmockInstalled()) {
        TOLVEX_PEER_MISSING("python3-dbusmock or dbus-daemon is not installed");
    }
    // The summary's wording and its list of names are compared literally, so the locale must not
    // come from the machine.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    // Makes one mail for each name given, with ids from 10 upwards; it is used for four names as
    // well as five.
    const auto five = [](std::vector<std::string> names) {
        std::vector<StoredMessage> list;
        for (std::size_t i = 0; i < names.size(); ++i) {
            list.push_back(mail(static_cast<std::int64_t>(10 + i), names[i]));
        }
        return list;
    };
    struct Case {
        const char* what;
        std::vector<StoredMessage> messages;
        std::set<std::int64_t> codes;
        std::optional<std::string> label;
        Shown expected;
        std::vector<std::vector<std::string>> actions;
    };
    // Codes come before single ordinary mails but after a summary. A label becomes the first line
    // of the body. A summary names each sender once, so A, B, A, B, A reads as A and B, and beyond
    // three names the rest are called others.
    const std::vector<Case> cases = {
        {"an empty list asks nothing", {}, {}, std::nullopt, {}, {}},
        {"three ordinary give three",
         {mail(1, "Ann"), mail(2, "Bob"), mail(3, "Cy")},
         {},
         std::nullopt,
         {{"Ann", "Hello"}, {"Bob", "Hello"}, {"Cy", "Hello"}},
         {openOnly, openOnly, openOnly}},
        {"four give a summary",
         five({"A", "B", "C", "D"}),
         {},
         std::nullopt,
         {{"4 new messages", "From A, B, C, and others"}},
         {openOnly}},
        {"two codes and two ordinary, codes first",
         {mail(1, "Ann"), mail(2, "Bob"), mail(3, "Cy"), mail(4, "Di")},
         {2, 4},
         "Work",
         {{"Bob", "Work\nHello"}, {"Di", "Work\nHello"}, {"Ann", "Work\nHello"}, {"Cy", "Work\nHello"}},
         {withCopy, withCopy, openOnly, openOnly}},
        {"two codes and five ordinary: the summary, then the codes",
         {mail(1, "A"), mail(2, "Code1"), mail(3, "B"), mail(4, "A"), mail(5, "B"), mail(6, "Code2"),
          mail(7, "A")},
         {2, 6},
         std::nullopt,
         {{"5 new messages", "From A and B"}, {"Code1", "Hello"}, {"Code2", "Hello"}},
         {openOnly, withCopy, withCopy}},
        {"five senders name three and others",
         five({"A", "B", "C", "D", "E"}),
         {},
         std::nullopt,
         {{"5 new messages", "From A, B, C, and others"}},
         {openOnly}},
        {"an empty name shows the address, an empty subject says so",
         {mail(1, "", "", "ann@example.com")},
         {},
         std::nullopt,
         {{"ann@example.com", "(no subject)"}},
         {openOnly}},
        {"markup in a subject arrives escaped",
         {mail(1, "Ann", R"(<a href="http://x">y</a>)")},
         {},
         std::nullopt,
         {{"Ann", R"(&lt;a href="http://x"&gt;y&lt;/a&gt;)"}},
         {openOnly}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new bus and mock for each case start with an empty log and ids from 1. The notifier is
        // made later and so destroyed earlier, while the connection is still open.
        const NotificationService server;
        ASSERT_TRUE(server.ready()) << "the mock notification service did not come up";
        ASSERT_TRUE(server.record());
        const auto notifier = notifierOn(server);
        notifier->notifyNewMail(c.messages, c.codes, c.label);
        if (c.expected.empty()) {
            // There is no call to wait for, so a short wait gives a wrong post the time to arrive.
            serveFor(300ms);
        } else {
            // A timeout does not end the case, so the comparison below still shows what did
            // arrive.
            EXPECT_TRUE(serveUntilCalls(server, c.expected.size()));
        }
        const std::vector<Call> calls = server.calls();
        EXPECT_EQ(shown(calls), c.expected);
        std::vector<std::vector<std::string>> actions;
        for (const Call& call : calls) {
            // Taken from closings too: an unexpected one would add an empty list and fail the
            // comparison.
            actions.push_back(call.actions);
        }
        EXPECT_EQ(actions, c.actions);
    }
}

TEST(MailNotifier, RepeatsReplaceAndReadMailIsClosedButNeverASummary) {
    if (!dbusmockInstalled()) {
        TOLVEX_PEER_MISSING("python3-dbusmock or dbus-daemon is not installed");
    }
    const NotificationService server;
    ASSERT_TRUE(server.ready());
    ASSERT_TRUE(server.record());
    const auto notifier = notifierOn(server);
    notifier->notifyNewMail({mail(7, "Ann")}, {}, std::nullopt);
    // Waiting also lets the notifier receive the id from the service. It needs that id to replace
    // the notification in the next step.
    EXPECT_TRUE(serveUntilCalls(server, 1));
    notifier->notifyNewMail({mail(7, "Ann", "Again")}, {}, std::nullopt);
    EXPECT_TRUE(serveUntilCalls(server, 2));
    notifier->notifyNewMail({mail(1, "A"), mail(2, "B"), mail(3, "C"), mail(4, "D")}, {}, std::nullopt);
    EXPECT_TRUE(serveUntilCalls(server, 3));
    // Row 7 has a notification of its own, row 1 appeared only within the summary and row 99 was
    // never posted. Exactly one closing must follow, which makes four calls in all.
    notifier->removeDelivered({7, 1, 99});
    EXPECT_TRUE(serveUntilCalls(server, 4));
    const std::vector<Call> calls = server.calls();
    ASSERT_EQ(calls.size(), 4U);
    EXPECT_EQ(calls[0].replaces, 0U);
    EXPECT_EQ(calls[1].replaces, calls[0].id) << "the same row id replaces";
    EXPECT_EQ(calls[3].method, "CloseNotification");
    EXPECT_EQ(calls[3].id, calls[0].id) << "only the mapped mail, never the summary";

    // Closed: a new post for the row starts afresh.
    notifier->notifyNewMail({mail(7, "Ann")}, {}, std::nullopt);
    EXPECT_TRUE(serveUntilCalls(server, 5));
    const std::vector<Call> after = server.calls();
    ASSERT_EQ(after.size(), 5U);
    // Closing also drops the link from row 7 to its old id; otherwise this post would try to
    // replace a notification that is gone.
    EXPECT_EQ(after[4].replaces, 0U);
}

TEST(MailNotifier, AnswersFromTheServiceOpenOrCopyAndOthersAreIgnored) {
    if (!dbusmockInstalled()) {
        TOLVEX_PEER_MISSING("python3-dbusmock or dbus-daemon is not installed");
    }
    const NotificationService server;
    ASSERT_TRUE(server.ready());
    ASSERT_TRUE(server.record());
    int raised = 0;
    const auto notifier = notifierOn(server, nullptr, &raised);
    std::vector<std::optional<std::int64_t>> opened;
    std::vector<std::int64_t> copied;
    notifier->onOpen = [&](std::optional<std::int64_t> row) { opened.push_back(row); };
    notifier->onCopyCode = [&](std::int64_t row) { copied.push_back(row); };
    // Posted on its own before the summary, so the order of the calls tells which id belongs to
    // which.
    notifier->notifyNewMail({mail(5, "Code")}, {5}, std::nullopt);
    EXPECT_TRUE(serveUntilCalls(server, 1));
    notifier->notifyNewMail({mail(1, "A"), mail(2, "B"), mail(3, "C"), mail(4, "D")}, {}, std::nullopt);
    EXPECT_TRUE(serveUntilCalls(server, 2));
    const std::vector<Call> calls = server.calls();
    ASSERT_EQ(calls.size(), 2U);
    const unsigned code = calls[0].id;
    const unsigned summary = calls[1].id;

    server.emitAction(code, QStringLiteral("copy-code"));
    EXPECT_TRUE(serveUntil([&] { return !copied.empty(); }));
    // The condition above holds after the first copy; the extra time would reveal a second one.
    serveFor(300ms);
    EXPECT_EQ(copied, std::vector<std::int64_t>{5});
    EXPECT_EQ(raised, 0) << "copying a code leaves the window where it is";

    server.emitAction(code, QStringLiteral("default"));
    server.emitAction(summary, QStringLiteral("default"));
    // This id was never handed out, so it must neither open anything nor raise the window.
    server.emitAction(999, QStringLiteral("default"));
    EXPECT_TRUE(serveUntil([&] { return opened.size() >= 2; }));
    serveFor(300ms);
    // A summary stands for several mails, so it opens without a row, while the single mail passes
    // its row 5. Both raise the window, which makes two.
    EXPECT_EQ(opened, (std::vector<std::optional<std::int64_t>>{5, std::nullopt}));
    EXPECT_EQ(raised, 2);

    // The same signal from another client of the bus.
    QDBusConnection other = QDBusConnection::connectToBus(QString::fromStdString(server.address()),
                                                          QStringLiteral("notify-other"));
    QDBusMessage forged = QDBusMessage::createSignal(path, service, QStringLiteral("ActionInvoked"));
    // Path, interface, id and action match the real signal, so the sender is the only thing that
    // differs. The notifier must go by that and leave the list of copied rows as it was.
    forged.setArguments({QVariant::fromValue(code), QStringLiteral("copy-code")});
    other.send(forged);
    serveFor(300ms);
    QDBusConnection::disconnectFromBus(QStringLiteral("notify-other"));
    EXPECT_EQ(copied, std::vector<std::int64_t>{5});
}

TEST(MailNotifier, NothingIsSentWhileActiveAndNoServiceMeansDenied) {
    if (!dbusmockInstalled()) {
        TOLVEX_PEER_MISSING("python3-dbusmock or dbus-daemon is not installed");
    }
    {
        // The inner block ends this service and its connection before the next one is made under
        // the same connection name.
        const NotificationService server;
        ASSERT_TRUE(server.ready());
        ASSERT_TRUE(server.record());
        bool active = true;
        const auto notifier = notifierOn(server, &active);
        notifier->notifyNewMail({mail(1, "Ann")}, {}, std::nullopt);
        serveFor(300ms);
        EXPECT_TRUE(server.calls().empty());
        // Being active only holds back the posts; permission is still reported as given because
        // the service is there.
        EXPECT_TRUE(notifier->requestAuthorization());
        // The first number follows the authorization: 2 goes with authorized here and 1 with
        // denied below.
        EXPECT_EQ(notifier->checkBadgeAuthorization(), "notifications 2, badge setting 0");
        EXPECT_EQ(notifier->notificationSettings(), NotificationAuthorization::authorized);
    }
    const NotificationService none(false);
    // ready() would be false here by design, so only the connection is checked.
    ASSERT_TRUE(none.bus.isConnected());
    const auto notifier = notifierOn(none);
    // Nobody can receive this post, and there is no log to read. The notifier only has to get
    // through it and still answer the questions below.
    notifier->notifyNewMail({mail(1, "Ann")}, {}, std::nullopt);
    serveFor(200ms);
    EXPECT_FALSE(notifier->requestAuthorization());
    EXPECT_EQ(notifier->checkBadgeAuthorization(), "notifications 1, badge setting 0");
    EXPECT_EQ(notifier->notificationSettings(), NotificationAuthorization::denied);
}

} // namespace
} // namespace tolvex
