// Waiting for a body that only the syncing process can download: at once when stored, no request when
// nothing syncs, a request and polling when something does.
#include "mail_tools_fixture.h"

#include "platform/async/poll_run_loop.h"
#include "platform/async/spawn.h"
#include "platform/cancellation_error.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the writer
// gets the same environment as the test.
extern char** environ;

namespace tolvex::test {
namespace {

using Clock = std::chrono::steady_clock;

// Each test starts with one saved message, rowID, that has no stored body. A test then stores the
// body itself, has a second process store it, or lets the wait run out.
class MailToolsBodyWait : public MailToolsFixture {
protected:
    MailToolsBodyWait() : rowID(save(message(ann, "INBOX", 1, "Notes"))) {}

    // The task is run to its end before toolSet goes out of scope, so the coroutine can use it
    // throughout. The default of 15 seconds is what the timing checks below measure against.
    std::optional<StoredBody> wait(const StoredMessage& stored, double bodyWait = 15) {
        const MailTools toolSet = tools(false, bodyWait);
        return runTask(toolSet.waitForBody(stored));
    }

    StoredMessage stored() { return *store_->fetchMessageByUID(ann, "INBOX", 1); }

    // Starts the writer process; returns its pid.
    pid_t startWriter(int delayMilliseconds, const std::string& text) {
        std::string hex;
        // The key travels as text because a program argument ends at its first zero byte. Each
        // byte gives two digits, 10 becoming "0a", and the third char of pair holds the
        // terminator.
        for (const std::uint8_t byte : mailToolsKey()) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", byte);
            hex += pair;
        }
        std::vector<std::string> arguments{BODY_WRITER_PATH,
                                           databasePath(),
                                           hex,
                                           std::to_string(rowID),
                                           std::to_string(delayMilliseconds),
                                           text};
        std::vector<char*> pointers;
        // posix_spawn wants an array of writable char pointers closed by a null. They point into
        // the strings of arguments, so that vector must not change until the call is done.
        for (std::string& argument : arguments)
            pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, BODY_WRITER_PATH, nullptr, nullptr, pointers.data(), environ), 0);
        return pid;
    }

    // Blocks until the child ends and collects it, so that no zombie is left. A child ended by a
    // signal gives -1, which cannot be mistaken for an exit code.
    static int reap(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::int64_t rowID;
};

// The stored body is looked up before the probe, so the probe count stays 0 even with the engine
// marked as running.
TEST_F(MailToolsBodyWait, StoredBodyComesAtOnceWithoutAskingTheProbe) {
    saveText(rowID, "Hello");
    engineRunning_ = true;
    const auto started = Clock::now();
    const std::optional<StoredBody> body = wait(stored());
    ASSERT_TRUE(body);
    EXPECT_EQ(body->text, "Hello");
    EXPECT_EQ(probes_, 0);
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(200));

    // This message was never saved, so there is no row a body could arrive for; the wait ends
    // without a probe.
    StoredMessage unsaved = message(ann, "INBOX", 9, "Unsaved");
    EXPECT_FALSE(wait(unsaved));
    EXPECT_EQ(probes_, 0);
}

// One probe finds that nothing is syncing. No request is left behind, since nobody is there to
// serve it.
TEST_F(MailToolsBodyWait, NothingSyncingMeansNoRequestAndNoWait) {
    const auto started = Clock::now();
    EXPECT_FALSE(wait(stored()));
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(200));
    EXPECT_EQ(probes_, 1);
    EXPECT_TRUE(store_->fetchBodyRequests(120).empty());
}

TEST_F(MailToolsBodyWait, ABodyStoredByAnotherProcessIsReturned) {
    engineRunning_ = true;
    const pid_t writer = startWriter(1000, "Fetched later");
    const auto started = Clock::now();
    // A long wait, so that a slow writer still makes it; the body comes long before the wait ends.
    const std::optional<StoredBody> body = wait(stored(), 120);
    const auto waited = Clock::now() - started;
    EXPECT_EQ(reap(writer), 0);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->text, "Fetched later");
    // The writer starts before the clock does, so slightly less than its delay of 1000 ms may be
    // measured; 900 leaves room for that.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::seconds(60));
    // The request is still listed after the body has arrived: waitForBody does not take it back,
    // and neither does this writer.
    EXPECT_EQ(store_->fetchBodyRequests(120), std::vector<std::int64_t>{rowID});
}

// The full default wait must pass before the empty answer. The upper limit of 30 seconds only
// allows for a slow machine, and the request remains for a later sync.
TEST_F(MailToolsBodyWait, ARequestNeverServedEndsAfterTheWait) {
    engineRunning_ = true;
    const auto started = Clock::now();
    EXPECT_FALSE(wait(stored()));
    const auto waited = Clock::now() - started;
    EXPECT_GE(waited, std::chrono::seconds(15));
    EXPECT_LT(waited, std::chrono::seconds(30));
    EXPECT_EQ(store_->fetchBodyRequests(120), std::vector<std::int64_t>{rowID});
}

// The message is taken by value so that it lives in the coroutine's frame. The pointers refer to
// the caller's locals, which have to outlive the loop's run.
Task<void> waitAndRecord(const MailTools* toolSet, StoredMessage stored, std::exception_ptr* error,
                         RunLoop* loop) {
    try {
        std::optional<StoredBody> body = co_await toolSet->waitForBody(std::move(stored));
        (void)body;
    } catch (...) {
        *error = std::current_exception();
    }
    // Reached after success and after an error alike; without it loop.run() would not return.
    loop->quit();
}

TEST_F(MailToolsBodyWait, CancellingEndsTheWaitWithAnError) {
    engineRunning_ = true;
    const MailTools toolSet = tools();
    PollRunLoop loop;
    std::exception_ptr error;
    // The task and the timer are both set up before run(), which drives them on this one thread.
    // The timer keeps its own copy of the handle.
    const TaskHandle handle = spawn(loop, waitAndRecord(&toolSet, stored(), &error, &loop));
    loop.addTimerAfter(std::chrono::milliseconds(500), [handle] { handle.cancel(); });
    const auto started = Clock::now();
    loop.run();
    // Well before the 15-second wait would end.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
    // Must stop the test when no error was recorded, because rethrowing a null exception_ptr is
    // undefined.
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), CancellationError);
}

} // namespace
} // namespace tolvex::test
