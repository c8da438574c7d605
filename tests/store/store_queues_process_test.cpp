// The queues shared by several processes: claims and cancels from different processes, and a writer
// killed in the middle of its work.
#include "store_test_support.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

namespace tolvex::test {
namespace {

using std::chrono::milliseconds;

// A fixed point in time. The queue calls below are handed their times, so due dates do not depend
// on the clock.
const Timestamp kStart = at(1'700'000'000);

Bytes bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// One line per committed operation, written with one write() so lines never interleave or tear.
void report(int fd, const std::string& word, std::int64_t first, std::int64_t second = 0) {
    const std::string line = word + " " + std::to_string(first) + " " + std::to_string(second) + "\n";
    // Ends the process on a short write, so this may be called only from a child.
    if (write(fd, line.data(), line.size()) != ssize_t(line.size()))
        _exit(4);
}

// Blocks until every write end of the pipe `fd` reads from is closed.
void awaitStart(int fd) {
    char ignored;
    while (read(fd, &ignored, 1) > 0) {
    }
}

// A forked process running `body(reportFd)`; `closeInChild` is a start pipe's write end the child must
// not keep open. The parent holds no database connection while children run: SQLite connections must
// not cross fork().
class ChildProcess {
public:
    // In the child the constructor does not return: the body runs inside it and the process leaves
    // through _exit. Only the parent gets a finished object.
    explicit ChildProcess(const std::function<void(int)>& body, int closeInChild = -1) {
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            close(fds[0]);
            // Without this the child's own copy would keep the start pipe open, and awaitStart
            // would not return.
            if (closeInChild >= 0)
                close(closeInChild);
            try {
                body(fds[1]);
            } catch (const std::exception& error) {
                // Goes straight to standard error with write, because output buffers copied from
                // the parent by fork should not be touched here.
                const std::string message = std::string("child failed: ") + error.what() + "\n";
                (void)!write(2, message.data(), message.size());
                _exit(3);
            }
            _exit(0);
        }
        // The child must hold the last write end, or readLines would not see the end of the output
        // when the child dies.
        close(fds[1]);
        output_ = fds[0];
    }
    ~ChildProcess() {
        // Covers a test that stops early on a failed assertion, so no child outlives it. After
        // wait() the process id is released and may belong to another process, so it must not be
        // signalled again.
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0)
            close(output_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads until `lines` complete lines arrived or the child closed its end; returns those lines.
    std::vector<std::string> readLines(size_t lines = SIZE_MAX) {
        // Lines from earlier calls are kept and count towards the number asked. After
        // readLines(1), a call without an argument returns that first line again together with the
        // rest. One read can bring several lines, so the result may also be longer than asked.
        while (lines_.size() < lines) {
            char chunk[4096];
            const ssize_t got = read(output_, chunk, sizeof chunk);
            if (got <= 0)
                break;
            // A read may end in the middle of a line. The rest waits here for the next chunk, and
            // a last piece without a newline is never returned.
            pending_.append(chunk, size_t(got));
            size_t newline;
            while ((newline = pending_.find('\n')) != std::string::npos) {
                lines_.push_back(pending_.substr(0, newline));
                pending_.erase(0, newline + 1);
            }
        }
        return lines_;
    }

    // Only sends the signal; wait() still has to collect the process.
    void kill(int signal) const { ::kill(pid_, signal); }

    // The wait status.
    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        return status;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    bool waited_ = false;
    std::string pending_;
    std::vector<std::string> lines_;
};

// A short rest between operations, as a real sender has, so that other processes get the write lock.
void pause() {
    usleep(300);
}

// Report lines "word first second" grouped by word.
std::map<std::string, std::vector<std::pair<std::int64_t, std::int64_t>>>
parseReports(const std::vector<std::string>& lines) {
    // Lines reported without a second number carry 0 there, so each line splits into the same
    // three parts.
    std::map<std::string, std::vector<std::pair<std::int64_t, std::int64_t>>> reports;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::string word;
        std::int64_t first = 0, second = 0;
        in >> word >> first >> second;
        reports[word].emplace_back(first, second);
    }
    return reports;
}

// Drops duplicates, so comparing the size of the set with the number of reports reveals an id
// reported twice.
std::set<std::int64_t> firsts(const std::vector<std::pair<std::int64_t, std::int64_t>>& reports) {
    std::set<std::int64_t> values;
    for (const auto& [first, second] : reports)
        values.insert(first);
    return values;
}

bool disjoint(const std::set<std::int64_t>& left, const std::set<std::int64_t>& right) {
    return std::none_of(left.begin(), left.end(), [&](std::int64_t value) { return right.contains(value); });
}

class QueueProcesses : public StoreTest {
protected:
    std::int64_t count(const std::string& sql) {
        return raw().read([&](SQLConnection& db) { return *db.fetchOne<std::int64_t>(sql); });
    }
};

TEST_F(QueueProcesses, ClaimsAndCancelsFromOtherProcessesNeverMeet) {
    constexpr int kMessages = 120;
    std::vector<std::int64_t> outgoingIDs;
    std::vector<std::int64_t> changeIDs;
    std::vector<StoredMessage> messages;
    // Index n ties the rows together: message UID n + 1, payload "m" plus n, due n milliseconds
    // after the start, and a move of UID n + 1.
    for (int index = 0; index < kMessages; ++index)
        messages.push_back(makeMessage("a", "INBOX", index + 1, std::nullopt, at(index)));
    // The messages have to exist before the moves are queued, since queuing a move hides the row
    // it is about.
    store().saveMessages(messages);
    for (int index = 0; index < kMessages; ++index) {
        outgoingIDs.push_back(*store()
                                   .enqueueOutgoing("a", bytes("m" + std::to_string(index)),
                                                    kStart + milliseconds(index), std::nullopt)
                                   .id);
        changeIDs.push_back(*store()
                                 .enqueueChange(PendingChange("a", "INBOX", PendingChange::Kind::move,
                                                              {index + 1}, "Archive", kStart))
                                 .id);
    }
    const std::string path = databasePath();
    // Closes the parent's connections before the first fork.
    closeAll();

    int start[2];
    ASSERT_EQ(pipe(start), 0);
    // Claimers walk forward in time, the canceller backwards through the queues: they meet midway.
    // Each opens its store before the common start.
    const auto claimer = [&](int out) {
        MailStore store(path, testKey());
        // Tells the parent that the store is open, so that opening does not eat into the time in
        // which the processes overlap.
        report(out, "ready", 0);
        awaitStart(start[0]);
        // Each step moves the claim time on by one millisecond. The extra round at 120 lies past
        // the last due time of 119, so no message can remain merely because it was not due yet.
        for (int step = 0; step <= kMessages; ++step) {
            for (const OutgoingRecord& record : store.claimDueOutgoing("a", kStart + milliseconds(step)))
                report(out, "claimed", *record.id);
            // There are only 120 changes, so the extra round must not reach the index below.
            if (step == kMessages)
                break;
            pause();
            PendingChange change;
            // The claim is made with nothing but the id filled in.
            change.id = changeIDs[step];
            if (store.claimChange(change))
                report(out, "claimedChange", *change.id);
        }
    };
    const auto canceller = [&](int out) {
        MailStore store(path, testKey());
        report(out, "ready", 0);
        awaitStart(start[0]);
        for (int step = kMessages - 1; step >= 0; --step) {
            const std::int64_t id = outgoingIDs[step];
            // Even steps cancel outright and odd steps turn the message back into a draft, so both
            // ways of cancelling compete with the claimers.
            if (step % 2 == 0) {
                if (store.cancelOutgoing(id))
                    report(out, "cancelled", id);
            } else if (const std::optional<DraftRecord> draft = store.cancelOutgoingToDrafts(id, "undone")) {
                report(out, "cancelled", id);
                // Reports the index instead of the id, because the parent rebuilds the expected
                // payload from it.
                report(out, "undone", step, *draft->id);
            }
            if (store.cancelChange(changeIDs[step]))
                report(out, "cancelledChange", changeIDs[step]);
            pause();
        }
    };

    ChildProcess first(claimer, start[1]);
    ChildProcess second(claimer, start[1]);
    ChildProcess third(canceller, start[1]);
    close(start[0]);
    // Waits for the "ready" line of each child, so the race starts only when all three stores are
    // open.
    for (ChildProcess* child : {&first, &second, &third})
        child->readLines(1);
    // The parent holds the last write end by now, so closing it releases the three children at
    // once.
    close(start[1]);
    auto firstReports = parseReports(first.readLines());
    auto secondReports = parseReports(second.readLines());
    auto thirdReports = parseReports(third.readLines());
    for (ChildProcess* child : {&first, &second, &third}) {
        const int status = child->wait();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    const std::set<std::int64_t> claimedByFirst = firsts(firstReports["claimed"]);
    const std::set<std::int64_t> claimedBySecond = firsts(secondReports["claimed"]);
    const std::set<std::int64_t> cancelled = firsts(thirdReports["cancelled"]);
    // Equal sizes mean that no process claimed the same message twice.
    EXPECT_EQ(claimedByFirst.size(), firstReports["claimed"].size());
    EXPECT_EQ(claimedBySecond.size(), secondReports["claimed"].size());
    EXPECT_TRUE(disjoint(claimedByFirst, claimedBySecond));
    std::set<std::int64_t> claimed = claimedByFirst;
    claimed.insert(claimedBySecond.begin(), claimedBySecond.end());
    EXPECT_TRUE(disjoint(claimed, cancelled));
    std::set<std::int64_t> settled = claimed;
    settled.insert(cancelled.begin(), cancelled.end());
    // Together with the disjoint sets this shows that each message was settled exactly once:
    // claimed by one process or cancelled, and none forgotten.
    EXPECT_EQ(settled, std::set<std::int64_t>(outgoingIDs.begin(), outgoingIDs.end()));

    std::set<std::int64_t> changesClaimed = firsts(firstReports["claimedChange"]);
    for (const std::int64_t id : firsts(secondReports["claimedChange"]))
        changesClaimed.insert(id);
    const std::set<std::int64_t> changesCancelled = firsts(thirdReports["cancelledChange"]);
    EXPECT_TRUE(disjoint(changesClaimed, changesCancelled));
    std::set<std::int64_t> changesSettled = changesClaimed;
    changesSettled.insert(changesCancelled.begin(), changesCancelled.end());
    EXPECT_EQ(changesSettled, std::set<std::int64_t>(changeIDs.begin(), changeIDs.end()));

    // The database agrees: claimed rows are sending, each undone message is a draft, nothing else is left.
    std::set<std::int64_t> sending;
    for (const OutgoingRecord& record : store().fetchOutgoing("a")) {
        EXPECT_EQ(record.state, OutgoingRecord::State::sending);
        sending.insert(*record.id);
    }
    // Claimed rows stay in the queue as sending and cancelled ones are gone, so the table must
    // hold just the claimed ids.
    EXPECT_EQ(sending, claimed);
    std::set<std::string> draftPayloads;
    for (const DraftRecord& draft : store().fetchDrafts("a"))
        draftPayloads.insert(text(draft.payload));
    std::set<std::string> undonePayloads;
    for (const auto& [index, draftID] : thirdReports["undone"])
        undonePayloads.insert("m" + std::to_string(index));
    // Only messages undone at odd steps may have become drafts; those cancelled outright leave
    // nothing behind.
    EXPECT_EQ(draftPayloads, undonePayloads);
    std::set<std::int64_t> queuedChanges;
    for (const PendingChange& change : store().fetchPendingChanges("a"))
        queuedChanges.insert(*change.id);
    EXPECT_EQ(queuedChanges, changesClaimed);
    // Cancelling a move makes its message visible again, while the messages of claimed moves stay
    // hidden.
    EXPECT_EQ(count("SELECT COUNT(*) FROM message WHERE hiddenByChange IS NULL"),
              std::int64_t(changesCancelled.size()));
}

TEST_F(QueueProcesses, AKilledWriterLeavesEveryCommittedRow) {
    constexpr int kRoundLength = 1000;
    std::vector<StoredMessage> messages;
    // Provides a message for each index the three rounds can use: the first step of the third
    // round is 2 * 1000 + 1 = 2001.
    for (int uid = 1; uid <= 3 * kRoundLength; ++uid)
        messages.push_back(makeMessage("a", "INBOX", uid, std::nullopt, at(uid)));
    store().saveMessages(messages);
    const std::string path = databasePath();

    std::map<std::string, std::vector<std::pair<std::int64_t, std::int64_t>>> committed;
    // Each step of the writer reports four lines, so the kill comes at different places: 41 lines
    // are ten full steps and a draft, 150 are 37 steps with a draft and its outgoing message. The
    // writer keeps running until the signal arrives, so it may get somewhat further.
    const size_t killAfter[] = {41, 150, 333};
    for (int round = 0; round < 3; ++round) {
        // Closes this process's connections before each fork, including those left from the setup.
        closeAll();
        ChildProcess writer([&](int out) {
            MailStore store(path, testKey());
            for (int step = 1; step < kRoundLength; ++step) {
                const std::int64_t index = round * kRoundLength + step;
                const std::string payload = "m" + std::to_string(index);
                const DraftRecord draft =
                    store.saveDraft(DraftRecord(std::nullopt, "a", bytes(payload), std::nullopt));
                // Reported only after the call has returned, so a line stands for finished work.
                // The reverse does not hold: the kill may fall between a commit and its line.
                report(out, "draft", index, *draft.id);
                // Passing the draft's id hands the draft over to the queue, which removes it from
                // the drafts.
                const OutgoingRecord outgoing = store.enqueueOutgoing("a", bytes(payload), kStart, draft.id);
                report(out, "outgoing", index, *outgoing.id);
                store.saveSnoozes({{"a", "<" + std::to_string(index) + "@x>", "INBOX", kStart, kStart}});
                report(out, "snooze", index);
                const PendingChange change = store.enqueueChange(
                    PendingChange("a", "INBOX", PendingChange::Kind::move, {index}, "Trash", kStart));
                report(out, "change", index, *change.id);
            }
        });
        writer.readLines(killAfter[round]);
        writer.kill(SIGKILL);
        // Collects what was still in the pipe when the writer died. The result includes the lines
        // already read, so nothing needs to be joined.
        const std::vector<std::string> lines = writer.readLines();
        const int status = writer.wait();
        // A writer that got through all its steps would exit normally, and the round would show
        // nothing about a kill.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer ended by itself";
        // Adds up the rounds; their indexes do not overlap, so entries from different rounds
        // cannot be confused.
        for (auto& [word, entries] : parseReports(lines))
            committed[word].insert(committed[word].end(), entries.begin(), entries.end());
    }

    // The file has been through three kills by now, so its structure is checked before its rows
    // are.
    EXPECT_EQ(
        raw().read([](SQLConnection& db) { return db.fetchAll<std::string>("PRAGMA integrity_check"); }),
        std::vector<std::string>{"ok"});
    std::map<std::string, std::int64_t> outgoingByPayload;
    for (const OutgoingRecord& record : store().fetchOutgoing("a"))
        outgoingByPayload[text(record.payload)] = *record.id;
    std::map<std::string, std::int64_t> draftsByPayload;
    for (const DraftRecord& draft : store().fetchDrafts("a"))
        draftsByPayload[text(draft.payload)] = *draft.id;

    // Compares ids as well as payloads: the row has to be the very one the writer was told about.
    for (const auto& [index, id] : committed["outgoing"])
        EXPECT_EQ(outgoingByPayload["m" + std::to_string(index)], id) << index;
    // A queued message took its draft with it in one transaction: never both, never neither.
    for (const auto& [index, id] : committed["draft"]) {
        const std::string payload = "m" + std::to_string(index);
        // Unequal truth values mean exactly one of the two is there. The payload is the same in
        // both tables, which is what allows the lookup by it. A draft whose message was not yet
        // queued at the kill must still be a draft.
        EXPECT_NE(outgoingByPayload.contains(payload), draftsByPayload.contains(payload)) << payload;
        if (draftsByPayload.contains(payload)) {
            EXPECT_EQ(draftsByPayload[payload], id);
        }
    }
    std::set<std::string> snoozed;
    for (const SnoozeRecord& record : store().fetchSnoozes("a"))
        snoozed.insert(record.messageID);
    for (const auto& [index, unused] : committed["snooze"])
        EXPECT_TRUE(snoozed.contains("<" + std::to_string(index) + "@x>")) << index;
    // Keyed by the one UID each move carries, so it can be compared with the index in the reports.
    std::map<std::int64_t, std::int64_t> queuedMoves;
    for (const PendingChange& change : store().fetchPendingChanges("a"))
        queuedMoves[change.uids().at(0)] = *change.id;
    for (const auto& [index, id] : committed["change"])
        EXPECT_EQ(queuedMoves[index], id) << index;
    // A queued move and the rows it hides were written together.
    for (const auto& [uid, id] : queuedMoves)
        EXPECT_EQ(count("SELECT hiddenByChange FROM message WHERE uid = " + std::to_string(uid)), id) << uid;
    // The loop above goes from moves to rows. Equal counts give the other direction: no row is
    // hidden without a queued move, even where the kill came before the report.
    EXPECT_EQ(count("SELECT COUNT(*) FROM message WHERE hiddenByChange IS NOT NULL"),
              std::int64_t(queuedMoves.size()));
    // Keeps the checks on changes from passing on empty reports. The first round's 41 lines alone
    // already hold ten changes.
    EXPECT_GE(committed["change"].size(), 3u);
}

} // namespace
} // namespace tolvex::test
