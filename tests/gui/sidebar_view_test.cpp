// The sidebar and its rows on the offscreen platform: clicks choose mailboxes and accounts, the
// chevron opens folders without choosing, the context menu asks to remove an account, New Message
// opens a compose window for the new draft, and a row's count, chevron, fills and title.
#include "app/theme/theme_settings.h"
#include "gui/qt_application.h"
#include "gui/seeded_store.h"
#include "gui/sidebar/sidebar_row.h"
#include "gui/sidebar/sidebar_view.h"
#include "gui/sidebar_fixture.h"
#include "gui/theme/appearance.h"
#include "gui/theme/round_icon_button.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme_environment.h"

#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace tolvex {
namespace {

using test::SidebarFixture;

// Drives a SidebarView, and single SidebarRow objects, with synthetic mouse events and reads the
// outcome back from the model's fields, from opened_, which the view's first callback fills, and
// from the collapses_ counter. Accounts, drafts and the store go into the model first; show() then
// builds a fresh view over it. Rows are looked up by their visible title. The SidebarRow tests
// skip the model and build rows straight from SidebarEntry values. Accent and appearance are
// shared by the whole process, so the test that changes them sets them again at its end.
const char* const ann = "ann@example.org";
const char* const ben = "ben@example.net";

class SidebarViewTest : public ::testing::Test {
protected:
    // Runs once, ahead of the suite's first test. The row test that is not part of this fixture
    // makes the same call for itself.
    static void SetUpTestSuite() { test::useTemporaryThemeSettings(); }
    void SetUp() override {
        // Qt needs its application object before the first widget is constructed, so this comes
        // ahead of everything else.
        test::qtApplication();
        fixture_.addAccounts({SidebarFixture::account(ann, "Ann"), SidebarFixture::account(ben, "Ben")});
        // Both accounts get the same two folder titles, so a folder row's title alone cannot tell
        // whose it is. The ampersand matters too: many Qt controls read it as a mnemonic marker
        // and would swallow it.
        fixture_.connect(SidebarFixture::account(ann, "Ann"), {{"INBOX", "inbox"}, {"R&D", std::nullopt}});
        fixture_.connect(SidebarFixture::account(ben, "Ben"), {{"INBOX", "inbox"}, {"R&D", std::nullopt}});
    }

    // Both callbacks capture the fixture, so the returned view must not outlive it; the tests keep
    // it in a local, which is destroyed before the fixture. Events are processed once so that the
    // first layout is done before a caller reads sizes or clicks.
    std::unique_ptr<SidebarView> show() {
        auto view = std::make_unique<SidebarView>(
            fixture_.model,
            [this](const QString& identifier, std::optional<std::int64_t> value) {
                opened_.emplace_back(identifier, value);
            },
            [this] { ++collapses_; });
        view->resize(250, 700);
        view->show();
        QApplication::processEvents();
        return view;
    }

    // ASSERT_NE returns from this helper only, so after a null widget the calling test still goes
    // on. The click lands 30 pixels from the left at half height, for example at (30, 20) in a row
    // 40 pixels high.
    static void click(QWidget* widget) {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(30, widget->height() / 2));
        QApplication::processEvents();
    }

    // googletest builds a new fixture object for each TEST_F, so the list and the counter start
    // empty and at zero every time.
    SidebarFixture fixture_;
    std::vector<std::pair<QString, std::optional<std::int64_t>>> opened_;
    int collapses_ = 0;
};

TEST_F(SidebarViewTest, ClicksChooseMailboxesAndTheChevronOnlyOpensFolders) {
    const auto view = show();
    EXPECT_EQ(view->headers(), (std::vector<QString>{"MAILBOXES", "ACCOUNTS"}));
    click(view->row("Flagged"));
    EXPECT_EQ(fixture_.model->selectedFolder.get(), FolderRef::flagged());
    EXPECT_TRUE(view->row("Flagged")->entry().selected);

    SidebarRow* const benRow = view->row("Ben");
    ASSERT_NE(benRow->chevron(), nullptr);
    EXPECT_EQ(benRow->chevron()->toolTip(), "Show folders");
    benRow->chevron()->click();
    // The folder rows unfold on the spring, which runs on the wall clock.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // The row is looked up again at each poll because it is missing until the folders
            // unfold. QWIDGETSIZE_MAX is Qt's default for "no height limit", so reaching it means
            // that the height is no longer being held down. The 30 seconds are only a ceiling: the
            // wait ends as soon as this holds.
            SidebarRow* const unfolded = view->row("R&D");
            return unfolded != nullptr && unfolded->maximumHeight() == QWIDGETSIZE_MAX;
        },
        30000));
    EXPECT_EQ(view->expanded(), std::set<std::string>{ben});
    // The chevron chose nothing.
    EXPECT_EQ(fixture_.model->selectedFolder.get(), FolderRef::flagged());
    EXPECT_EQ(view->row("Ben")->chevron()->toolTip(), "Hide folders");

    // Both accounts have an "R&D"; the one shown is Ben's, and the choice carries his address.
    SidebarRow* const folder = view->row("R&D");
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(folder->accessibleName().startsWith("R&D"));
    click(folder);
    EXPECT_EQ(fixture_.model->selectedFolder.get(), FolderRef::folder(ben, "R&D"));

    // An account row selects that account's INBOX. Ben's folders stay open meanwhile, so the "R&D"
    // row can still be asked below whether it lost the selection.
    click(view->row("Ann"));
    EXPECT_EQ(fixture_.model->selectedFolder.get(), FolderRef::folder(ann, "INBOX"));
    EXPECT_TRUE(view->row("Ann")->entry().selected);
    EXPECT_FALSE(view->row("R&D")->entry().selected);

    click(view->row("Add account"));
    EXPECT_TRUE(fixture_.model->showAddAccount.get());
}

