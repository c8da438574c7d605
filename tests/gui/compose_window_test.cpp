// The compose window's life with its draft: loading, the one-second autosave, closing (save and upload,
// or deletion of a blank draft), Discard, the titles, and the cases where nothing may be lost or saved
// twice: a draft that did not load, a close while a send runs, a sender change, quitting.
#include "gui/ai/ai_rewrite_menu.h"
#include "gui/compose/compose_toolbar.h"
#include "gui/compose_window_fixture.h"
#include "gui/screenshots.h"
#include "gui/theme/appearance.h"
#include "gui/theme/tip.h"
#include "gui/theme/tool_button.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace tolvex::test {
namespace {

// The account the tests use by default. Tests that need a second sender or a server of another
// kind add their own address beside it.
constexpr const char* me = "me@example.com";

// The usual course of a test: connect an account, store a draft, open a window on its id and edit
// through the widgets. The outcome is then read in two places, the local store through
// savedMessage() and the fake server through its call log and uploaded(). settle() or wait()
// stands between the edit and the reading wherever the work under test does not finish within the
// call.
class ComposeWindowTest : public ComposeWindowFixture {
protected:
    // The subjects of the copies in the server's Drafts folder.
    static std::vector<std::string> uploaded(const FakeIMAPSession& server) {
        // Callers compare the whole vector, which checks number and content together: two copies
        // would show as two subjects, and a draft that was not uploaded gives an empty vector.
        std::vector<std::string> subjects;
        for (const auto& [uid, stored] : server.folder("Drafts").messages) {
            subjects.push_back(stored.header.subject);
        }
        return subjects;
    }
};

// A hidden row would conceal recipients the draft already has, so a stored bcc must open it
// without the user asking.
TEST_F(ComposeWindowTest, TheBccRowShowsForADraftWithBccOnly) {
    const ComposeAccount account = connect(ComposeFixture::account(me));
    OutgoingMessage withBcc = composed(me, "Quietly");
    withBcc.bcc = {MailAddress::make("Boss", "boss@example.org")};
    const struct {
        OutgoingMessage message;
        bool shown;
    } cases[] = {{withBcc, true}, {composed(me, "Openly"), false}};
    for (const auto& each : cases) {
        const auto window = open(storeDraft(me, each.message));
        EXPECT_EQ(window->view()->showBcc(), each.shown) << each.message.subject;
        EXPECT_EQ(window->view()->header()->bccRow()->isVisible(), each.shown) << each.message.subject;
        // The button keeps its tip whether the row starts open or closed.
        EXPECT_EQ(window->view()->bccButton()->tip() != nullptr, true);
        if (each.shown) {
            EXPECT_EQ(field(*window, ComposeView::Field::bcc)->text().toStdString(),
                      "Boss <boss@example.org>");
        }
        EXPECT_EQ(field(*window, ComposeView::Field::to)->text().toStdString(), "ann@example.org");
        EXPECT_EQ(subject(*window)->text().toStdString(), each.message.subject);
        EXPECT_EQ(body(*window)->toPlainText().toStdString(), "Hello.");
        // Flipping the flag covers both directions in one loop: the first draft's row goes from
        // shown to hidden, the second's from hidden to shown.
        window->view()->setShowBcc(!each.shown);
        EXPECT_EQ(window->view()->header()->bccRow()->isVisible(), !each.shown);
    }
}

// The focus goes to the first of To and subject that is empty, and to the body when both are
// filled, even if the body already holds text.
TEST_F(ComposeWindowTest, TheCaretStartsInTheFirstEmptyFieldOrAboveAReplysQuote) {
    connect(ComposeFixture::account(me));
    OutgoingMessage reply = composed(me, "Re: Lunch");
    // inReplyTo marks the message as a reply. Its text begins with two line breaks, so position 0
    // is an empty line above the quote, where the answer belongs.
    reply.inReplyTo = "<lunch@example.org>";
    reply.text = "\n\nOn Monday, Ann wrote:\n> Lunch?";
    // The expected widget is given as a function because it does not exist until the loop has
    // opened that case's window. The lambdas capture nothing, so they convert to plain function
    // pointers.
    const struct {
        const char* name;
        OutgoingMessage message;
        QWidget* (*expected)(ComposeWindow&);
    } cases[] = {
        {"a blank new message", composed(me, "", {}),
         [](ComposeWindow& w) -> QWidget* { return field(w, ComposeView::Field::to); }},
        {"a link with an address", composed(me, ""), [](ComposeWindow& w) -> QWidget* { return subject(w); }},
        {"a link with an address and a subject", composed(me, "Tickets"),
         [](ComposeWindow& w) -> QWidget* { return body(w); }},
        {"a reply", reply, [](ComposeWindow& w) -> QWidget* { return body(w); }},
    };
    for (const auto& each : cases) {
        const auto window = open(storeDraft(me, each.message));
        // This asks the window for its own focus widget, not the application, so the answer does
        // not depend on the window being the active one.
        EXPECT_EQ(window->focusWidget(), each.expected(*window)) << each.name;
        // The caret is checked even where the focus is in another field, so that moving into the
        // body later also starts at its top.
        EXPECT_EQ(body(*window)->textCursor().position(), 0) << each.name;
    }
}

// Tab has to type a tab in the body, so the keyboard needs another way out of it. The test walks
// the whole round: body, first chip, second chip, back to the body, then to the subject.
TEST_F(ComposeWindowTest, CtrlTabLeavesTheBodyForTheRewriteChipsWhileTabIsTyped) {
    connect(ComposeFixture::account(me));
    // The provider is configured before the window opens. The test only moves the focus across the
    // chips and presses none of them.
    model->aiConfig = AIConfig{AIProviderKind::localServer, "m", "http://127.0.0.1:9/v1"};
    const auto window = open(storeDraft(me, composed(me, "Tickets")));
    // The chips are addressed one by one below, which needs the menu's wide form. The window is
    // made wide, settle() lets the layout run, and showsWide() is asserted before a chip is used.
    window->resize(900, 640);
    settle();
    auto* const menu = window->findChild<AIRewriteMenu*>();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->showsWide());
    const std::vector<QAbstractButton*>& chips = menu->chips();
    // A key goes to whatever has the focus at that moment, so each press starts where the last one
    // ended. The focus widget must not be null, which is why the body is focused before the first
    // press.
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    };
    focus(body(*window));
    press(Qt::Key_Tab);
    // The caret was at position 0, so the tab lands in front of "Hello.".
    EXPECT_EQ(body(*window)->toPlainText(), "\tHello.");
    EXPECT_EQ(QApplication::focusWidget(), body(*window));
    // On through the chips and back, and from the body back to the subject.
    press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), chips[0]);
    saveScreenshot(*window, "compose-rewrite-chip-focused");
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), chips[1]);
    // Qt delivers Shift+Tab as Key_Backtab. Two steps are needed here: from the second chip to the
    // first, then from the first to the body.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), body(*window));
    press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), subject(*window));
    // Still the single tab of the first press: the moves with Ctrl typed nothing.
    EXPECT_EQ(body(*window)->toPlainText(), "\tHello.");
    // The chips' tip names the way there.
    bool named = false;
    // The search covers the menu's descendants of every type, and one tip with the words
    // "Ctrl+Tab" is enough.
    for (const QObject* const child : menu->findChildren<QObject*>()) {
        const auto* const tip = dynamic_cast<const Tip*>(child);
        named = named || (tip != nullptr && tip->text().contains("Ctrl+Tab"));
    }
    EXPECT_TRUE(named);
}

