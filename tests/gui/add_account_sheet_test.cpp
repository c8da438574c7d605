// The add-account sheet on the offscreen platform: rows by provider and build keys, the server guess
// while typing, and Escape.
#include "app/model_fixture.h"
#include "app/ports/imap_connector.h"
#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/ai/spinner.h"
#include "gui/qt_application.h"
#include "gui/screenshots.h"
#include "gui/setup/add_account_presenter.h"
#include "gui/setup/add_account_sheet.h"
#include "gui/theme/appearance.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme_environment.h"

#include <QAction>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <vector>

namespace tolvex {
namespace {

// Refuses every login and counts the attempts.
class RefusingConnector final : public IMAPConnector {
public:
    // Counts before it throws, so a failed attempt is counted too. The thrown text is what the
    // sign-in test expects to find after "Could not sign in: " in the sheet.
    std::unique_ptr<IMAPSession> openSession(const AccountConfig&, const MailCredential&,
                                             std::shared_ptr<NetworkLedger>, std::stop_token) override {
        ++attempts;
        throw std::runtime_error("127.0.0.1 refused the sign-in: Authentication failed.");
    }
    std::unique_ptr<SMTPTransport> makeTransport(const AccountConfig&, const MailCredential&,
                                                 std::shared_ptr<NetworkLedger>) override {
        return nullptr;
    }
    // Atomic, so a login on another thread may count while the test reads.
    std::atomic<int> attempts = 0;
};

// The tests drive a real sheet over a model whose connector and build values are replaced. Most
// get the sheet from sheet(); the two window tests put a plain model in model_ and let
// presentAddAccountSheet make it.
class AddAccountSheetTest : public ::testing::Test {
protected:
    // Runs once, ahead of the first SetUp, so the temporary settings are in place before the
    // application is asked for.
    static void SetUpTestSuite() { test::useTemporaryThemeSettings(); }

    void SetUp() override { test::qtApplication(); }

    // Provider and flag are set on the new model before the sheet is built from it. Showing the
    // sheet and running the events once matters to the tests, as isVisible() is false for a child
    // of a hidden window. The caller owns the sheet, while model_ keeps the model for later checks
    // and is replaced at each call.
    std::unique_ptr<AddAccountSheet> sheet(std::optional<MailProvider> provider,
                                           std::map<std::string, std::string> keys) {
        AppModel::Environment environment = fixture_.makeModel()->environment();
        environment.connector = connector_;
        // Holds the keys by value, because the model goes on using this function after the call
        // has returned. A key not in the map gives nullopt, so an empty map stands for a build
        // with no values at all.
        environment.buildValue = [keys](const std::string& key) -> std::optional<std::string> {
            const auto found = keys.find(key);
            return found == keys.end() ? std::nullopt : std::optional(found->second);
        };
        model_ = AppModel::make(environment);
        model_->addAccountProvider = provider;
        model_->showAddAccount = true;
        auto made = std::make_unique<AddAccountSheet>(model_);
        made->show();
        QApplication::processEvents();
        return made;
    }

