// The main window against a real Dovecot on 127.0.0.1: the inbox listed, a row clicked open in the
// reader, archived with its key, and the server holding it in Archive once the undo window has passed.
#include "app/mailbox_fixture.h"
#include "gui/list/message_list_body.h"
#include "gui/list/message_list_rows.h"
#include "gui/list/message_list_scroll.h"
#include "gui/list/message_list_view.h"
#include "gui/main/root_view.h"
#include "gui/main_window.h"
#include "gui/qt_application.h"
#include "gui/theme_environment.h"
#include "net/imap/live_imap_session.h"
#include "support/dovecot_server.h"
#include "support/peer_required.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

namespace tolvex {
namespace {

using namespace std::chrono_literals;
// Carries three messages from a real IMAP server through the sync, the list and the reader, then
// sends an archive key press back to the server. The server is filled first, the account is
// connected and synced next, and the window is built last over the same model. Each user step is
// followed by turns of both the Qt event loop and the fixture's own loop. The server's state is
// read with doveadm, apart from the client's connection, so it does not depend on what the client
// believes.
constexpr const char* alice = "alice@example.test";

// The number is also the day of January, so a higher number is a later message: note 3 is dated 3
// January and is the newest.
std::string note(int n) {
    return "From: Dee <dee@example.org>\r\nTo: alice@example.test\r\nSubject: Note " + std::to_string(n) +
           "\r\nMessage-ID: <window" + std::to_string(n) + "@example.org>\r\nDate: Mon, " +
           std::to_string(n) +
           " Jan 2024 10:00:00 +0000\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThe text of note " +
           std::to_string(n) + ".\r\n";
}

// doveadm search prints one line for each match, so the non-empty lines are the messages; no
// output counts as 0.
int serverCount(const test::DovecotServer& dovecot, const std::string& mailbox) {
    std::istringstream lines(dovecot.doveadm("search -u alice mailbox " + mailbox + " all"));
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        count += line.empty() ? 0 : 1;
    }
    return count;
}

// Any read-only text view of the reader showing `text`.
bool readerShows(QWidget& window, const QString& text) {
    for (QPlainTextEdit* view : window.findChildren<QPlainTextEdit*>()) {
        if (view->isVisible() && view->toPlainText().contains(text)) {
            return true;
        }
    }
    // QTextEdit and QPlainTextEdit are unrelated widget classes, so the first search can't find
    // these views.
    for (QTextEdit* view : window.findChildren<QTextEdit*>()) {
        if (view->isVisible() && view->toPlainText().contains(text)) {
            return true;
        }
    }
    return false;
}

TEST(MainWindowLive, ListsOpensAndArchivesWithTheKeyAndTheServerFollows) {
    test::useTemporaryThemeSettings();
    test::qtApplication();
    std::unique_ptr<test::DovecotServer> dovecot;
    try {
        dovecot = std::make_unique<test::DovecotServer>();
    } catch (const std::exception& error) {
        TOLVEX_PEER_MISSING(std::string("Dovecot could not be started: ") + error.what());
    }
    for (int n = 1; n <= 3; ++n) {
        dovecot->save("alice", "INBOX", note(n));
    }
    test::MailboxFixture fixture;
    auto ledger = std::make_shared<NetworkLedger>(fixture.store);
    const ServerEndpoint imap{"127.0.0.1", dovecot->imapsPort(), TransportSecurity::implicitTLS};
    const std::shared_ptr<LiveIMAPSession> connected = LiveIMAPSession::connect(
        imap, "alice", "secret", ledger, alice, TLSSettings{dovecot->certificatePath()});
    // The fixture takes sole ownership while connect() returned a shared pointer, so a second
    // session object is built around the same server, endpoint, ledger and account.
    fixture.connect(alice, std::make_unique<LiveIMAPSession>(connected->server(), connected->endpoint(),
                                                             connected->ledger(), connected->accountID()));
    AppModel& model = *fixture.model;
    const std::optional<FolderRef> inbox = model.inboxFolderRef(alice);
    ASSERT_TRUE(inbox);
    fixture.sync(alice, inbox->name);

    MainWindow window(fixture.model);
    window.resize(1320, 820);
    window.show();
    const auto settle = [&fixture] {
        // An event handled by one loop can queue work on the other, so a single pass could stop
        // halfway.
        for (int turn = 0; turn < 4; ++turn) {
            QApplication::processEvents();
            fixture.loop.runUntilIdle();
        }
    };
    model.selectedFolder = *inbox;
    settle();

    MessageListBody* const body = window.rootView()->messageList()->body();
    ASSERT_NE(body, nullptr);
    MessageListScroll* const list = body->listView();
    ASSERT_GE(body->rows()->rowCount(), 3);
    // visualRect() is in viewport coordinates, which is why the click goes to the viewport and not
    // to the list widget.
    const QRect first = list->visualRect(body->rows()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
    settle();
    ASSERT_EQ(model.selection->size(), 1u);
    auto* const subject = window.findChild<QTextEdit*>("subject");
    ASSERT_NE(subject, nullptr);
    // Row 0 is the newest message, so the click opens note 3.
    EXPECT_EQ(subject->toPlainText(), "Note 3");
    EXPECT_TRUE(readerShows(window, "The text of note 3.")) << "the plain body is not shown";

    QTest::keyClick(list, 'e');
    settle();
    // The list drops from 3 rows to 2 at once, while the server still has nothing in Archive.
    EXPECT_EQ(model.messages->size(), 2u);
    EXPECT_EQ(serverCount(*dovecot, "Archive"), 0) << "archived before the undo window ended";
    // Moves the fixture's loop on by 10.6 seconds, past the end of the undo window, so the held
    // archive is sent.
    fixture.loop.advance(10'600ms);
    settle();
    EXPECT_EQ(serverCount(*dovecot, "Archive"), 1);
    // Three were saved and one archived, so 2 left in the inbox shows a move and not a copy.
    EXPECT_EQ(serverCount(*dovecot, inbox->name), 2);
}

} // namespace
} // namespace tolvex
