// A new user's first run against a real Dovecot on 127.0.0.1: the onboarding pages, the add-account
// sheet refusing a wrong password and an unreachable server, the account added with its inbox listed, a
// second account from the sidebar, both removed again; and a silent server while the sheet is closed.
#include "app/accounts/accounts_file.h"
#include "app/ports/live_imap_connector.h"
#include "gui/app_delegate.h"
#include "gui/main/root_view.h"
#include "gui/main_window.h"
#include "gui/qt_application.h"
#include "gui/qt_run_loop.h"
#include "gui/screenshots.h"
#include "gui/setup/add_account_sheet.h"
#include "gui/shell_fixture.h"
#include "gui/sidebar/sidebar_row.h"
#include "gui/sidebar/sidebar_view.h"
#include "gui/theme_environment.h"
#include "support/dovecot_server.h"
#include "support/peer_required.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvex {
namespace {

// Runs the real window, model and IMAP connector together and acts on them as a user would,
// finding widgets by object name or visible text and sending them keys and clicks. The fixture
// starts the mail server, then builds the run loop and the delegate. Each test launches the
// delegate and puts a MainWindow on its model. Progress is made only while Qt handles events, so
// each step that depends on the network or on a page change waits on a condition. Results are read
// from the widgets, the model and the accounts file.
constexpr int patience = 60'000;

// A port of 127.0.0.1 that refuses connections: bound, so nothing else takes it, but not listening.
class RefusingPort {
public:
    // With `listening`, connections are taken by the kernel but never answered.
    explicit RefusingPort(bool listening = false) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        // The zeroed address leaves the port at 0, which asks the kernel for a free one, so
        // parallel runs do not collide.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // EXPECT is used because ASSERT returns from the function, which a constructor does not
        // allow.
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Reads back the port the kernel chose, in network byte order until ntohs turns it round.
        socklen_t size = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        // A listening socket completes the TCP handshake by itself. As nothing here calls accept,
        // a client connects and then waits for a greeting that does not come.
        if (listening) {
            EXPECT_EQ(::listen(fd_, 4), 0);
        }
    }
    ~RefusingPort() { close(); }
    // Resets the connections still waiting.
    void close() {
        // The descriptor becomes -1 after closing, so the destructor does nothing when a test has
        // already called close().
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    // A copy would hold the same descriptor and close it a second time, perhaps after the number
    // was given to another file.
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

// Finds the first button whose text or accessible name matches exactly, case included, which also
// reaches buttons that show only an icon. Buttons on hidden pages are passed over, since
// isVisible() is false when a parent is hidden. Null means not there yet, which callers use to go
// on waiting.
QAbstractButton* visibleButton(QWidget& root, const QString& text) {
    for (QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
        if (button->isVisible() && (button->text() == text || button->accessibleName() == text)) {
            return button;
        }
    }
    return nullptr;
}

// Looks through the widgets of the whole application, so it does not matter which one is the
// sheet's parent. A sheet that is closed but not yet deleted counts as none.
AddAccountSheet* openSheet() {
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* sheet = dynamic_cast<AddAccountSheet*>(widget); sheet && sheet->isVisible()) {
            return sheet;
        }
    }
    return nullptr;
}