TEST_F(ComposeWindowTest, ATypedSubjectIsStoredOneSecondAfterTheLastChange) {
    connect(ComposeFixture::account(me));
    const std::int64_t draftID = storeDraft(me, composed(me, "Draft"));
    const auto window = open(draftID);
    // Loading alone stores nothing new.
    wait(2);
    EXPECT_EQ(savedMessage(draftID).subject, "Draft");

    // Each change starts the second anew. The edit at 0.6 s moves the save from 1.0 s to 1.6 s, so
    // at 1.5 s the store still has "Draft", and at 1.7 s it has "Draft v3".
    subject(*window)->setText(QStringLiteral("Draft v2"));
    wait(0.6);
    subject(*window)->setText(QStringLiteral("Draft v3"));
    wait(0.9);
    EXPECT_EQ(savedMessage(draftID).subject, "Draft");
    wait(0.2);
    EXPECT_EQ(savedMessage(draftID).subject, "Draft v3");
    // lastSaved is an optional and is read on the next line, so an empty one has to stop the test
    // here. It must hold the same message as the store.
    ASSERT_TRUE(window->view()->session().lastSaved);
    EXPECT_EQ(window->view()->session().lastSaved->subject, "Draft v3");
}

// The window closes 0.5 s after the edit, before the autosave is due, so the closing itself has to
// save. The copy on the server carries the new subject too, which shows that the upload did not
// take the older text.
TEST_F(ComposeWindowTest, AChangeJustBeforeClosingIsSavedBeforeTheUpload) {
    const ComposeAccount account = connect(ComposeFixture::account(me));
    const std::int64_t draftID = storeDraft(me, composed(me, "Plans"));
    const auto window = open(draftID);
    subject(*window)->setText(QStringLiteral("Plans for Friday"));
    wait(0.5);
    window->close();
    settle();
    EXPECT_EQ(savedMessage(draftID).subject, "Plans for Friday");
    // The log must hold exactly one append, and it must name the Drafts folder. The next line
    // checks what was appended.
    EXPECT_EQ(account.imap->calls("appendDraft"), std::vector<std::string>{"appendDraft Drafts"});
    EXPECT_EQ(uploaded(*account.imap), std::vector<std::string>{"Plans for Friday"});
    // The local row outlives the close and records which server folder holds its copy.
    EXPECT_EQ(store->fetchDraft(draftID)->serverFolder, "Drafts");

    // The closing steps run once per window.
    window->view()->windowClosed();
    settle();
    EXPECT_EQ(account.imap->calls("appendDraft").size(), 1u);
}

