// The window app's launch: refused while another process holds the engine lock, else its steps in order;
// mail links wait for an account.
#include "app/temporary_attachments.h"
#include "gui/qt_application.h"
#include "gui/qt_run_loop.h"
#include "gui/screenshots.h"
#include "gui/shell_fixture.h"
#include "platform/async/manual_run_loop.h"
#include "support/held_file_lock.h"
#include "support/peer_process.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace tolvex {
namespace {

// Runs the real AppDelegate over a temporary fixture and watches its launch from outside. The
// ports are the standard ones with single entries wrapped, so that a test can note when a step
// happens and still let it run. One test holds the engine lock and must see the alert and a clean
// exit, one compares the journal of a successful launch, and one measures in virtual time how long
// mail links wait. The attachment copy written here serves as a marker: whether its folder still
// exists tells if launch has removed it yet.
std::filesystem::path writeAttachmentCopy() {
    MailAttachment attachment;
    attachment.filename = "notes.txt";
    attachment.data = {'h', 'i'};
    return TemporaryAttachments::writeTemporaryAttachment(attachment);
}

TEST(ShellLaunch, WhileTheLockIsHeldTheAlertShowsAndTheAppEndsWithoutStarting) {
    test::ShellFixture fixture;
    QtRunLoop loop;
    const std::filesystem::path copy = writeAttachmentCopy();
    ASSERT_TRUE(std::filesystem::exists(copy));
    // Takes the lock on the file the delegate will want, and has to do so before launch runs.
    const test::HeldFileLock holder(fixture.folder / "data" / "engine.lock");
    ASSERT_TRUE(holder.held());

    AppDelegate::Ports ports = AppDelegate::standardPorts(loop, fixture.folder / "data");
    bool watcherMade = false;
    // Still returns a working watcher, so that a launch which wrongly gets this far fails on the
    // flag and not on a null pointer.
    ports.makeConnectivityWatcher = [&](ConnectivityWatcher::OnChange onChange) {
        watcherMade = true;
        return std::make_unique<ConnectivityWatcher>(std::move(onChange));
    };
    AppDelegate delegate(fixture.environment(loop), ports);

    std::string title;
    std::string text;
    // The alert blocks launch() in a nested event loop, where timers keep firing; polling from a
    // timer is how the test reaches the box while launch() has not returned.
    QTimer dismisser;
    QObject::connect(&dismisser, &QTimer::timeout, [&] {
        // Any shown message box: on a loaded machine it may not be the active modal widget yet.
        QMessageBox* alert = nullptr;
        for (QWidget* const widget : QApplication::topLevelWidgets()) {
            if (auto* const box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) {
                alert = box;
            }
        }
        if (alert == nullptr) {
            return;
        }
        // Texts and picture are taken before the click, which closes the box and lets launch() go
        // on.
        title = alert->text().toStdString();
        text = alert->informativeText().toStdString();
        test::saveScreenshot(*alert, "shell_lock_alert");
        alert->button(QMessageBox::Ok)->click();
    });
    dismisser.start(20);
    // Starts as true, so the check below passes only if launch() really ran and returned false.
    bool launched = true;
    // Launch runs from inside exec(), because a request to quit made before the loop is running
    // has no effect.
    QTimer::singleShot(0, [&] { launched = delegate.launch(); });
    // A guard against hanging: after 30 seconds the loop ends with 9, and the comparison with 0
    // fails.
    QTimer::singleShot(30000, [] { QCoreApplication::exit(9); });
    EXPECT_EQ(QApplication::exec(), 0);

    EXPECT_FALSE(launched);
    EXPECT_EQ(title, "Tolvex Mail is running in a terminal");
    EXPECT_EQ(text,
              "Quit the terminal client (press q) and open Tolvex Mail again. Only one of them can sync at a "
              "time.");
    // The copy written at the start is gone: leftover attachments are removed even when launch is
    // refused.
    EXPECT_FALSE(std::filesystem::exists(TemporaryAttachments::root()));
    // Lets work that is already queued run first, so a start that was merely posted would show in
    // the checks below.
    QCoreApplication::processEvents();
    EXPECT_FALSE(delegate.model->started.get());
    EXPECT_FALSE(delegate.engineLock.has_value());
    EXPECT_EQ(fixture.journal, std::vector<std::string>{});
    EXPECT_FALSE(fixture.notifier->onOpen || fixture.notifier->onCopyCode);
    EXPECT_FALSE(watcherMade);
    EXPECT_EQ(delegate.connectivity, nullptr);
}

TEST(ShellLaunch, RunsItsStepsInOrderAndStartsTheModelWithoutWaitingForIt) {
    test::ShellFixture fixture;
    QtRunLoop loop;
    writeAttachmentCopy();
    AppDelegate::Ports ports = AppDelegate::standardPorts(loop, fixture.folder / "data");
    std::vector<std::string>& journal = fixture.journal;
    AppDelegate* current = nullptr;
    ports.applyAppearance = [&] { journal.push_back("appearance"); };
    // The standard function is copied into the capture before the assignment replaces it; calling
    // ports.acquireEngineLock from inside would call this wrapper again. The entry reads "lock"
    // only while the attachment folder still exists, so the lock must come before the removal.
    ports.acquireEngineLock = [&, standard = ports.acquireEngineLock] {
        journal.push_back(std::filesystem::exists(TemporaryAttachments::root()) ? "lock"
                                                                                : "lock after removal");
        return standard();
    };
    ports.makeConnectivityWatcher = [&](ConnectivityWatcher::OnChange onChange) {
        // By now the lock must be held and the old attachments gone. The pointer is set only after
        // the constructor returns, so the watcher must not be made during construction.
        journal.push_back(current->engineLock && !std::filesystem::exists(TemporaryAttachments::root())
                              ? "watcher"
                              : "watcher too early");
        return std::make_unique<ConnectivityWatcher>(std::move(onChange));
    };
    AppDelegate delegate(fixture.environment(loop), ports);
    current = &delegate;

    EXPECT_TRUE(delegate.launch());
    // The start needs the event loop, which has not run since launch(), so a model already started
    // here would mean that launch waited for it.
    EXPECT_FALSE(delegate.model->started.get()) << "launch waits for the model's start";
    EXPECT_EQ(journal, (std::vector<std::string>{"appearance", "lock", "notification responder",
                                                 "categories after callbacks", "watcher"}));
    EXPECT_EQ(fixture.notifier->categories,
              (std::vector<NotificationCategory>{{"sign-in-code", {{"copy-code", "Copy Code"}}}}));
    EXPECT_NE(delegate.connectivity, nullptr);
    ASSERT_TRUE(delegate.engineLock.has_value());
    // With -n, flock gives up at once when another process holds the lock, so a non-zero exit code
    // shows that the delegate really locks the file.
    EXPECT_NE(test::runCommand("flock -n " +
                               test::shellQuote((fixture.folder / "data/engine.lock").string()) + " true")
                  .exitCode,
              0);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Handles pending events in slices of up to 10 ms until the model has started; the deadline
    // keeps a failed start from hanging the test.
    while (!delegate.model->started.get() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_TRUE(delegate.model->started.get());
}

// Virtual time until every task has ended.
RunLoop::Duration timeToFinish(ManualRunLoop& loop, const std::vector<TaskHandle>& tasks) {
    const auto start = loop.now();
    // Tasks that run side by side are measured together, so the result is the time of the slowest
    // and not the sum.
    loop.runUntil([&] {
        return std::all_of(tasks.begin(), tasks.end(),
                           [](const TaskHandle& task) { return task.isFinished(); });
    });
    return loop.now() - start;
}

TEST(ShellLaunch, MailLinksWaitForAnAccountWithARuntimeAndOthersAreIgnored) {
    test::ShellFixture fixture;
    ManualRunLoop loop;
    // The standard ports need a loop of their own kind; the waiting under test runs on the manual
    // loop from the environment.
    QtRunLoop unused;
    AppDelegate delegate(fixture.environment(loop),
                         AppDelegate::standardPorts(unused, fixture.folder / "data"));
    AccountConfig account;
    account.email = "ann@example.org";
    // The account is configured but has no runtime yet, which is the state that mail links wait
    // in.
    delegate.model->accounts = std::vector<AccountConfig>{account};

    const std::vector<TaskHandle> waiting = delegate.openMailtoURLs(
        {"MAILTO:a@example.org", "https://example.org", "mailto:b@example.org", "a@x"});
    // The scheme is matched without regard to case, so MAILTO: counts; the https link and the bare
    // address give no task.
    EXPECT_EQ(waiting.size(), 2U);
    // 50 steps of 200 ms, 10 seconds of virtual time, after which the wait is given up. Both links
    // wait at once, so it is not 20.
    EXPECT_EQ(timeToFinish(loop, waiting), 50 * 200ms);

    // The key must be the account's address, as that is what ties a runtime to its account.
    delegate.model->runtimes.mutate(
        [&](AppModel::Runtimes& map) { map.emplace(account.email, std::make_shared<AccountRuntime>()); });
    const std::vector<TaskHandle> ready = delegate.openMailtoURLs({"mailto:c@example.org"});
    EXPECT_EQ(ready.size(), 1U);
    EXPECT_EQ(timeToFinish(loop, ready), RunLoop::Duration::zero());
    EXPECT_EQ(delegate.model->draftToOpen.get(), std::nullopt);
}

} // namespace
} // namespace tolvex