TEST_F(SidebarViewTest, RemoveAccountAndHideSidebarAndDrafts) {
    fixture_.model->drafts = std::vector<AppModel::DraftSummary>{{42, ann, "Notes", std::nullopt},
                                                                 {43, ann, "<b>x</b>", std::nullopt}};
    const auto view = show();
    // Subjects are plain text: the tags show.
    ASSERT_NE(view->row("<b>x</b>"), nullptr);
    EXPECT_EQ(view->row("<b>x</b>")->accessibleName(), "<b>x</b>");
    SidebarRow* const annRow = view->row("Ann");
    // With ActionsContextMenu Qt builds the menu from the widget's own actions. Triggering the
    // action therefore does what choosing the entry would, without opening a popup that waits for
    // input.
    ASSERT_EQ(annRow->actions().size(), 1);
    EXPECT_EQ(annRow->actions()[0]->text(), "Remove Account…");
    EXPECT_EQ(annRow->contextMenuPolicy(), Qt::ActionsContextMenu);
    annRow->actions()[0]->trigger();
    ASSERT_TRUE(fixture_.model->accountToRemove.get().has_value());
    EXPECT_EQ(fixture_.model->accountToRemove.get()->email, ann);

    // A draft row reports the draft's id, here 42, as the second half of the pair.
    click(view->row("Notes"));
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0], std::make_pair(QString("compose"), std::optional<std::int64_t>(42)));

    view->hideButton()->click();
    EXPECT_EQ(collapses_, 1);
    // The compose entry from the draft click is still in the list, so the settings entry is looked
    // for at the back.
    view->settingsLink()->click();
    EXPECT_EQ(opened_.back().first, "settings");
}

TEST_F(SidebarViewTest, NewMessageNeedsAnAccountAndOpensItsDraft) {
    // Built over the fixture's folder and declared in the test body, so it is gone before the
    // fixture is torn down.
    const test::SeededStore seeded(fixture_.base.folder);
    fixture_.model->store = seeded.store;
    {
        // An empty list replaces the two accounts from SetUp. The inner scope destroys this view
        // before an account is added again.
        fixture_.addAccounts({});
        const auto view = show();
        EXPECT_FALSE(view->newMessageButton()->isEnabled());
    }
    fixture_.addAccounts({SidebarFixture::account(ann, "Ann")});
    const auto view = show();
    EXPECT_TRUE(view->newMessageButton()->isEnabled());
    view->newMessageButton()->click();
    // The window is not requested within the click itself, so the loop has to run until the
    // callback has recorded something. The new draft's id is not known in advance; only its
    // presence is checked.
    fixture_.base.loop.runUntil([&] { return !opened_.empty(); });
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0].first, "compose");
    ASSERT_TRUE(opened_[0].second.has_value());
}

TEST_F(SidebarViewTest, NewMessageKeepsItsWhiteLabelReadableOnEveryAccentInBothLooks) {
    // Pins the yardstick first: white on black is (1 + 0.05) / (0 + 0.05) = 21, the top of the
    // WCAG scale.
    EXPECT_NEAR(contrastRatio(Qt::white, Qt::black), 21, 0.01);
    for (const AppAppearance look : {AppAppearance::light, AppAppearance::dark}) {
        Appearance::instance().apply(look);
        for (const AccentChoice accent : allAccentChoiceCases) {
            ThemeSettings::shared().accent = accent;
            // Each combination gets a new view, built after the look and the accent are set, and
            // the colour is read from the rendered button instead of from the theme's tables.
            const auto view = show();
            QPushButton* const button = view->newMessageButton();
            // The fill beside the label, where no text is drawn.
            const QColor fill = button->grab().toImage().pixelColor(6, button->height() / 2);
            // 4.5 to 1 is the WCAG AA minimum for text of normal size.
            EXPECT_GE(contrastRatio(fill, Qt::white), 4.5)
                << static_cast<int>(accent) << " " << fill.name().toStdString();
        }
    }
    // The loops hold no fatal assertion, so this is reached even after a failed expectation, and
    // later tests in the process do not inherit the last accent and the dark look.
    ThemeSettings::shared().accent = AccentChoice::violet;
    Appearance::instance().apply(AppAppearance::light);
}