// A signature the program put in is not something the user wrote, so a draft with nothing else
// counts as blank and leaves no trace.
TEST_F(ComposeWindowTest, ANewDraftHoldingOnlyTheSignatureIsDeletedOnClose) {
    const ComposeAccount account = connect(ComposeFixture::account(me));
    // The signature is stored first so that the new draft's body can include it. The draft comes
    // from createDraft() here, and not from storeDraft(), because the test needs the text a new
    // message really starts with.
    store->saveSignature(me, "Me\nExample Ltd");
    const std::optional<std::int64_t> draftID = run(AppModel::createDraft(model, std::nullopt));
    ASSERT_TRUE(draftID);
    const auto window = open(*draftID);
    // Two line breaks leave room for typing above the signature. The separator is two hyphens and
    // a space, and the space is part of the mail convention.
    EXPECT_EQ(body(*window)->toPlainText().toStdString(), "\n\n-- \nMe\nExample Ltd");
    window->close();
    settle();
    EXPECT_FALSE(store->fetchDraft(*draftID));
    EXPECT_TRUE(account.imap->calls("appendDraft").empty());
    // The model's own list has to lose the draft as well, not just the store.
    EXPECT_TRUE(model->drafts->empty());
}

// The edit just before Discard leaves an autosave pending. Two seconds is well past its time, so a
// save that outlived the deletion would have run before the checks.
TEST_F(ComposeWindowTest, DiscardDeletesTheDraftAndTheCloseThatFollowsSavesNothing) {
    const ComposeAccount account = connect(ComposeFixture::account(me));
    const std::int64_t draftID = storeDraft(me, composed(me, "Never mind"));
    const auto window = open(draftID);
    subject(*window)->setText(QStringLiteral("Never mind at all"));
    window->view()->discard();
    // Nothing runs between the two calls, so discard() must close the window before it returns.
    EXPECT_FALSE(window->isVisible());
    wait(2);
    EXPECT_FALSE(store->fetchDraft(draftID));
    EXPECT_TRUE(account.imap->calls("appendDraft").empty());
}

// The two titles treat blanks differently. The title row shows "New Message" for a subject of
// spaces and tabs only, while the window title replaces just the empty subject and keeps "  \t" as
// typed.
TEST_F(ComposeWindowTest, TheTitlesFollowTheSubject) {
    connect(ComposeFixture::account(me));
    const auto window = open(storeDraft(me, composed(me, "")));
    const struct {
        const char* subject;
        const char* titleRow;
        const char* windowTitle;
    } cases[] = {
        {"", "New Message", "New Message"},
        {"  \t", "New Message", "  \t"},
        {"Lunch?", "Lunch?", "Lunch?"},
    };
    for (const auto& each : cases) {
        // The titles are read straight after setText(), so they must follow the field itself and
        // not the autosave. In the first case the subject is already empty and does not change, so
        // that case checks the titles as they stand after loading.
        subject(*window)->setText(QString::fromUtf8(each.subject));
        EXPECT_EQ(window->view()->titleLabel()->text().toStdString(), each.titleRow) << each.subject;
        EXPECT_EQ(window->windowTitle().toStdString(), each.windowTitle) << each.subject;
    }
    EXPECT_EQ(window->minimumSize(), QSize(560, 460));
    EXPECT_EQ(ComposeView::titleTopMargin(true), 12);
    EXPECT_EQ(ComposeView::titleTopMargin(false), 30);
}