// Sends key events instead of calling setText, so the field also emits textEdited, as it does for
// a user. The Backspace removes what an earlier attempt left in it. A failed ASSERT leaves only
// this helper, not the test.
void type(QWidget& sheet, const char* field, const QString& text) {
    auto* edit = sheet.findChild<QLineEdit*>(field);
    ASSERT_NE(edit, nullptr) << field;
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

void choose(QWidget& sheet, const char* picker, const QString& text) {
    auto* box = sheet.findChild<QComboBox*>(picker);
    ASSERT_NE(box, nullptr);
    box->setCurrentIndex(box->findText(text));
    // Changing the index from code does not emit activated, which Qt keeps for a choice made by
    // the user, so it is emitted by hand.
    emit box->activated(box->currentIndex());
}

// Gives an empty string when the label is missing or hidden, so text left in a hidden label does
// not pass for a current error.
QString sheetError(QWidget& sheet) {
    auto* label = sheet.findChild<QLabel*>("error");
    return label && label->isVisible() ? label->text() : QString();
}

class FirstRunLive : public ::testing::Test {
protected:
    void SetUp() override {
        // The theme settings and the reduced motion variable are put in place before the
        // application object is asked for, so code that reads them at start finds the test's
        // values.
        test::useTemporaryThemeSettings();
        setenv("TOLVEX_REDUCE_MOTION", "1", 1);
        test::qtApplication();
        try {
            test::DovecotOptions options;
            options.users = {{"dee@example.test", "right-password"}, {"eve@example.test", "eves-password"}};
            dovecot_ = std::make_unique<test::DovecotServer>(options);
        } catch (const std::exception& error) {
            TOLVEX_PEER_MISSING(std::string("Dovecot could not be started: ") + error.what());
        }
        // The message is in the mailbox before any client signs in, so the first listing of the
        // inbox already has something to show.
        dovecot_->save(
            "dee@example.test", "INBOX",
            "From: Fay <fay@example.org>\r\nTo: dee@example.test\r\nSubject: Welcome aboard\r\n"
            "Message-ID: <first@example.org>\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\nHello.\r\n");
        loop_ = std::make_unique<QtRunLoop>();
        AppModel::Environment environment = fixture_.environment(*loop_);
        // Replaces the fixture's connector, so sign-ins go over real sockets to the server started
        // above.
        environment.connector = std::make_shared<LiveIMAPConnector>();
        environment.logoLookup = [](std::string,
                                    Timestamp) -> Task<std::optional<std::vector<std::uint8_t>>> {
            co_return std::nullopt;
        };
        AppDelegate::Ports ports = AppDelegate::standardPorts(*loop_, fixture_.folder / "data");
        // The ports that would restyle the application, show an alert or end the process are
        // replaced by empty functions. An alert waiting for an answer would otherwise hold up the
        // run.
        ports.applyAppearance = [] {};
        ports.showAlert = [](const std::string&, const std::string&) {};
        ports.terminate = [] {};
        ports.makeConnectivityWatcher = [](ConnectivityWatcher::OnChange onChange) {
            return std::make_unique<ConnectivityWatcher>(std::move(onChange));
        };
        delegate_ = std::make_unique<AppDelegate>(std::move(environment), ports);
    }

    void TearDown() override {
        // TearDown also runs when SetUp ended early, and then there is no delegate. Otherwise the
        // tasks of each account are stopped while the loop and the server still exist.
        if (delegate_) {
            for (const auto& [address, runtime] : delegate_->model->runtimes.get()) {
                runtime->stopTasks();
            }
        }
    }

    // Handles events while it waits and returns as soon as the condition holds, or false after
    // 60,000 ms, one minute. A plain sleep would keep Qt's events from being handled.
    bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, patience); }

    // The window once the onboarding's fade has ended.
    void shoot(QWidget& window, const std::string& name) {
        // A graphics effect still set on the onboarding means the fade is running. Without an
        // onboarding widget the wait ends at once.
        auto* onboarding = window.findChild<QWidget*>("onboarding");
        EXPECT_TRUE(
            waitFor([&] { return onboarding == nullptr || onboarding->graphicsEffect() == nullptr; }));
        test::saveScreenshot(window, name);
    }

    // Waits for the button to appear, then insists that it is enabled, because click() on a
    // disabled button does nothing and the failure would only show as a timeout further on.
    void press(QWidget& root, const QString& text) {
        QAbstractButton* button = nullptr;
        ASSERT_TRUE(waitFor([&] { return (button = visibleButton(root, text)) != nullptr; }))
            << text.toStdString();
        ASSERT_TRUE(button->isEnabled()) << text.toStdString();
        button->click();
        QApplication::processEvents();
    }

    // Members are destroyed from the last to the first: the delegate, the server, the loop it was
    // built on, and finally the fixture with the data folder.
    test::ShellFixture fixture_;
    std::unique_ptr<QtRunLoop> loop_;
    std::unique_ptr<test::DovecotServer> dovecot_;
    std::unique_ptr<AppDelegate> delegate_;
};