TEST(SidebarRow, AStatusAfterTheAddressIsKeptWholeWhenTheSubtitleIsShortened) {
    test::qtApplication();
    // Limits and expected texts are worked out with these same metrics, so the test does not
    // depend on which font the system substitutes when this one is missing.
    const QFontMetricsF metrics(QFont(QStringLiteral("Inter"), 11));
    // The separator is three characters long: space, dot, space. That is why mid(3) further down
    // yields "not connected".
    const QString status = QStringLiteral(" \u00B7 not connected");
    const QString text = QStringLiteral("alice.longname@example.test") + status;
    const double full = metrics.horizontalAdvance(text);
    EXPECT_EQ(SidebarRow::fittedSubtitle(metrics, text, full + 1), text);
    const QString shortened = SidebarRow::fittedSubtitle(metrics, text, full * 0.7);
    EXPECT_TRUE(shortened.endsWith(status)) << shortened.toStdString();
    EXPECT_TRUE(shortened.startsWith(QStringLiteral("alice"))) << shortened.toStdString();
    // The measured text includes the ellipsis as well as the whole status, so the address has to
    // give up room for both.
    EXPECT_LE(metrics.horizontalAdvance(shortened), full * 0.7);
    // With no room for the address, the status alone.
    EXPECT_EQ(SidebarRow::fittedSubtitle(metrics, text, metrics.horizontalAdvance(status)),
              metrics.elidedText(status.mid(3), Qt::ElideRight, metrics.horizontalAdvance(status)));
    // Without a status, the end goes.
    const QString plain = QStringLiteral("alice.longname@example.test");
    EXPECT_EQ(SidebarRow::fittedSubtitle(metrics, plain, 60), metrics.elidedText(plain, Qt::ElideRight, 60));
}

TEST(SidebarRow, CountsChevronFillsAndTitles) {
    test::useTemporaryThemeSettings();
    test::qtApplication();
    SidebarEntry plain;
    plain.title = "Flagged";
    plain.symbol = "flag.fill";
    int clicks = 0;
    SidebarRow zero(plain, [&] { ++clicks; });
    EXPECT_TRUE(zero.countText().isEmpty());
    EXPECT_EQ(zero.chevron(), nullptr);
    // A negative count is treated like zero: the row shows no number.
    plain.count = -2;
    EXPECT_TRUE(SidebarRow(plain, {}).countText().isEmpty());
    plain.count = 12;
    EXPECT_EQ(SidebarRow(plain, {}).countText(), "12");

    // A chevron without a toggle shows and does nothing; the row's action does not run.
    SidebarEntry account;
    account.kind = SidebarEntry::Kind::account;
    account.icon = SidebarEntry::Icon::account;
    account.title = "Example";
    // No display name is given, so the initial has to come from the title "Example", not from the
    // "k" of the address.
    account.account = SidebarFixture::account("kim@example.com");
    account.disclosure = SidebarEntry::Disclosure::closed;
    SidebarRow disclosed(account, [&] { ++clicks; });
    // The row has no parent layout to size it, so it gets its own height and a fixed width before
    // points inside it are clicked.
    disclosed.resize(230, disclosed.sizeHint().height());
    disclosed.show();
    ASSERT_NE(disclosed.chevron(), nullptr);
    QTest::mouseClick(disclosed.chevron(), Qt::LeftButton);
    EXPECT_EQ(clicks, 0);
    QTest::mouseClick(&disclosed, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(clicks, 1);
    // Without a display name the circle takes the label's letter.
    EXPECT_EQ(disclosed.accountInitial(), "E");
    // The display name now wins over the title, and its first letter is capitalised as a Unicode
    // character; converting single bytes would leave "é" as it is.
    account.account->displayName = "émile";
    EXPECT_EQ(SidebarRow(account, {}).accountInitial(), "É");

    // The selection tint stays under the pointer; the hover fill only on rows not selected.
    SidebarEntry chosen = plain;
    chosen.selected = true;
    SidebarRow selected(chosen, {});
    selected.show();
    const QColor tint = selected.backgroundColor();
    // The enter event is made by hand, so no real pointer is needed. sendEvent delivers it before
    // returning, which lets the colours be read on the next line.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&selected, &enter);
    EXPECT_EQ(selected.backgroundColor(), tint);
    SidebarRow other(plain, {});
    other.show();
    EXPECT_EQ(other.backgroundColor().alpha(), 0);
    QApplication::sendEvent(&other, &enter);
    EXPECT_TRUE(other.hovering());
    EXPECT_GT(other.backgroundColor().alpha(), 0);
    EXPECT_NE(other.backgroundColor(), tint);

    // A long title keeps the row one line high.
    SidebarEntry longTitle = plain;
    // Far wider than any row here, so a title that wrapped would raise the size hint above that of
    // the short one.
    longTitle.title = std::string(300, 'W');
    EXPECT_EQ(SidebarRow(longTitle, {}).sizeHint().height(), SidebarRow(plain, {}).sizeHint().height());
}

} // namespace
} // namespace tolvex