TEST_F(ComposeWindowTest, ADraftNoteShowsAsABanner) {
    connect(ComposeFixture::account(me));
    // The record is built by hand because the note is stored beside the message payload, not in
    // it. It has no id yet; the record that saveDraft() returns supplies one.
    const std::int64_t draftID =
        *store
             ->saveDraft(DraftRecord(std::nullopt, me, composed(me, "Back").jsonPayload(),
                                     "The server refused this message: too large"))
             .id;
    const auto window = open(draftID);
    EXPECT_TRUE(window->view()->noteBanner()->isVisible());
    // The banner shows the stored note word for word.
    EXPECT_EQ(window->view()->noteBanner()->text().toStdString(),
              "The server refused this message: too large");
}

// Read-only fields keep the user from typing text that has no draft to be saved in.
TEST_F(ComposeWindowTest, AWindowWhoseDraftDidNotLoadKeepsItsFieldsEmptyAndReadOnly) {
    const ComposeAccount account = connect(ComposeFixture::account(me));
    // No draft has been stored in this test, so this id finds nothing.
    const auto window = open(4242);
    for (QLineEdit* const edit : {field(*window, ComposeView::Field::to), subject(*window)}) {
        EXPECT_TRUE(edit->text().isEmpty());
        EXPECT_TRUE(edit->isReadOnly());
    }
    EXPECT_TRUE(body(*window)->isReadOnly());
    EXPECT_FALSE(window->view()->toolbar()->sendButton()->isEnabled());
    // send() is called directly because a disabled button cannot be clicked. Neither this call nor
    // the close may make a message or a server copy out of the empty fields.
    window->view()->send();
    window->close();
    settle();
    EXPECT_TRUE(account.imap->calls("appendDraft").empty());
    EXPECT_TRUE(store->fetchOutgoing(me).empty());
}

TEST_F(ComposeWindowTest, ClosingWhileASendRunsLeavesTheDraftToTheSend) {
    // Queued: the close saves and uploads nothing beside the queueing.
    {
        const ComposeAccount account = connect(ComposeFixture::account(me));
        const std::int64_t draftID = storeDraft(me, composed(me, "Going out"));
        const auto window = open(draftID);
        // send() returns while its work is still under way, so windowClosed() on the next line
        // arrives in the middle of it. That overlap is what the test is about.
        window->view()->send();
        window->view()->windowClosed();
        settle();
        // The queued message takes the draft's place: the row is gone, exactly one message is
        // outgoing, and no copy went to the Drafts folder.
        EXPECT_FALSE(store->fetchDraft(draftID));
        EXPECT_EQ(store->fetchOutgoing(me).size(), 1u);
        EXPECT_TRUE(account.imap->calls("appendDraft").empty());
    }
    // Refused (a transport is missing): the send saves and uploads what the window held at its close.
    const AccountConfig other = ComposeFixture::account("other@example.com");
    // The session is assembled by hand because this account needs an incoming server and no
    // outgoing one, which is the nullptr given to attach().
    auto imap = std::make_unique<FakeIMAPSession>();
    imap->addFolder({"INBOX", FolderRole::inbox, true}, 7);
    imap->addFolder({"Drafts", FolderRole::drafts, true}, 7);
    // Taken before the session is moved away, to read its folder at the end. It owns nothing and
    // is valid only while the new owner keeps the session.
    FakeIMAPSession* const server = imap.get();
    attach(other, std::move(imap), nullptr);
    const std::int64_t draftID = storeDraft(other.email, composed(other.email, "Staying"));
    const auto window = open(draftID);
    window->view()->send();
    // This edit comes after the send has started, so the window now holds other text than the send
    // set out with. The later text is the one that must survive.
    subject(*window)->setText(QStringLiteral("Staying after all"));
    window->close();
    settle();
    EXPECT_EQ(model->lastError.get(), "This account has no outgoing (SMTP) server set up.");
    EXPECT_EQ(savedMessage(draftID).subject, "Staying after all");
    // One copy and not two: the close and the refused send must not both upload.
    EXPECT_EQ(uploaded(*server), std::vector<std::string>{"Staying after all"});
}