// One long path, as each stage needs the state left by the one before: the fields kept after a
// refusal, the account added by the first sign-in, the two accounts that are then removed.
TEST_F(FirstRunLive, FromTheWelcomePageToTwoAccountsAndBackToNone) {
    const std::shared_ptr<AppModel> model = delegate_->model;
    ASSERT_TRUE(delegate_->launch());
    MainWindow window(model);
    window.resize(1200, 800);
    window.show();
    ASSERT_TRUE(waitFor([&] { return model->showOnboarding.get(); }));
    shoot(window, "first_run_1_welcome");
    press(window, "Continue");
    press(window, "Continue");
    press(window, "Not Now");
    shoot(window, "first_run_2_accounts");
    press(window, "Add a Other account");
    AddAccountSheet* sheet = nullptr;
    ASSERT_TRUE(waitFor([&] { return (sheet = openSheet()) != nullptr; }));

    // No guess for a server of this computer: the settings open for the user to fill in.
    type(*sheet, "email", "dee@example.test");
    EXPECT_TRUE(sheet->findChild<QWidget*>("servers")->isVisible());
    EXPECT_EQ(sheet->findChild<QLineEdit*>("imapHost")->text(), "");

    // Nothing listening, then a wrong password: each answer in words, the fields kept.
    type(*sheet, "password", "right-password");
    type(*sheet, "imapHost", "127.0.0.1");
    // Lives until the end of the test, so no other process can take the port and answer on it.
    const RefusingPort refusing;
    const int closed = refusing.port();
    type(*sheet, "imapPort", QString::number(closed));
    choose(*sheet, "imapSecurity", "None (local test)");
    press(*sheet, "Sign In");
    // The wait relies on the click having set `working` already; it then ends when the attempt has
    // its answer.
    ASSERT_TRUE(waitFor([&] { return !sheet->form()->working; }));
    EXPECT_EQ(sheetError(*sheet), QString("\u26A0 Could not sign in: Could not connect to 127.0.0.1:%1: "
                                          "Connection refused.")
                                      .arg(closed));
    test::saveScreenshot(*sheet, "first_run_3_unreachable");

    type(*sheet, "password", "wrong-password");
    // Only the password and the port change. The address, the host and the security choice are
    // still those of the first attempt.
    type(*sheet, "imapPort", QString::number(dovecot_->imapPort()));
    press(*sheet, "Sign In");
    ASSERT_TRUE(waitFor([&] { return !sheet->form()->working; }));
    EXPECT_EQ(sheetError(*sheet),
              "\u26A0 Could not sign in: 127.0.0.1 refused the sign-in: Authentication failed.");
    EXPECT_EQ(sheet->findChild<QLineEdit*>("email")->text(), "dee@example.test");
    // A refused sign-in leaves no trace, neither an account in the model nor an accounts file on
    // disk.
    EXPECT_TRUE(model->accounts->empty());
    EXPECT_FALSE(std::filesystem::exists(model->accountsFile()));
    test::saveScreenshot(*sheet, "first_run_4_wrong_password");

    // The first account moves the onboarding on; its inbox is listed.
    type(*sheet, "password", "right-password");
    type(*sheet, "smtpHost", "127.0.0.1");
    // The form is held here because it is still read after the sheet has closed: its error
    // explains a timeout, and its `working` flag tells when the sign-in is done.
    const std::shared_ptr<AddAccountForm> first = sheet->form();
    press(*sheet, "Sign In");
    ASSERT_TRUE(waitFor([&] { return openSheet() == nullptr; })) << first->error.value_or("");
    ASSERT_TRUE(waitFor([&] { return visibleButton(window, "Open Inbox") != nullptr; }));
    shoot(window, "first_run_5_ready");
    press(window, "Open Inbox");
    ASSERT_TRUE(waitFor([&] { return !model->showOnboarding.get() && !model->messages->empty(); }));
    EXPECT_EQ(model->messages->front().subject, "Welcome aboard");
    // The sheet may close before the form has finished its work, so the end of that work is
    // awaited separately.
    EXPECT_TRUE(waitFor([&] { return !first->working; }));
    shoot(window, "first_run_6_inbox");

    // A second account from the sidebar, Return in the password field signing in.
    SidebarView* sidebar = nullptr;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        sidebar = sidebar ? sidebar : dynamic_cast<SidebarView*>(widget);
    }
    ASSERT_NE(sidebar, nullptr);
    SidebarRow* add = sidebar->row("Add account");
    ASSERT_NE(add, nullptr);
    QTest::mouseClick(add, Qt::LeftButton, Qt::NoModifier, add->rect().center());
    ASSERT_TRUE(waitFor([&] { return (sheet = openSheet()) != nullptr; }));
    EXPECT_EQ(sheet->findChild<QLabel*>("title")->text(), "Add an account");
    type(*sheet, "email", "eve@example.test");
    type(*sheet, "password", "eves-password");
    type(*sheet, "imapHost", "127.0.0.1");
    type(*sheet, "imapPort", QString::number(dovecot_->imapPort()));
    choose(*sheet, "imapSecurity", "None (local test)");
    const std::shared_ptr<AddAccountForm> second = sheet->form();
    QTest::keyClick(sheet->findChild<QLineEdit*>("password"), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return openSheet() == nullptr; })) << second->error.value_or("");
    ASSERT_TRUE(waitFor([&] { return !second->working && model->runtimes->size() == 2; }));
    EXPECT_EQ(model->lastError.get(), std::nullopt);
    EXPECT_NE(sidebar->row("Eve"), nullptr);
    shoot(window, "first_run_7_two_accounts");

    // Removing the first from its row's menu, after the confirmation.
    const auto accountRow = [sidebar](const std::string& address) {
        SidebarRow* found = nullptr;
        for (SidebarRow* row : sidebar->rows()) {
            found = row->entry().account && row->entry().account->email == address ? row : found;
        }
        return found;
    };
    SidebarRow* dee = accountRow("dee@example.test");
    ASSERT_NE(dee, nullptr);
    ASSERT_FALSE(dee->actions().isEmpty());
    dee->actions().front()->trigger();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QMessageBox* found : window.findChildren<QMessageBox*>()) {
            box = found->isVisible() ? found : box;
        }
        return box != nullptr;
    }));
    EXPECT_EQ(box->text(), "Remove dee@example.test from this computer?");
    press(*box, "Remove Account");
    ASSERT_TRUE(waitFor([&] { return model->accounts->size() == 1; }));
    EXPECT_EQ(model->accounts->front().email, "eve@example.test");
    // Loads the file afresh, to show that the removal reached the disk and not only the model.
    const std::vector<AccountConfig> stored = AccountsFile(model->accountsFile()).load().accounts;
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().email, "eve@example.test");
    EXPECT_EQ(model->lastError.get(), std::nullopt);
    shoot(window, "first_run_8_removed");

    // The last one too: the window offers to add an account again.
    SidebarRow* eve = nullptr;
    // The row is looked up again after the removal instead of being kept from before, since the
    // sidebar may have changed its rows.
    ASSERT_TRUE(waitFor([&] { return (eve = accountRow("eve@example.test")) != nullptr; }));
    eve->actions().front()->trigger();
    // The search below never clears `box`, so the pointer to the first confirmation would end the
    // wait at once.
    box = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QMessageBox* found : window.findChildren<QMessageBox*>()) {
            box = found->isVisible() ? found : box;
        }
        return box != nullptr;
    }));
    press(*box, "Remove Account");
    ASSERT_TRUE(waitFor([&] { return model->accounts->empty(); }));
    // The match is case-sensitive, so the sidebar's "Add account" does not satisfy this.
    EXPECT_TRUE(waitFor([&] { return visibleButton(window, "Add Account") != nullptr; }));
    EXPECT_TRUE(model->messages->empty());
    EXPECT_EQ(model->lastError.get(), std::nullopt);
    shoot(window, "first_run_9_none");
}

