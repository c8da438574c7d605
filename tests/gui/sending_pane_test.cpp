// The Sending pane in the settings window: editors per account, saving on leaving, and visits that
// change nothing.
#include "gui/settings/alias_editor_view.h"
#include "gui/settings/sending_pane.h"
#include "gui/settings/settings_window.h"
#include "gui/settings/signature_editor_view.h"
#include "gui/settings_pane_fixture.h"
#include "store/mail_store.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tolvex {
namespace {

using test::SettingsPaneFixture;

constexpr const char* ann = "ann@example.org";
constexpr const char* ben = "ben@example.net";

// A model from the fixture with a real store in the fixture's folder. The member order matters:
// store's initializer uses fixture.folder, so fixture has to be declared, and thus built, first.
struct SendingPaneTest : ::testing::Test {
    SettingsPaneFixture fixture;
    std::shared_ptr<MailStore> store =
        std::make_shared<MailStore>((fixture.folder / "mail.sqlite").string(), Bytes(32, 9));

    SendingPaneTest() { fixture.model->store = store; }

    // Puts the list both on disk and in the model, so the file exists for comparison and the panes
    // see the same accounts. Saving comes first because the move leaves the argument without its
    // content.
    void configure(std::vector<AccountConfig> accounts) {
        fixture.model->saveAccountList(accounts);
        fixture.model->accounts = std::move(accounts);
    }