TEST_F(ComposeWindowTest, TheFromMenuIsOffWhileASenderChangeRuns) {
    const AccountConfig first = ComposeFixture::account(me, true, "Me");
    const AccountConfig second = ComposeFixture::account("work@example.org", true, "Me at Work");
    connect(first);
    connect(second);
    const std::int64_t draftID = storeDraft(me, composed(me, "Switch"));
    const auto window = open(draftID);
    QToolButton* const from = window->view()->header()->fromButton();
    // Two connected accounts give two senders to choose from, so the button must be on show before
    // its state means anything.
    ASSERT_TRUE(from->isVisible());
    const std::vector<AppModel::Sender> senders = model->senders();
    ASSERT_EQ(senders.size(), 2u);

    // The two checks below run before settle(), while the change is still in progress. The flag
    // and the disabled button must therefore be in place when changeSender() returns.
    window->view()->changeSender(senders[1]);
    EXPECT_FALSE(from->isEnabled());
    EXPECT_TRUE(window->view()->session().changingSender);
    // A second choice while the first runs is ignored.
    window->view()->changeSender(senders[0]);
    settle();
    EXPECT_TRUE(from->isEnabled());
    // Two calls, one change: the second choice was dropped, not kept for later, or the draft would
    // have gone back to the first account.
    EXPECT_EQ(window->view()->fromChanged(), 1);
    // The draft keeps its id while it moves. The row's account and the From address inside the
    // message have to change together, or the draft would belong to one account and name another.
    EXPECT_EQ(store->fetchDraft(draftID)->accountID, "work@example.org");
    EXPECT_EQ(savedMessage(draftID).from.address, "work@example.org");
    EXPECT_EQ(from->text().toStdString(), "Me at Work <work@example.org>");
}

// The draft is between two accounts when the window closes, and the last edit was made after the
// change had begun. Both the move and the edit have to be in the saved draft.
TEST_F(ComposeWindowTest, ClosingDuringASenderChangeSavesToTheNewAccountOnly) {
    const ComposeAccount first = connect(ComposeFixture::account(me, true, "Me"));
    const ComposeAccount second = connect(ComposeFixture::account("work@example.org", true, "Me at Work"));
    const std::int64_t draftID = storeDraft(me, composed(me, "Moving"));
    const auto window = open(draftID);
    // Index 1 is the account connected second, the one the draft moves to.
    window->view()->changeSender(model->senders()[1]);
    subject(*window)->setText(QStringLiteral("Moving on"));
    window->close();
    settle();
    EXPECT_EQ(store->fetchDraft(draftID)->accountID, "work@example.org");
    const OutgoingMessage saved = savedMessage(draftID);
    EXPECT_EQ(saved.from.address, "work@example.org");
    EXPECT_EQ(saved.subject, "Moving on");
    // A copy here would leave the same draft in the Drafts folders of both accounts.
    EXPECT_TRUE(first.imap->calls("appendDraft").empty());
    EXPECT_EQ(uploaded(*second.imap), std::vector<std::string>{"Moving on"});
}

TEST_F(ComposeWindowTest, QuittingSavesTheLastEditsAtOnceWithoutUploading) {
    const ComposeAccount account = connect(ComposeFixture::account(me));
    const std::int64_t draftID = storeDraft(me, composed(me, "Before"));
    const auto window = open(draftID);
    subject(*window)->setText(QStringLiteral("After"));
    // No settle() or wait() follows, on purpose: when the program quits, the event loop may not
    // turn again, so the save must be complete when this call returns.
    window->view()->saveBeforeQuit();
    EXPECT_EQ(savedMessage(draftID).subject, "After");
    EXPECT_TRUE(account.imap->calls("appendDraft").empty());
}

TEST_F(ComposeWindowTest, TheHeaderTakesTheColoursOfANewLook) {
    connect(ComposeFixture::account(me));
    const auto window = open(storeDraft(me, composed(me, "Look")));
    // Reads the palette afresh on each call, because a change of look replaces the colour.
    const auto fromColour = [&] {
        return window->view()->header()->fromText()->palette().color(QPalette::WindowText);
    };
    Appearance::instance().apply(AppAppearance::light);
    settle();
    // Lightness runs from 0 to 255, so 128 divides it in the middle: dark text on the light look,
    // light text on the dark one.
    EXPECT_LT(fromColour().lightness(), 128);
    Appearance::instance().apply(AppAppearance::dark);
    settle();
    EXPECT_GT(fromColour().lightness(), 128);
    // The appearance is shared by the whole process, so it is put back for the tests that run
    // after this one.
    Appearance::instance().apply(AppAppearance::light);
}

} // namespace
} // namespace tolvex::test