    // The test macros that stop at once need a void function, so a missing child is recorded here
    // and null is returned. A test that goes on to use the pointer relies on the name being right.
    template <class W> static W* child(QWidget& sheet, const char* name) {
        W* found = sheet.findChild<W*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // A widget without an opacity effect counts as fully opaque: qobject_cast gives null for a
    // null effect and for one of another kind, and both end at 1.0.
    static double opacity(QWidget* widget) {
        const auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    }

    // Declared first and so destroyed last, after the model made from its environment. The sheets
    // are locals of the tests and go before all three members.
    test::ModelFixture fixture_;
    std::shared_ptr<RefusingConnector> connector_ = std::make_shared<RefusingConnector>();
    std::shared_ptr<AppModel> model_;
};

// The empty map leaves the Google key unset. The row must stay visible and say why it cannot be
// used, rather than vanish as the Microsoft row does for this provider.
TEST_F(AddAccountSheetTest, GmailWithoutAGoogleIDShowsTheRowHalfFadedAndDisabled) {
    const auto made = sheet(MailProvider::gmail, {});
    auto* google = child<QPushButton>(*made, "googleRow");
    ASSERT_TRUE(google);
    EXPECT_TRUE(google->isVisible());
    EXPECT_FALSE(google->isEnabled());
    EXPECT_DOUBLE_EQ(opacity(google), 0.5);
    EXPECT_EQ(google->findChild<QLabel*>("subtitle")->text(), "not set up in this build");
    EXPECT_EQ(child<QLabel>(*made, "oauthHelp")->text(),
              "This build has no Google sign-in set up. Use an app password below.");
    EXPECT_FALSE(child<QWidget>(*made, "microsoftRow")->isVisible());
    EXPECT_FALSE(child<QWidget>(*made, "googleNotice")->isVisible());
    EXPECT_EQ(child<QLabel>(*made, "title")->text(), "Add your Gmail account");
}

// Follows the guess through one field: a known domain fills the servers and leaves them closed, an
// unknown one opens them as soon as its dot is typed.
TEST_F(AddAccountSheetTest, TypingAnAddressFillsOrOpensTheServers) {
    const auto made = sheet(std::nullopt, {{"TolvexGoogleClientID", "gid"}});
    auto* email = child<QLineEdit>(*made, "email");
    auto* servers = child<QWidget>(*made, "servers");
    // Pasted in one edit: typed letter by letter, "ann@gmail.c" would already open the settings.
    email->insert("ann@gmail.com");
    QApplication::processEvents();
    EXPECT_EQ(child<QLineEdit>(*made, "imapPort")->text(), "993");
    EXPECT_EQ(child<QLineEdit>(*made, "smtpPort")->text(), "465");
    EXPECT_EQ(child<QLineEdit>(*made, "imapHost")->text(), "imap.gmail.com");
    EXPECT_FALSE(servers->isVisible());
    EXPECT_TRUE(child<QWidget>(*made, "googleRow")->isEnabled());
    EXPECT_TRUE(child<QWidget>(*made, "googleNotice")->isVisible());

    // Empties the field, so the second address starts from nothing.
    email->clear();
    QTest::keyClicks(email, "ann@company");
    QApplication::processEvents();
    EXPECT_FALSE(servers->isVisible());
    // "ann@company" has no dot after the @ and leaves the servers closed; "ann@company." is the
    // first text that opens them, before any ending is typed.
    QTest::keyClicks(email, ".");
    QApplication::processEvents();
    EXPECT_TRUE(servers->isVisible());
}

// Goes the whole way from the typed fields through the model to the refusing connector and back to
// the error label.
TEST_F(AddAccountSheetTest, ReturnInThePasswordFieldSignsInOnceAndTheErrorIsInView) {
    const auto made = sheet(MailProvider::other, {});
    QTest::keyClicks(child<QLineEdit>(*made, "email"), "dee@example.test");
    QTest::keyClicks(child<QLineEdit>(*made, "imapHost"), "127.0.0.1");
    auto* password = child<QLineEdit>(*made, "password");
    QTest::keyClicks(password, "wrong");
    QTest::keyClick(password, Qt::Key_Return);
    // The login's work is spread over Qt's event queue and the fixture's own loop, and a step in
    // one can lead to a step in the other. So both are run in turn, four times, instead of once
    // each.
    for (int turn = 0; turn < 4; ++turn) {
        QApplication::processEvents();
        fixture_.loop.runUntilIdle();
    }
    // Return could reach the sign-in both from the field and through a default button; a count of
    // 2 would show that.
    EXPECT_EQ(connector_->attempts, 1);
    auto* error = child<QLabel>(*made, "error");
    EXPECT_EQ(error->text(),
              "\u26A0 Could not sign in: 127.0.0.1 refused the sign-in: Authentication failed.");
    // Shown whole inside the visible part of the form, below the open server settings.
    const QRect shown = error->visibleRegion().boundingRect();
    // The visible region is cut by every parent, a scroll area's viewport included. Its bounding
    // box has the label's full size only when no edge of the label is scrolled out of sight.
    EXPECT_EQ(shown.size(), error->size());
    auto* smtpHost = child<QWidget>(*made, "smtpHost");
    // Both points are mapped to the sheet, as the two widgets may have different parents. The top
    // of the error must not lie above the bottom edge of the SMTP host field.
    EXPECT_GE(error->mapTo(made.get(), QPoint(0, 0)).y(),
              smtpHost->mapTo(made.get(), QPoint(0, smtpHost->height())).y());
}

// Checks the look by single pixels of a grabbed picture, then the widgets of the working state,
// once for each look with a sheet built anew.
TEST_F(AddAccountSheetTest, TheSheetWearsTheAppsLookWithAnAccentSignInAndTheAppsSpinner) {
    for (const AppAppearance look : {AppAppearance::light, AppAppearance::dark}) {
        Appearance::instance().apply(look);
        const auto made = sheet(MailProvider::other, {});
        QTest::keyClicks(child<QLineEdit>(*made, "email"), "dee@example.test");
        QTest::keyClicks(child<QLineEdit>(*made, "imapHost"), "127.0.0.1");
        QTest::keyClicks(child<QLineEdit>(*made, "password"), "secret");
        made->form()->working = false;
        QApplication::processEvents();
        // Widget positions are used as picture positions below, which holds at a device pixel
        // ratio of 1.
        const QImage shot = made->grab().toImage();
        const auto at = [&](QWidget* widget, QPoint point) {
            return shot.pixelColor(widget->mapTo(made.get(), point));
        };
        // The surface colour behind everything, and Sign In filled with the accent.
        EXPECT_EQ(shot.pixelColor(3, 3).rgb(),
                  resolved(surfaceColor(ThemeSettings::shared()), made.get()).rgb());
        auto* const signIn = child<QPushButton>(*made, "signIn");
        // Halfway across and 2 pixels down, the point is clear of the rounded corners and above
        // the button's text. rgb() leaves out the alpha, so only the colour itself is compared.
        EXPECT_EQ(at(signIn, QPoint(signIn->width() / 2, 2)).rgb(), accentFill(made.get()).rgb());
        // Lines are hairlines, not hard black rules: the one above the footer.
        const QPoint footerLine = signIn->mapTo(made.get(), QPoint(0, 0)) - QPoint(0, 15);
        // The line is looked for in five pixel rows, from 17 to 13 above the top of Sign In, so a
        // small shift in the layout does not fail the test. One matching row is enough.
        bool hairline = false;
        for (int dy = -2; dy <= 2; ++dy) {
            hairline = hairline || shot.pixelColor(40, footerLine.y() + dy).rgb() ==
                                       resolved(hairlineColor, made.get()).rgb();
        }
        EXPECT_TRUE(hairline);
        test::saveScreenshot(*made, look == AppAppearance::light ? "add_account_filled_light"
                                                                 : "add_account_filled_dark");

        // While signing in: the app's spinner, no progress bar.
        made->form()->working = true;
        // The flag was written directly, so the form's change call is made by hand before the
        // spinner is looked for.
        made->form()->changed();
        QApplication::processEvents();
        EXPECT_EQ(made->findChild<QProgressBar*>(), nullptr);
        std::vector<Spinner*> spinners;
        // Goes through all widgets with dynamic_cast, which tells a Spinner by its C++ type and
        // does not depend on it having a Qt meta-object of its own.
        for (QWidget* const widget : made->findChildren<QWidget*>()) {
            if (auto* const spinner = dynamic_cast<Spinner*>(widget)) {
                spinners.push_back(spinner);
            }
        }
        ASSERT_EQ(spinners.size(), 1u);
        EXPECT_TRUE(spinners.front()->isVisible());
        made->form()->working = false;
    }
    // The look is shared by the whole process; put back so that the tests after this one do not
    // start in dark.
    Appearance::instance().apply(AppAppearance::light);
}

// sheet() has set the flag to true, so the false below can come only from the key. Here the sheet
// is a window of its own, without the presenter.
TEST_F(AddAccountSheetTest, EscapeClearsTheModelsFlag) {
    const auto made = sheet(MailProvider::icloud, {});
    QTest::keyClick(made.get(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(model_->showAddAccount.get());
    EXPECT_FALSE(made->isVisible());
}

// Follows the presenter through one round: flag set, card shown and fitted to the window, flag
// cleared, card and backdrop deleted.
TEST_F(AddAccountSheetTest, TheWindowShowsTheSheetWhileTheFlagHoldsAndClearsTheProviderAfter) {
    model_ = fixture_.makeModel();
    QWidget window;
    window.resize(1000, 800);
    // Called while the flag is still false; it must create nothing yet, only wait for the flag.
    presentAddAccountSheet(&window, model_);
    window.show();
    EXPECT_EQ(window.findChild<AddAccountSheet*>(), nullptr);
    // Set before the flag, so the provider is already there when the sheet is made.
    model_->addAccountProvider = MailProvider::yahoo;
    model_->showAddAccount = true;
    QApplication::processEvents();
    AddAccountSheet* shown = window.findChild<AddAccountSheet*>();
    ASSERT_NE(shown, nullptr);
    // A card in the middle of the window, not a window of its own.
    EXPECT_FALSE(shown->isWindow());
    EXPECT_TRUE(shown->isVisible());
    // Halving odd sizes can put each centre off by a pixel, so a distance of 2 over both axes
    // together is allowed.
    EXPECT_LE((shown->mapTo(&window, shown->rect().center()) - window.rect().center()).manhattanLength(), 2);
    // In a low window it is lower, its Sign In still in view.
    window.resize(1000, 500);
    QApplication::processEvents();
    EXPECT_TRUE(window.rect().contains(shown->geometry())) << shown->height();
    auto* const signIn = child<QWidget>(*shown, "signIn");
    EXPECT_TRUE(window.rect().contains(QRect(signIn->mapTo(&window, QPoint()), signIn->size())));
    window.resize(1000, 800);
    QApplication::processEvents();
    // The low window only squeezed the card for a time; with 800 pixels again it has its full
    // height back.
    EXPECT_EQ(shown->height(), AddAccountSheet::fullHeight);
    // What is typed first goes into the address field.
    EXPECT_EQ(shown->focusWidget(), shown->findChild<QLineEdit*>("email"));
    // The window behind is dimmed while the sheet is up.
    auto* const backdrop = window.findChild<QWidget*>(QStringLiteral("sheetBackdrop"));
    ASSERT_NE(backdrop, nullptr);
    EXPECT_TRUE(backdrop->isVisible());
    EXPECT_EQ(backdrop->geometry(), window.rect());
    // The point near the corner lies outside the card. It must be more than 10 steps darker, on a
    // scale of 0 to 255, than the plain window colour.
    EXPECT_LT(window.grab().toImage().pixelColor(5, 5).lightness(),
              window.palette().color(QPalette::Window).lightness() - 10);
    // Shares ownership of the form, so its sheetOpen can still be read once the sheet is deleted.
    const std::shared_ptr<AddAccountForm> form = shown->form();
    model_->showAddAccount = false;
    QApplication::processEvents();
    // processEvents() leaves out deferred deletions, so they are sent here; otherwise widgets
    // handed to deleteLater() would still be found below.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.findChild<AddAccountSheet*>(), nullptr);
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("sheetBackdrop")), nullptr);
    EXPECT_FALSE(form->sheetOpen);
    EXPECT_FALSE(model_->addAccountProvider->has_value());
}

// The window behind the sheet gets no click, no key of its shortcuts and no focus while the sheet shows;
// Tab and Backtab go round the sheet, and its own keys go on working.
TEST_F(AddAccountSheetTest, TheSheetKeepsTheClicksKeysAndFocusFromTheWindowBehind) {
    model_ = fixture_.makeModel();
    QWidget window;
    window.resize(1000, 800);
    auto* const behind = new QPushButton(QStringLiteral("Behind"), &window);
    behind->setGeometry(10, 10, 100, 30);
    auto* const field = new QLineEdit(&window);
    field->setGeometry(10, 50, 100, 30);
    int clicks = 0;
    QObject::connect(behind, &QPushButton::clicked, [&] { ++clicks; });
    // Like the menu bar's keys.
    auto* const action = new QAction(&window);
    action->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    action->setShortcutContext(Qt::ApplicationShortcut);
    window.addAction(action);
    int shortcuts = 0;
    QObject::connect(action, &QAction::triggered, [&] { ++shortcuts; });
    presentAddAccountSheet(&window, model_);
    window.show();
    window.activateWindow();
    // A widget has the application's focus only in the active window, so the focus checks below
    // would mean nothing without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    model_->showAddAccount = true;
    QApplication::processEvents();
    auto* const sheet = window.findChild<AddAccountSheet*>();
    ASSERT_NE(sheet, nullptr);
    auto* const email = child<QLineEdit>(*sheet, "email");
    EXPECT_EQ(QApplication::focusWidget(), email);

    // Sent to the native window, so Qt itself picks the widget under the point, here (59, 24). A
    // click sent to the button directly would go past the backdrop and prove nothing.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, behind->geometry().center());
    EXPECT_EQ(clicks, 0) << "a click went through the sheet's backdrop";
    // With its application-wide context the action would fire from the address field too, unless
    // the sheet holds it back.
    QTest::keyClick(email, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(shortcuts, 0) << "a shortcut of the window behind fired";
    // Focus asked for in code needs no click and so is not stopped by the backdrop; the sheet has
    // to take it back.
    field->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(QApplication::focusWidget(), email) << "the focus left the sheet";
    // Tab goes round the sheet's own stops and comes back to the address; Backtab goes back the same way.
    std::vector<QWidget*> stops{email};
    // Ends when Tab is back at the address. The limit of 40 entries keeps a Tab order that never
    // returns there from looping for ever.
    do {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(sheet->isAncestorOf(QApplication::focusWidget())) << "Tab left the sheet";
        stops.push_back(QApplication::focusWidget());
    } while (stops.back() != email && stops.size() < 40);
    EXPECT_EQ(stops.back(), email) << "Tab does not come round";
    // The last entry is the address, where the focus is now, so the walk starts one before it. For
    // the stops email, a, b, email, Backtab must give b, a, email.
    for (auto back = stops.rbegin() + 1; back != stops.rend(); ++back) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), *back) << "Backtab does not go back the way Tab came";
    }
    QTest::keyClick(email, Qt::Key_Escape);
    EXPECT_FALSE(model_->showAddAccount.get());
}

} // namespace
} // namespace tolvex