    // The raw file content, so that a rewrite that merely reorders or reformats the JSON counts as
    // a change too. A file that can't be opened gives an empty string.
    std::string accountsBytes() const {
        std::ifstream file(fixture.model->accountsFile(), std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    }

    std::unique_ptr<SettingsWindow> openWindow() {
        auto window = std::make_unique<SettingsWindow>(fixture.model);
        window->selectPane(SettingsPane::sending);
        window->show();
        fixture.settle();
        return window;
    }

    // Null when the window shows a different pane, since the cast is checked at run time.
    static SendingPane* pane(SettingsWindow& window) { return dynamic_cast<SendingPane*>(window.paneView()); }
};

TEST_F(SendingPaneTest, AVisitChangesNothing) {
    AccountConfig first = SettingsPaneFixture::account(ann);
    // The display name holds a comma, the same character that separates aliases in the shown text.
    // Reading that text back could therefore split this one alias in two, which makes it a telling
    // case for a visit that must not save.
    first.aliases = std::vector<MailAddress>{{"Sales, EU", "sales@example.org"}};
    configure({first, SettingsPaneFixture::account(ben)});
    store->saveSignature(ann, "Regards, Ann");
    const std::string before = accountsBytes();
    {
        // The window lives in its own scope, so whatever it writes while closing or being
        // destroyed has happened before the comparisons below.
        const auto window = openWindow();
        SendingPane* const sending = pane(*window);
        ASSERT_NE(sending, nullptr);
        ASSERT_EQ(sending->signatureEditors().size(), 2u);
        EXPECT_EQ(sending->signatureEditors()[0]->heading()->text().toStdString(), ann);
        EXPECT_EQ(sending->signatureEditors()[0]->field()->toPlainText().toStdString(), "Regards, Ann");
        EXPECT_EQ(sending->aliasEditors()[0]->field()->text().toStdString(), "Sales, EU <sales@example.org>");
        EXPECT_EQ(sending->aliasEditors()[1]->field()->placeholderText(), QStringLiteral("No aliases"));
        EXPECT_FALSE(sending->noAccounts()->isVisible());
        // Leaving the pane is what triggers saving, so going away and back with nothing edited
        // exercises that path.
        window->selectPane(SettingsPane::general);
        window->selectPane(SettingsPane::sending);
        fixture.settle();
        window->close();
        fixture.settle();
    }
    EXPECT_EQ(accountsBytes(), before);
    EXPECT_EQ(store->fetchSignature(ann), "Regards, Ann");
    // Ben never had a signature, and his untouched, empty editor must not leave an empty one
    // behind.
    EXPECT_EQ(store->fetchSignature(ben), std::nullopt);
}

// Covers the save on leaving, the alias text in both directions, and clearing. Nothing is settled
// and the loop is not advanced between the pane switch and the checks, so only a save made during
// selectPane itself can satisfy them.
TEST_F(SendingPaneTest, LeavingThePaneSavesAtOnce) {
    configure({SettingsPaneFixture::account(ann)});
    const auto window = openWindow();
    SendingPane* const sending = pane(*window);
    ASSERT_EQ(sending->signatureEditors().size(), 1u);
    // With a single account the heading is generic; with two, as in the other tests, it is the
    // account's address.
    EXPECT_EQ(sending->signatureEditors()[0]->heading()->text().toStdString(), "Signature");
    QTest::keyClicks(sending->signatureEditors()[0]->field(), "Ann");
    QLineEdit* const aliases = sending->aliasEditors()[0]->field();
    // Typed with a semicolon, stored as two addresses, the first without a name, and later shown
    // joined by a comma.
    QTest::keyClicks(aliases, "a@example.org; Bea <b@example.org>");
    // Another pane, well within the signature's delay.
    window->selectPane(SettingsPane::privacy);
    EXPECT_EQ(store->fetchSignature(ann), "Ann");
    EXPECT_EQ(fixture.model->accounts->at(0).aliases,
              (std::vector<MailAddress>{{std::nullopt, "a@example.org"}, {"Bea", "b@example.org"}}));

    window->selectPane(SettingsPane::sending);
    fixture.settle();
    // The pane is looked up again after the switch instead of going through the earlier pointer.
    EXPECT_EQ(pane(*window)->aliasEditors()[0]->field()->text().toStdString(),
              "a@example.org, Bea <b@example.org>");
    QLineEdit* const again = pane(*window)->aliasEditors()[0]->field();
    again->clear();
    // QLineEdit doesn't report clear() as a user edit, but it does report a key press. The typed
    // letter makes this an edit by hand, and the second clear leaves the field empty when Return
    // commits it.
    QTest::keyClicks(again, "x");
    again->clear();
    QTest::keyClick(again, Qt::Key_Return);
    // An emptied field is stored as no alias list at all, not as a list with zero entries.
    EXPECT_EQ(fixture.model->accounts->at(0).aliases, std::nullopt);
}

// The account list changes three times under one open window: from none to Ann, then to Ben and
// Ann, then to Ben alone. Editors are expected to be matched by account, not by position.
TEST_F(SendingPaneTest, EditorsFollowTheAccountList) {
    const auto window = openWindow();
    SendingPane* const sending = pane(*window);
    EXPECT_TRUE(sending->noAccounts()->isVisible());
    EXPECT_TRUE(sending->signatureEditors().empty());

    configure({SettingsPaneFixture::account(ann)});
    fixture.settle();
    ASSERT_EQ(sending->signatureEditors().size(), 1u);
    SignatureEditorView* const kept = sending->signatureEditors()[0];
    QTest::keyClicks(kept->field(), "Typed");
    // Ben goes in front, so Ann's editor has to move from index 0 to index 1 while keeping its
    // unsaved text.
    configure({SettingsPaneFixture::account(ben), SettingsPaneFixture::account(ann)});
    fixture.settle();
    ASSERT_EQ(sending->signatureEditors().size(), 2u);
    // The kept editor is the same, with what was typed, now under its address.
    EXPECT_EQ(sending->signatureEditors()[1], kept);
    EXPECT_EQ(kept->field()->toPlainText().toStdString(), "Typed");
    EXPECT_EQ(kept->heading()->text().toStdString(), ann);
    EXPECT_FALSE(sending->noAccounts()->isVisible());

    // A removed account's pending signature is dropped, not saved for an account that is gone.
    configure({SettingsPaneFixture::account(ben)});
    fixture.settle();
    EXPECT_EQ(sending->signatureEditors().size(), 1u);
    // Lets a signature save still waiting on its delay come due. If one had survived the removal,
    // or had run earlier, the store would now hold "Typed" for Ann.
    fixture.loop.advance(std::chrono::seconds(1));
    EXPECT_EQ(store->fetchSignature(ann), std::nullopt);
}

} // namespace
} // namespace tolvex
