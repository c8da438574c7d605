// The first full sync of the headers of 10,000 messages from a local Dovecot, against the time mbsync
// (isync) takes to copy the same folder, with its default flushing and with "FSync no". Run by hand:
// sync_bench [count] (default 10000).
#include "net/imap/live_imap_session.h"
#include "store/mail_store.h"
#include "support/dovecot_server.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"
#include "sync/account_syncer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace tolvex;

namespace {

constexpr const char* account = "alice@example.org";

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::shared_ptr<LiveIMAPSession> connect(const test::DovecotServer& dovecot) {
    return LiveIMAPSession::connect({"127.0.0.1", dovecot.imapsPort(), TransportSecurity::implicitTLS},
                                    "alice", "secret", nullptr, account,
                                    TLSSettings{dovecot.certificatePath()});
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    test::DovecotServer dovecot;
    test::TempDir folder;

    {
        const auto seeder = connect(dovecot);
        for (int i = 1; i <= count; ++i)
            seeder->appendSent(OutgoingMessage::make(MailAddress::make("Ann", "ann@example.org"),
                                                     {MailAddress::make(std::nullopt, account)}, {}, {},
                                                     "Message " + std::to_string(i),
                                                     "Body of message " + std::to_string(i) + ".", {},
                                                     std::nullopt, {}),
                               "INBOX");
        seeder->close();
    }
    std::printf("seeded %d messages\n", count);

    auto store = std::make_shared<MailStore>((folder / "mail.sqlite").string(), Bytes(32, 5));
    const auto connected = connect(dovecot);
    auto session = std::make_unique<LiveIMAPSession>(connected->server(), connected->endpoint(),
                                                     connected->ledger(), connected->accountID());
    AccountSyncer syncer(account, store, std::move(session), MailHTMLPipeline::standard(), count, nullptr,
                         true);
    syncer.refreshFolders();
    const auto syncStart = std::chrono::steady_clock::now();
    const AccountSyncer::FolderReport report = syncer.sync("INBOX");
    const double syncSeconds = secondsSince(syncStart);
    connected->close();
    std::printf("first sync: %lld messages in %.2f s, %.0f messages per second\n",
                static_cast<long long>(report.added), syncSeconds, double(report.added) / syncSeconds);

    // mbsync with its default (every message flushed to disk) and with "FSync no", each into a new maildir.
    for (const bool fsync : {true, false}) {
        const std::string name = fsync ? "default" : "nofsync";
        const auto maildir = folder / ("maildir-" + name);
        std::filesystem::create_directories(maildir);
        const auto config = folder / ("mbsyncrc-" + name);
        std::ofstream(config)
            << (fsync ? "" : "FSync no\n\n") << "IMAPAccount bench\nHost localhost\nPort "
            << dovecot.imapsPort() << "\nUser alice\nPass secret\nSSLType IMAPS\nCertificateFile "
            << dovecot.certificatePath().string()
            << "\n\nIMAPStore remote\nAccount bench\n\nMaildirStore local\nPath " << maildir.string()
            << "/\nInbox " << (maildir / "INBOX").string()
            << "\n\nChannel bench\nFar :remote:\nNear :local:\nPatterns INBOX\nCreate Near\n"
               "Sync Pull\nSyncState *\n";
        const auto copyStart = std::chrono::steady_clock::now();
        const auto copied = test::runCommand("mbsync -q -c " + test::shellQuote(config.string()) + " -a");
        const double copySeconds = secondsSince(copyStart);
        if (copied.exitCode != 0) {
            std::printf("mbsync failed: %s\n", copied.output.c_str());
            return 1;
        }
        std::printf("mbsync copy (%s): %.2f s, ratio (our sync time / mbsync time): %.2f\n",
                    fsync ? "FSync default" : "FSync no", copySeconds, syncSeconds / copySeconds);
    }
    return 0;
}
