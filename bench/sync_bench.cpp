// The first full sync of the headers of 10,000 messages from a local Dovecot, against the time mbsync
// (isync) takes to copy the same folder, with its default flushing and with "FSync no". After one
// uncounted run of each (the server's caches warm up), the "FSync no" copy and our sync run in turn, a
// fresh store and maildir each round; the ratio is the median of the rounds' ratios. Run by hand:
// sync_bench [count] [rounds] (default 10000 and 3).
#include "net/imap/live_imap_session.h"
#include "net/smtp/live_smtp_transport.h"
#include "store/mail_store.h"
#include "support/dovecot_server.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"
#include "sync/account_syncer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace tolvex;

namespace {

constexpr const char* account = "alice@example.org";

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
    for (int i = 1; i <= count; ++i) {
        const OutgoingMessage message = OutgoingMessage::make(
            MailAddress::make("Ann", "ann@example.org"), {MailAddress::make(std::nullopt, account)}, {}, {},
            "Message " + std::to_string(i), "Body of message " + std::to_string(i) + ".", {}, std::nullopt,
            {});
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

double ourSync(const test::DovecotServer& dovecot, const std::filesystem::path& database, int count) {
    auto store = std::make_shared<MailStore>(database.string(), Bytes(32, 5));
    const auto connected = connect(dovecot);
    auto session = std::make_unique<LiveIMAPSession>(connected->server(), connected->endpoint(),
                                                     connected->ledger(), connected->accountID());
    AccountSyncer syncer(account, store, std::move(session), MailHTMLPipeline::standard(), count, nullptr,
                         true);
    syncer.refreshFolders();
    const auto start = std::chrono::steady_clock::now();
    const AccountSyncer::FolderReport report = syncer.sync("INBOX");
    const double seconds = secondsSince(start);
    connected->close();
    if (report.added != count)
        std::printf("warning: stored %lld of %d messages\n", static_cast<long long>(report.added), count);
    return seconds;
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
    ourSync(dovecot, folder / "mail-warm-up.sqlite", count);

    std::vector<double> ours;
    std::vector<double> ratios;
    for (int round = 1; round <= rounds; ++round) {
        const double copy = mbsyncCopy(dovecot, folder, "nofsync-" + std::to_string(round), false);
        if (copy < 0)
            return 1;
        const double sync = ourSync(dovecot, folder / ("mail-" + std::to_string(round) + ".sqlite"), count);
        ours.push_back(sync);
        ratios.push_back(sync / copy);
        std::printf("round %d: our first sync %.2f s (%.0f messages per second), mbsync (FSync no) %.2f s, "
                    "ratio %.2f\n",
                    round, sync, count / sync, copy, sync / copy);
    }
    const double withFsync = mbsyncCopy(dovecot, folder, "default", true);
    if (withFsync < 0)
        return 1;
    std::printf("mbsync copy (FSync default): %.2f s, ratio (our median sync time / mbsync time): %.2f\n",
                withFsync, median(ours) / withFsync);
    std::printf("ratio to mbsync (FSync no), median of %d rounds: %.2f\n", rounds, median(ratios));
    return 0;
}
