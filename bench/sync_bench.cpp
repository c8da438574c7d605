// The first full sync of 10,000 messages of 2-20 KB (one in ten with an attachment) from a local Dovecot,
// against the time mbsync (isync) takes to copy the same folder, with its default flushing and with
// "FSync no". Both are timed from the start: ours from connecting, mbsync as a whole process. After one
// uncounted run of each (the server's caches warm up), the "FSync no" copy and our runs go in turn, a
// fresh store and maildir each round; each ratio is the median of the rounds' ratios. Rows:
// - headers: connect, list the folders and sync the headers (goal: at most 1.0 of mbsync);
// - older mail: the same with the app's first window (200), then `loadOlder` pages of the app's page size
//   (200) down to the first message, the path the app pages back with (goal: at most 1.3 of mbsync, and
//   linear: compare the per-message
//   time of two sizes). Beside the wall time a message: the calling thread's processor time (it runs the
//   session and the store writes), the rest of the wall time (the wait on the server), and the whole
//   process's processor time (with the store's background log copy);
// - bodies: after the header sync, every body through the body prefetch (goals: wall time at most 1.2
//   times its processor time, at most 1.5 ms of the calling thread's processor time a body, bytes
//   written at most 3 times the final database; against mbsync's copy of the whole messages).
// Run by hand: sync_bench [count] [rounds] (default 10000 and 3).
#include "net/imap/live_imap_session.h"
#include "net/smtp/live_smtp_transport.h"
#include "process_figures.h"
#include "store/mail_store.h"
#include "support/dovecot_server.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"
#include "sync/account_syncer.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace tolvex;
using tolvex::bench::bytesWritten;
using tolvex::bench::processSeconds;

