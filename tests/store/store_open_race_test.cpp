// Several processes opening one new encrypted database at the same moment: every open succeeds.
#include "store_test_support.h"

#include "store/records/network_event.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <set>
#include <vector>

namespace tolvex::test {
namespace {

constexpr int kProcesses = 8;
constexpr int kRounds = 20;

// Forks `kProcesses` children that wait for one start signal, then each open the store at `path` and
// insert one row; gives the error lines of the children that failed.
std::string raceToOpen(const std::string& path) {
    // The start pipe carries no data; closing it is the signal. The second pipe takes the
    // children's error lines back to the parent.
    int start[2];
    int errors[2];
    if (pipe(start) != 0 || pipe(errors) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<pid_t> children;
    for (int child = 0; child < kProcesses; ++child) {
        const pid_t pid = fork();
        if (pid < 0)
            throw std::runtime_error("fork failed");
        if (pid == 0) {
            // A child that kept its own copy of this end open would wait for itself, since read
            // reports the end only once all the write ends are closed.
            close(start[1]);
            close(errors[0]);
            char ignored;
            while (read(start[0], &ignored, 1) > 0) {
            }
            try {
                MailStore store(path, testKey());
                store.logNetworkEvent(NetworkEvent(at(std::time(nullptr)), std::nullopt, "imap",
                                                   "host" + std::to_string(child), 993, true, ""));
            } catch (const std::exception& error) {
                // The line is built first and sent with a single write, so short lines from
                // several children do not mix in the shared pipe.
                const std::string line = "process " + std::to_string(child) + ": " + error.what() + "\n";
                (void)!write(errors[1], line.data(), line.size());
                // _exit leaves at once, without running exit handlers or returning into the test
                // runner copied by fork. Code 3 marks a failure already reported through the pipe.
                _exit(3);
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    close(start[0]);
    // The parent has to give up its own write end, or the read loop below would not end after the
    // last child exits.
    close(errors[1]);
    // Releases the children together. This comes after the loop, so all of them have been forked
    // by then.
    close(start[1]);
    std::string failures;
    char buffer[512];
    ssize_t count = 0;
    // Read to the end before waiting, so that no child can be stuck on a full pipe while the
    // parent waits for it to exit.
    while ((count = read(errors[0], buffer, sizeof buffer)) > 0)
        failures.append(buffer, static_cast<std::size_t>(count));
    close(errors[0]);
    for (const pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        // Exit code 3 already has its line in the text. A signal or any other nonzero code left
        // none, so one is added here and the result cannot be empty.
        if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3))
            failures += "a process ended abnormally\n";
    }
    return failures;
}

TEST(StoreOpenRace, EveryProcessOpensANewDatabaseAtOnce) {
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TemporaryFolder folder;
        const std::string path = (folder.path() / "mail.sqlite").string();
        ASSERT_EQ(raceToOpen(path), "");

        // Opened only after the race, so this process has no connection to the file while it
        // forks.
        MailStore store(path, testKey());
        std::set<std::string> hosts;
        for (const NetworkEvent& event : store.fetchNetworkEvents(100))
            hosts.insert(event.host);
        // Each child logged its own host name, so eight distinct names mean that no insert was
        // lost.
        EXPECT_EQ(hosts.size(), static_cast<std::size_t>(kProcesses));
        const auto connection = EncryptedConnection::open(path, testKey());
        EXPECT_EQ(connection->fetchOne<std::string>("PRAGMA integrity_check"), "ok");
    }
}

TEST(StoreOpenRace, ADatabaseThatStaysLockedIsReportedAfterTheBusyTimeout) {
    TemporaryFolder folder;
    const std::string path = (folder.path() / "mail.sqlite").string();
    const auto holder = EncryptedConnection::open(path, testKey());
    holder->executeScript("PRAGMA locking_mode = EXCLUSIVE");
    // The locking mode takes hold with the next access to the file; this write acquires the lock,
    // which the connection then keeps.
    holder->executeScript("CREATE TABLE held (x)");

    const auto started = std::chrono::steady_clock::now();
    try {
        EncryptedConnection::open(path, testKey());
        FAIL() << "a database held by another connection was opened";
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()), "database is locked");
    }
    const auto waited = std::chrono::steady_clock::now() - started;
    // The lower limit shows that the open waited for the lock instead of failing at once, the
    // upper one that it gave up in reasonable time.
    EXPECT_GE(waited, std::chrono::milliseconds(4900));
    EXPECT_LT(waited, std::chrono::seconds(20));
}

} // namespace
} // namespace tolvex::test
