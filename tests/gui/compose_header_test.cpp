// The compose header: the typed token and picking a suggestion (as a table), the suggestions a field
// offers, Tab, and the From row with one or several senders.
#include "gui/compose_window_fixture.h"
#include "gui/logic/recipient_entry.h"
#include "gui/screenshots.h"
#include "store/records/contact_address.h"

#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>

namespace tolvex::test {
namespace {

// Drives the compose header from its text rules up to the real window. The first test calls the
// static functions of RecipientEntry on plain strings: finding the entry being typed, replacing it
// with a pick, and splitting a field into addresses and unreadable entries. The other tests open a
// stored draft, give a field focus, set its text and read back suggestions, notes or the From row.
// Focus matters throughout, because suggestions belong to the focused recipient field and an
// unreadable entry is named only once focus has left.
constexpr const char* me = "me@example.com";

TEST(RecipientEntryText, TokensLookUpsAndPicks) {
    const struct {
        const char* field;
        const char* token;
        bool looksUp;
    } tokens[] = {
        {"", "", false},
        {"j", "j", false},
        {"jo", "jo", true},
        {"a@b.test,  jo\t", "jo", true},
        {"a@b.test, ", "", false},
        {"Jo <jo@example.org>", "Jo <jo@example.org>", false},
        {"Jo <jo", "Jo <jo", true},
        {"\u00e9", "\u00e9", false},
        {"\u00e9\u00e8", "\u00e9\u00e8", true},
    };
    for (const auto& each : tokens) {
        EXPECT_EQ(RecipientEntry::currentToken(each.field), each.token) << each.field;
        EXPECT_EQ(RecipientEntry::looksUp(RecipientEntry::currentToken(each.field)), each.looksUp)
            << each.field;
    }

    const AddressSuggestion named{"Joanna Doe", "joanna@example.org"};
    const AddressSuggestion bare{std::nullopt, "jo@example.net"};
    const struct {
        const char* field;
        AddressSuggestion pick;
        const char* result;
    } picks[] = {
        {"a@b.test, jo", named, "a@b.test, Joanna Doe <joanna@example.org>, "},
        {"jo", bare, "jo@example.net, "},
        {"", bare, "jo@example.net, "},
        {" a@b.test ,,jo", bare, "a@b.test, , jo@example.net, "},
    };
    for (const auto& each : picks) {
        EXPECT_EQ(RecipientEntry::pick(each.field, each.pick), each.result) << each.field;
    }
    // The addresses come out in the order of the arguments, with the own ones last. "nothing" is
    // not an address and adds no element.
    EXPECT_EQ(RecipientEntry::excludedAddresses("Ann <ann@example.org>, nothing", "", "b@example.org", {me}),
              (std::vector<std::string>{"ann@example.org", "b@example.org", me}));

    // Text after the closing ">" makes an entry that is not an address, like any other such entry.
    const struct {
        const char* field;
        std::vector<std::string> addresses;
        std::vector<std::string> unreadable;
    } entries[] = {
        {"Ann <ann@example.org>", {"ann@example.org"}, {}},
        {"Ann <ann@example.org>  , ", {"ann@example.org"}, {}},
        {"Ann <ann@example.org>trailing text", {}, {"Ann <ann@example.org>trailing text"}},
        {"bo@example.org; Ann <ann@example.org> and Cy, nobody",
         {"bo@example.org"},
         {"Ann <ann@example.org> and Cy", "nobody"}},
        {"\"Doe\" <jo@example.org>\nplain@example.org", {"jo@example.org", "plain@example.org"}, {}},
    };
    for (const auto& each : entries) {
        std::vector<std::string> addresses;
        for (const MailAddress& address : RecipientEntry::recipients(each.field)) {
            addresses.push_back(address.address);
        }
        EXPECT_EQ(addresses, each.addresses) << each.field;
        EXPECT_EQ(RecipientEntry::unreadable(each.field), each.unreadable) << each.field;
    }
}

class ComposeHeaderTest : public ComposeWindowFixture {
protected:
    // The contacts include one without a name and the account's own address. Without the latter in
    // the store, the "me@" case would find nothing anyway and prove nothing about leaving out own
    // addresses.
    void SetUp() override {
        store->recordContacts({{std::string("Joanna Doe"), "joanna@example.org"},
                               {std::string("Ann Other"), "ann@example.org"},
                               {std::nullopt, "jonas@example.net"},
                               {std::string("Me"), me}});
    }
    // Reads the suggestions the header holds at this moment, keeping their order, which the
    // expected lists depend on.
    static std::vector<std::string> offered(ComposeWindow& window) {
        std::vector<std::string> addresses;
        for (const AddressSuggestion& suggestion : window.view()->header()->suggestions()) {
            addresses.push_back(suggestion.address);
        }
        return addresses;
    }
};

TEST_F(ComposeHeaderTest, AFocusedFieldOffersContactsForTwoLettersButNotPresentOrOwnAddresses) {
    connect(ComposeFixture::account(me));
    OutgoingMessage message = composed(me, "Hi", {});
    const auto window = open(storeDraft(me, message));
    QLineEdit* const to = field(*window, ComposeView::Field::to);
    focus(to);
    ASSERT_EQ(window->view()->header()->focusedField(), ComposeView::Field::to);

    const struct {
        const char* typed;
        std::vector<std::string> offered;
    } cases[] = {
        {"j", {}},
        {"jo", {"joanna@example.org", "jonas@example.net"}},
        {"Joanna Doe <joanna@example.org>", {}},
        {"joanna@example.org, jo", {"jonas@example.net"}},
        {"ann", {"ann@example.org", "joanna@example.org"}},
        {"ann@example.org, ann", {"joanna@example.org"}},
        {"me@", {}},
    };
    for (const auto& each : cases) {
        to->setText(QString::fromUtf8(each.typed));
        EXPECT_EQ(offered(*window), each.offered) << each.typed;
        EXPECT_EQ(window->view()->header()->suggestionRow()->isVisible(), !each.offered.empty())
            << each.typed;
    }
    // An address in Cc is not offered in To either.
    field(*window, ComposeView::Field::cc)->setText(QStringLiteral("Ann Other <ann@example.org>"));
    to->setText(QStringLiteral("ann"));
    EXPECT_EQ(offered(*window), std::vector<std::string>{"joanna@example.org"});

    // Clicking a chip fills the focused field.
    to->setText(QStringLiteral("jon"));
    // Lets Qt deliver its pending layout and show events before a chip is clicked at its centre.
    QCoreApplication::processEvents();
    const std::vector<QWidget*> chips = window->view()->header()->suggestionChips();
    ASSERT_EQ(chips.size(), 1u);
    QTest::mouseClick(chips.front(), Qt::LeftButton);
    // "jon" matches only the contact without a name, so the bare address is written. The trailing
    // comma leaves an empty token, which ends the suggestions.
    EXPECT_EQ(to->text().toStdString(), "jonas@example.net, ");
    EXPECT_TRUE(offered(*window).empty());

    // Without a focused recipient field nothing is looked up.
    focus(subject(*window));
    // The subject is not a recipient field, so the header reports no focused field while it has
    // the focus.
    EXPECT_FALSE(window->view()->header()->focusedField());
    to->setText(QStringLiteral("jo"));
    EXPECT_TRUE(offered(*window).empty());
}

TEST_F(ComposeHeaderTest, AnEntryWithTextAfterItsAddressIsMarkedLeftOutAndCannotBeSentAlone) {
    connect(ComposeFixture::account(me));
    const auto window = open(storeDraft(me, composed(me, "Hi", {})));
    window->resize(760, 420);
    QLineEdit* const to = field(*window, ComposeView::Field::to);
    QLabel* const note = window->view()->header()->unreadableNote(ComposeView::Field::to);
    focus(to);
    to->setText(QStringLiteral("Ann <ann@example.org>trailing text"));
    // Still being typed: not named yet.
    EXPECT_FALSE(note->isVisible());
    // Leaving the field finishes the entry, and only then does the note name it.
    focus(subject(*window));
    settle();
    ASSERT_TRUE(note->isVisible());
    EXPECT_EQ(note->text().toStdString(), "Not an address: Ann <ann@example.org>trailing text");
    EXPECT_FALSE(window->view()->canSend());
    // The message can still be built from the fields, but the unreadable entry is left out of its
    // recipients, which is why sending stays off.
    ASSERT_TRUE(window->view()->currentMessage());
    EXPECT_TRUE(window->view()->currentMessage()->to.empty());
    saveScreenshot(*window, "compose-unreadable-recipient");

    // The focus is still in the subject, so the note and the send state have to follow the text
    // change itself. They are checked without settling first.
    to->setText(QStringLiteral("Ann <ann@example.org>, bo@example.org"));
    EXPECT_FALSE(note->isVisible());
    EXPECT_TRUE(window->view()->canSend());
}

TEST_F(ComposeHeaderTest, TabTakesTheFirstSuggestionElseMovesFocusOn) {
    connect(ComposeFixture::account(me));
    const auto window = open(storeDraft(me, composed(me, "Hi", {})));
    QLineEdit* const to = field(*window, ComposeView::Field::to);
    focus(to);
    to->setText(QStringLiteral("a@b.test, jo"));
    QTest::keyClick(to, Qt::Key_Tab);
    EXPECT_EQ(to->text().toStdString(), "a@b.test, Joanna Doe <joanna@example.org>, ");
    EXPECT_TRUE(to->hasFocus());

    // After the pick the token is empty and nothing is offered, so the same key now moves on to
    // Cc.
    QTest::keyClick(to, Qt::Key_Tab);
    EXPECT_FALSE(to->hasFocus());
    EXPECT_TRUE(field(*window, ComposeView::Field::cc)->hasFocus());
}

TEST_F(ComposeHeaderTest, OneSenderShowsPlainTextAndTheMenuChecksTheSenderIgnoringCase) {
    AccountConfig single = ComposeFixture::account(me, true, "Me");
    connect(single);
    {
        const auto window = open(storeDraft(me, composed(me, "Hi")));
        EXPECT_TRUE(window->view()->header()->fromText()->isVisible());
        EXPECT_FALSE(window->view()->header()->fromButton()->isVisible());
        EXPECT_EQ(window->view()->header()->fromText()->text().toStdString(), me);
    }
    // A second address for the same account is what turns the plain From text into a button with a
    // menu.
    single.aliases = std::vector<MailAddress>{MailAddress::make("Me", "alias@example.com")};
    model->accounts = std::vector<AccountConfig>{single};
    OutgoingMessage message = composed(me, "Hi");
    // The draft spells the address in another case than the account does. The button shows the
    // draft's spelling, the menu shows the account's, and the item is checked all the same.
    message.from = MailAddress::make("Me", "ME@Example.com");
    const auto window = open(storeDraft(me, message));
    ASSERT_TRUE(window->view()->header()->fromButton()->isVisible());
    EXPECT_EQ(window->view()->header()->fromButton()->text().toStdString(), "Me <ME@Example.com>");
    const QList<QAction*> items = window->view()->header()->fromMenu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text().toStdString(), "Me <me@example.com>");
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_EQ(items[1]->text().toStdString(), "Me <alias@example.com>");
    EXPECT_FALSE(items[1]->isChecked());

    // An alias of the same account changes only the address.
    items[1]->trigger();
    settle();
    EXPECT_EQ(window->view()->session().message->from, MailAddress::make("Me", "alias@example.com"));
    // The actions are fetched from the menu again, so the check does not rely on the earlier ones
    // outliving the change of sender.
    EXPECT_EQ(window->view()->header()->fromMenu()->actions()[1]->isChecked(), true);
}

TEST_F(ComposeHeaderTest, BeforeTheDraftLoadsTheFromRowShowsTheDraftsAccount) {
    connect(ComposeFixture::account(me));
    // Built directly and not through open, which would settle and so load the draft. The sender
    // therefore has to be known before the model's loop has run.
    ComposeWindow window(model, storeDraft(me, composed(me, "Hi")));
    EXPECT_EQ(window.view()->header()->fromText()->text().toStdString(), me);
}

} // namespace
} // namespace tolvex::test