TEST_F(FirstRunLive, ASilentServerLeavesTheSheetResponsiveAndALateFailureIsShown) {
    const std::shared_ptr<AppModel> model = delegate_->model;
    ASSERT_TRUE(delegate_->launch());
    MainWindow window(model);
    window.resize(1200, 800);
    window.show();
    ASSERT_TRUE(waitFor([&] { return model->showOnboarding.get(); }));
    // Opens the sheet through the model, without going through the onboarding pages.
    model->showAddAccount = true;
    AddAccountSheet* sheet = nullptr;
    ASSERT_TRUE(waitFor([&] { return (sheet = openSheet()) != nullptr; }));
    RefusingPort silent(true);
    type(*sheet, "email", "dee@example.test");
    type(*sheet, "password", "right-password");
    type(*sheet, "imapHost", "127.0.0.1");
    type(*sheet, "imapPort", QString::number(silent.port()));
    choose(*sheet, "imapSecurity", "None (local test)");
    const std::shared_ptr<AddAccountForm> form = sheet->form();
    press(*sheet, "Sign In");
    // The changed label shows that the attempt has begun, so the Escape below arrives in the
    // middle of a sign-in.
    ASSERT_TRUE(waitFor([&] { return visibleButton(*sheet, "Signing in\u2026") != nullptr; }));

    // Events still flow while the server says nothing: Escape closes the sheet, the sign-in goes on.
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return openSheet() == nullptr; }));
    EXPECT_FALSE(model->showAddAccount.get());
    EXPECT_TRUE(form->working);

    // Ends the silence: the waiting connection is reset, the client gets an error and the attempt
    // can finish.
    silent.close();
    ASSERT_TRUE(waitFor([&] { return !form->working; }));
    ASSERT_TRUE(model->lastError.get().has_value());
    // Only the start is compared, since the rest depends on how the system reports the lost
    // connection.
    EXPECT_TRUE(model->lastError.get()->starts_with("Could not sign in: ")) << *model->lastError.get();
    EXPECT_EQ(model->status.get(), "Error");
    EXPECT_TRUE(model->accounts->empty());
    QMessageBox* box = nullptr;
    // With the sheet gone, the error has to appear in a message box of the window. EXPECT lets the
    // test go on, so the text is read only if a box was found.
    EXPECT_TRUE(waitFor([&] {
        for (QMessageBox* found : window.findChildren<QMessageBox*>()) {
            box = found->isVisible() ? found : box;
        }
        return box != nullptr;
    })) << "the failure is shown nowhere";
    if (box) {
        EXPECT_TRUE(box->informativeText().startsWith("Could not sign in: "))
            << box->informativeText().toStdString();
    }
}

} // namespace
} // namespace tolvex
