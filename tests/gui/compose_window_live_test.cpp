// A message written in the compose window and sent through a real SMTP server on 127.0.0.1, the account's
// mail on a real Dovecot: typed recipients, subject and text reach the server after the send hold.
#include "app/mailbox_fixture.h"
#include "gui/compose/compose_body.h"
#include "gui/compose/compose_header.h"
#include "gui/compose/compose_toolbar.h"
#include "gui/compose/compose_view.h"
#include "gui/compose/compose_window.h"
#include "gui/compose/editor/compose_text_view.h"
#include "gui/qt_application.h"
#include "gui/theme_environment.h"
#include "net/imap/live_imap_session.h"
#include "net/smtp/live_smtp_transport.h"
#include "net/smtp/smtp_test_peer.h"
#include "support/dovecot_server.h"
#include "support/peer_required.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tolvex {
namespace {

using namespace std::chrono_literals;
// Types a message into a real compose window and follows it through the outbox to a local SMTP
// server, with a local Dovecot serving the account's mail. The model's loop runs on virtual time
// while the servers are real, so the test alternates between Qt's events and the loop and waits in
// both kinds of time for the hold to pass. The inbox is synced before the draft is created, and
// the message must be queued before the wait begins.
constexpr const char* alice = "alice@example.test";

TEST(ComposeWindowLive, TypedMessageIsSentThroughTheServerAfterTheHold) {
    test::useTemporaryThemeSettings();
    test::qtApplication();
    // Declared before the fixture and the window, so both servers are destroyed after them and
    // stay up while anything may still be connected.
    std::unique_ptr<test::DovecotServer> dovecot;
    std::unique_ptr<test::SMTPTestPeer> smtp;
    try {
        dovecot = std::make_unique<test::DovecotServer>();
        smtp = std::make_unique<test::SMTPTestPeer>(test::SMTPTestPeer::Security::none, "PLAIN,LOGIN");
    } catch (const std::exception& error) {
        TOLVEX_PEER_MISSING(std::string("A mail server could not be started: ") + error.what());
    }
    test::MailboxFixture fixture;
    auto ledger = std::make_shared<NetworkLedger>(fixture.store);
    const ServerEndpoint imap{"127.0.0.1", dovecot->imapsPort(), TransportSecurity::implicitTLS};
    const ServerEndpoint outgoing{"127.0.0.1", smtp->port(), TransportSecurity::plainText};
    // This session is opened first to reach the server over TLS with Dovecot's own certificate.
    // The session handed to the fixture is then built from its server, endpoint, ledger and
    // account ID.
    const std::shared_ptr<LiveIMAPSession> connected = LiveIMAPSession::connect(
        imap, "alice", "secret", ledger, alice, TLSSettings{dovecot->certificatePath()});
    fixture.connect(alice,
                    std::make_unique<LiveIMAPSession>(connected->server(), connected->endpoint(),
                                                      connected->ledger(), connected->accountID()),
                    200, std::make_unique<LiveSMTPTransport>(outgoing, "alice", "secret-pw", ledger, alice));
    AppModel& model = *fixture.model;
    // The account sends through the peer.
    model.accounts.mutate([&](std::vector<AccountConfig>& list) { list.front().smtp = outgoing; });
    // The running account holds its own copy of the configuration, so the outgoing server is set
    // there as well as in the account list.
    model.runtimes.mutate([&](AppModel::Runtimes& runtimes) { runtimes[alice]->config.smtp = outgoing; });
    const std::optional<FolderRef> inbox = model.inboxFolderRef(alice);
    ASSERT_TRUE(inbox);
    fixture.sync(alice, inbox->name);

    const test::Outcome<std::optional<std::int64_t>> draft =
        test::runToEnd(fixture.loop, AppModel::createDraft(fixture.model, std::nullopt));
    // The outcome can lack a value, and the value can lack a draft. Both are checked before the
    // double dereference below.
    ASSERT_TRUE(draft.value && *draft.value) << draft.error.value_or("no draft");

    // Work in the loop can queue Qt events and the other way round, so the two take turns for a
    // fixed six rounds.
    const auto settle = [&fixture] {
        for (int turn = 0; turn < 6; ++turn) {
            QApplication::processEvents();
            fixture.loop.runUntilIdle();
        }
    };
    ComposeWindow window(fixture.model, **draft.value);
    window.show();
    settle();
    ComposeView* const view = window.view();
    // The keys are sent straight to each widget, so the window needs no keyboard focus for this.
    QTest::keyClicks(view->header()->field(ComposeView::Field::to), "bob@example.org");
    QTest::keyClicks(view->header()->subjectField(), "Hello from the window");
    QTest::keyClicks(view->body()->textView(), "Written in the compose window.");
    settle();
    QPushButton* const send = view->toolbar()->sendButton();
    ASSERT_TRUE(send->isEnabled());
    send->click();
    settle();
    EXPECT_FALSE(window.isVisible());
    // Closing the window only queues the message, which is still in the outbox at this point.
    ASSERT_EQ(fixture.store->fetchOutgoing(alice).size(), 1u);

    // The hold is measured by the wall clock of the outbox rows.
    std::this_thread::sleep_for(10'600ms);
    // Sleeping alone would not fire the loop's timers, and advancing the loop alone would leave
    // the row not yet due, so both move by the same 10.6 seconds.
    fixture.loop.advance(10'600ms);
    settle();
    ASSERT_EQ(smtp->messages().size(), 1u);
    const std::string raw = smtp->messages()[0].raw;
    EXPECT_NE(raw.find("Subject: Hello from the window"), std::string::npos) << raw;
    EXPECT_NE(raw.find("Written in the compose window."), std::string::npos) << raw;
    EXPECT_NE(raw.find("bob@example.org"), std::string::npos);
    // The row leaves the outbox once the server has taken the message, so it is not waiting to be
    // sent again.
    EXPECT_TRUE(fixture.store->fetchOutgoing(alice).empty());
}

} // namespace
} // namespace tolvex