namespace {

constexpr const char* account = "alice@example.org";

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor time of the calling thread, and of the whole process.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

std::int64_t fileBytes(const std::filesystem::path& database) {
    std::int64_t total = 0;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::error_code error;
        const auto size = std::filesystem::file_size(database.string() + suffix, error);
        if (!error)
            total += std::int64_t(size);
    }
    return total;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

std::shared_ptr<LiveIMAPSession> connect(const test::DovecotServer& dovecot) {
    return LiveIMAPSession::connect({"127.0.0.1", dovecot.imapsPort(), TransportSecurity::implicitTLS},
                                    "alice", "secret", nullptr, account,
                                    TLSSettings{dovecot.certificatePath()});
}

// Writes the messages as a maildir of their own and imports it into the server's INBOX in one go.
void seed(const test::DovecotServer& dovecot, const test::TempDir& folder, int count) {
    const auto source = folder / "seed";
    for (const char* sub : {"cur", "new", "tmp"})
        std::filesystem::create_directories(source / sub);
    const auto now = std::chrono::system_clock::now();
    std::mt19937 random(11);
    static const char* words[] = {"meeting", "report", "budget",  "review",   "tomorrow", "please", "thanks",
                                  "project", "update", "invoice", "schedule", "details",  "team",   "notes"};
    for (int i = 1; i <= count; ++i) {
        // 2-20 KB of text; one message in ten carries an 8 KB attachment.
        const std::size_t size = 2000 + random() % 18000;
        std::string body = "Body of message " + std::to_string(i) + ".\n";
        while (body.size() < size)
            body += std::string(words[random() % 14]) + (random() % 12 == 0 ? ".\n" : " ");
        std::vector<OutgoingAttachment> attachments;
        if (i % 10 == 0) {
            std::vector<std::uint8_t> data(8000);
            for (std::uint8_t& byte : data)
                byte = std::uint8_t(random());
            attachments.push_back({"data-" + std::to_string(i) + ".bin", "application/octet-stream", data});
        }
        const OutgoingMessage message = OutgoingMessage::make(
            MailAddress::make("Ann", "ann@example.org"), {MailAddress::make(std::nullopt, account)}, {}, {},
            "Message " + std::to_string(i), body, attachments, std::nullopt, {});
        const std::vector<std::uint8_t> bytes = LiveSMTPTransport::makeMessage(message, now, true);
        std::ofstream(source / "cur" / (std::to_string(i) + ".bench:2,S"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // doveadm opens the source as the mail user, and writes its index files there.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    for (const char* sub : {"", "cur", "new", "tmp"})
        std::filesystem::permissions(source / sub, std::filesystem::perms::all);
    dovecot.doveadm("import -u alice " + test::shellQuote("maildir:" + source.string()) + " '' all");
    const std::string status = dovecot.doveadm("mailbox status -u alice messages INBOX");
    if (status.find("messages=" + std::to_string(count)) == std::string::npos)
        throw std::runtime_error("seeding failed: " + status);
}

struct OurRun {
    double seconds = 0;
    // Processor time over the same span: the calling thread's, and the whole process's.
    double callingThreadSeconds = 0, wholeProcessSeconds = 0;
    // The bodies' prefetch, when asked for.
    double bodySeconds = 0, bodyThreadSeconds = 0, bodyProcessSeconds = 0;
    std::int64_t bodyBytesWritten = 0, bodiesStored = 0, databaseBytes = 0;
};

// The app's sizes: the first sync's window of a folder and the page of older mail it asks for.
constexpr int appWindow = 200;
constexpr int appOlderPage = 200;

// Connects, lists the folders and syncs INBOX (with `window` headers when set, the rest through
// `loadOlder` pages of the app's size), then with `bodies` fetches every body through the prefetch.
OurRun ourSync(const test::DovecotServer& dovecot, const std::filesystem::path& database, int count,
               std::optional<int> window, bool bodies) {
    OurRun run;
    const double threadStart = threadSeconds(), processStart = processSeconds();
    const auto start = std::chrono::steady_clock::now();
    auto store = std::make_shared<MailStore>(database.string(), Bytes(32, 5));
    const auto connected = connect(dovecot);
    auto session = std::make_unique<LiveIMAPSession>(connected->server(), connected->endpoint(),
                                                     connected->ledger(), connected->accountID());
    auto syncer =
        std::make_shared<AccountSyncer>(account, store, std::move(session), MailHTMLPipeline::standard(),
                                        window.value_or(count), nullptr, true);
    syncer->refreshFolders();
    std::int64_t added = syncer->sync("INBOX").added;
    if (window) {
        for (bool done = false; !done;) {
            const AccountSyncer::OlderReport older = syncer->loadOlder("INBOX", appOlderPage);
            added += older.added;
            done = older.reachedStart;
        }
    }
    run.seconds = secondsSince(start);
    run.callingThreadSeconds = threadSeconds() - threadStart;
    run.wholeProcessSeconds = processSeconds() - processStart;
    if (added != count)
        std::printf("warning: stored %lld of %d messages\n", static_cast<long long>(added), count);
    if (bodies) {
        const std::int64_t writtenBefore = bytesWritten();
        const double threadBefore = threadSeconds(), processBefore = processSeconds();
        const auto bodiesStart = std::chrono::steady_clock::now();
        run.bodiesStored = syncer->prefetchNewestBodies("INBOX", count, 1'000'000);
        run.bodySeconds = secondsSince(bodiesStart);
        run.bodyThreadSeconds = threadSeconds() - threadBefore;
        run.bodyProcessSeconds = processSeconds() - processBefore;
        // Closing the store checkpoints its log: those writes count too.
        syncer.reset();
        store.reset();
        run.bodyBytesWritten = bytesWritten() - writtenBefore;
        run.databaseBytes = fileBytes(database);
    }
    syncer.reset();
    connected->close();
    return run;
}

// mbsync's time to copy the folder into a new maildir; a negative time when it failed.
double mbsyncCopy(const test::DovecotServer& dovecot, const test::TempDir& folder, const std::string& name,
                  bool fsync) {
    const auto maildir = folder / ("maildir-" + name);
    std::filesystem::create_directories(maildir);
    const auto config = folder / ("mbsyncrc-" + name);
    std::ofstream(config) << (fsync ? "" : "FSync no\n\n") << "IMAPAccount bench\nHost localhost\nPort "
                          << dovecot.imapsPort()
                          << "\nUser alice\nPass secret\nSSLType IMAPS\nCertificateFile "
                          << dovecot.certificatePath().string()
                          << "\n\nIMAPStore remote\nAccount bench\n\nMaildirStore local\nPath "
                          << maildir.string() << "/\nInbox " << (maildir / "INBOX").string()
                          << "\n\nChannel bench\nFar :remote:\nNear :local:\nPatterns INBOX\nCreate Near\n"
                             "Sync Pull\nSyncState *\n";
    const auto start = std::chrono::steady_clock::now();
    const auto copied = test::runCommand("mbsync -q -c " + test::shellQuote(config.string()) + " -a");
    const double seconds = secondsSince(start);
    if (copied.exitCode != 0) {
        std::printf("mbsync failed: %s\n", copied.output.c_str());
        return -1;
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    test::DovecotServer dovecot;
    test::TempDir folder;
    seed(dovecot, folder, count);
    std::printf("seeded %d messages\n", count);

    // One uncounted run of each first, so that the server's caches are warm for both.
    if (mbsyncCopy(dovecot, folder, "warm-up", false) < 0)
        return 1;
    ourSync(dovecot, folder / "mail-warm-up.sqlite", count, std::nullopt, false);

    std::vector<double> headers, headerRatios, older, olderRatios, olderThread, olderWait, olderProcess;
    std::vector<double> copies, bodyRatios, bodyWallToCPU;
    std::vector<double> bodyThreadPerBody, bodyWrittenRatio;
    std::int64_t maildirBytes = 0;
    for (int round = 1; round <= rounds; ++round) {
        const std::string name = "nofsync-" + std::to_string(round);
        const double copy = mbsyncCopy(dovecot, folder, name, false);
        if (copy < 0)
            return 1;
        maildirBytes = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / ("maildir-" + name)))
            if (entry.is_regular_file())
                maildirBytes += std::int64_t(entry.file_size());
        const std::string suffix = std::to_string(round) + ".sqlite";
        const OurRun sync = ourSync(dovecot, folder / ("mail-" + suffix), count, std::nullopt, true);
        const OurRun paged = ourSync(dovecot, folder / ("mail-older-" + suffix), count, appWindow, false);
        headers.push_back(sync.seconds);
        headerRatios.push_back(sync.seconds / copy);
        copies.push_back(copy);
        older.push_back(paged.seconds);
        olderRatios.push_back(paged.seconds / copy);
        olderThread.push_back(paged.callingThreadSeconds);
        olderWait.push_back(paged.seconds - paged.callingThreadSeconds);
        olderProcess.push_back(paged.wholeProcessSeconds);
        bodyRatios.push_back((sync.seconds + sync.bodySeconds) / copy);
        bodyWallToCPU.push_back(sync.bodySeconds / sync.bodyProcessSeconds);
        bodyThreadPerBody.push_back(sync.bodyThreadSeconds * 1000 /
                                    double(std::max<std::int64_t>(1, sync.bodiesStored)));
        bodyWrittenRatio.push_back(double(sync.bodyBytesWritten) / double(sync.databaseBytes));
        std::printf("round %d: mbsync (FSync no) %.2f s (%.0f us a message); headers %.2f s (ratio %.2f); "
                    "older mail %.2f s (ratio %.2f, %.0f us a message: calling thread %.0f, wait %.0f, "
                    "process %.0f); bodies %.2f s for %lld (processor %.2f s, calling thread %.2f ms a "
                    "body), %.0f MB written, database %.0f MB, maildir %.0f MB\n",
                    round, copy, copy * 1e6 / count, sync.seconds, sync.seconds / copy, paged.seconds,
                    paged.seconds / copy, paged.seconds * 1e6 / count,
                    paged.callingThreadSeconds * 1e6 / count,
                    (paged.seconds - paged.callingThreadSeconds) * 1e6 / count,
                    paged.wholeProcessSeconds * 1e6 / count, sync.bodySeconds,
                    static_cast<long long>(sync.bodiesStored), sync.bodyProcessSeconds,
                    bodyThreadPerBody.back(), double(sync.bodyBytesWritten) / 1e6,
                    double(sync.databaseBytes) / 1e6, double(maildirBytes) / 1e6);
    }
    const double withFsync = mbsyncCopy(dovecot, folder, "default", true);
    if (withFsync < 0)
        return 1;
    std::printf("\nmedians of %d rounds at %d messages:\n", rounds, count);
    std::printf("headers:    ratio to mbsync (FSync no) %.2f (goal: at most 1.00); to mbsync (FSync default) "
                "%.2f\n",
                median(headerRatios), median(headers) / withFsync);
    std::printf("older mail: ratio to mbsync (FSync no) %.2f (goal: at most 1.30); %.0f us a message (goal: "
                "within 1.1 of the figure at another size); of it our calling thread's processor time %.0f "
                "us and the wait %.0f us; the whole process's processor time %.0f us; mbsync (FSync no) "
                "%.0f us a message\n",
                median(olderRatios), median(older) * 1e6 / count, median(olderThread) * 1e6 / count,
                median(olderWait) * 1e6 / count, median(olderProcess) * 1e6 / count,
                median(copies) * 1e6 / count);
    std::printf("bodies:     headers and bodies against mbsync's copy (FSync no) %.2f; wall / processor time "
                "%.2f (goal: at most 1.20); calling thread %.2f ms a body (goal: at most 1.50); bytes "
                "written / final database %.2f (goal: at most 3.00)\n",
                median(bodyRatios), median(bodyWallToCPU), median(bodyThreadPerBody),
                median(bodyWrittenRatio));
    return 0;
}
