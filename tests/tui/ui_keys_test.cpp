// The terminal client's keys outside the compose screen, on a headless model over a real store.
#include "app/mailbox_fixture.h"
#include "tui/terminal_ui.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tolvex::test {
namespace {

constexpr const char* alice = "alice@example.com";
constexpr const char* bob = "bob@example.net";

using Focus = TerminalUI::Focus;
using Mode = TerminalUI::Mode;
using Item = TerminalUI::SidebarItem;

Key ch(const char* text) {
    return Key::character(text);
}
Key special(Key::Kind kind) {
    return Key{kind, {}};
}

// Each test adds its accounts and folder first and then makes the `ui` over the model; until then
// `ui` is null, so neither `press` nor `titles` may be called before that.
class UIKeys : public ::testing::Test, public MailboxFixture {
protected:
    void SetUp() override { model->headless = true; }

    // Puts a message straight into the store, with no server or sync involved. The uid doubles as
    // the age in minutes, so a lower uid is a newer message: uid 1 is dated one minute ago and uid
    // 2 two minutes ago.
    void file(const std::string& account, const std::string& mailbox, std::int64_t uid,
              const std::string& subject, MailCategory category = MailCategory::primary) {
        StoredMessage message;
        message.accountID = account;
        message.mailbox = mailbox;
        message.uid = uid;
        message.messageID = "<" + account + mailbox + std::to_string(uid) + "@example.org>";
        message.subject = subject;
        message.fromAddress = "news@example.org";
        message.date = currentTimestamp() - std::chrono::minutes(uid);
        message.category = category;
        message.seen = true;
        store->saveMessages({message});
    }

    // Alice's inbox with three messages, shown without tabs.
    void openInbox() {
        // The number passed to mailHeader orders the messages: Message 1 is the top of the list
        // and Message 3 the end. The movement tests below depend on that order.
        FakeIMAPSession& server = addAccount(alice);
        for (int n = 1; n <= 3; ++n) {
            deliver(server, "INBOX", mailHeader("m" + std::to_string(n), "Message " + std::to_string(n), n));
        }
        sync(alice, "INBOX");
        model->selectedFolder = FolderRef::folder(alice, "INBOX");
        model->inboxTab = std::nullopt;
        ui = TerminalUI::make(model);
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_EQ(model->messages->size(), 3u);
    }

    // Flattens each row to its indent in spaces, its title and its count, so a whole sidebar can
    // be compared at once. An indent of 2 with the title "Trash" and a count of 1 reads "  Trash
    // 1". A count of zero is left out, and a spacer row is an empty string.
    std::vector<std::string> titles() const {
        std::vector<std::string> list;
        for (const Item& item : ui->sidebarItems()) {
            list.push_back(std::string(item.indent, ' ') + item.title +
                           (item.count > 0 ? " " + std::to_string(item.count) : ""));
        }
        return list;
    }

    std::optional<std::string> selectedSubject() const {
        const std::optional<StoredMessage> message = model->selectedMessage();
        return message ? std::optional<std::string>(message->subject) : std::nullopt;
    }

    // handleKey returns false when the key quits the program, so this also asserts that none of
    // the keys quits. Tests that expect a quit call handleKey themselves. After a failure the
    // remaining keys are not sent.
    void press(const std::vector<Key>& keys) {
        for (const Key& key : keys) {
            ASSERT_TRUE(ui->handleKey(key));
        }
    }

    // Runs the loop until the compose screen opens or the model reports a failure.
    void waitForCompose() {
        // The limit keeps a compose screen that does not open from hanging the test. Running out
        // of time is not reported here, so callers check `composing` afterwards.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!ui->composing && !model->lastError->has_value() &&
               std::chrono::steady_clock::now() < deadline) {
            loop.runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::shared_ptr<TerminalUI> ui;
};

TEST_F(UIKeys, TheSidebarListsMailboxesAccountsAndTheFoldersOfTheShownAccount) {
    addAccount(alice);
    // With a display name set, the account row shows it in place of the address.
    model->accounts.mutate([](std::vector<AccountConfig>& list) { list[0].displayName = "Alice"; });
    ui = TerminalUI::make(model);
    model->unread = {{FolderRef::allInboxes(), 4},
                     {FolderRef::flagged(), 9},
                     {FolderRef::toReply(), 2},
                     {FolderRef::waiting(), 0},
                     {FolderRef::folder(alice, "INBOX"), 4},
                     {FolderRef::folder(alice, "Trash"), 1}};
    // One account: its folders but the inbox, whatever is selected; no Waiting row without a count.
    EXPECT_EQ(titles(),
              (std::vector<std::string>{"MAILBOXES", " All inboxes 4", " Flagged", " To Reply 2", "",
                                        "ACCOUNTS", " Alice 4", "  Sent", "  Archive", "  Trash 1"}));

    // Two accounts: only the one whose folder is shown lists its folders.
    addAccount(bob);
    // The shown folder decides which account is unfolded. With Bob's Archive selected, Alice keeps
    // just her own row and its count.
    model->selectedFolder = FolderRef::folder(bob, "Archive");
    model->accounts.mutate([](std::vector<AccountConfig>& list) { list[1].displayName = "Bob"; });
    model->unread.mutate([](auto& counts) { counts[FolderRef::waiting()] = 3; });
    const std::vector<std::string> two = titles();
    // With a count the Waiting row appears at index 4 and moves what follows down by one: the
    // spacer is now 5, "ACCOUNTS" 6 and Alice 7, which is why the comparison below starts at 7.
    EXPECT_EQ(two.at(4), " Waiting 3");
    EXPECT_EQ(std::vector<std::string>(two.begin() + 7, two.end()),
              (std::vector<std::string>{" Alice 4", " Bob", "  Sent", "  Archive", "  Trash"}));

    const std::vector<Item> items = ui->sidebarItems();
    // Index 10 is Bob's Archive, the selected folder, and 9 is his Sent.
    EXPECT_TRUE(ui->isSelectedItem(items.at(10)));
    EXPECT_FALSE(ui->isSelectedItem(items.at(9)));
    // The inbox has no folder row of its own, so the account's row counts as selected for it.
    model->selectedFolder = model->inboxFolderRef(bob);
    const std::vector<Item> after = ui->sidebarItems();
    const auto bobRow =
        std::find_if(after.begin(), after.end(), [](const Item& item) { return item.title == "Bob"; });
    ASSERT_NE(bobRow, after.end());
    EXPECT_TRUE(ui->isSelectedItem(*bobRow));
}

TEST_F(UIKeys, TheSidebarCursorSkipsHeadersAndHoldsAtTheEnds) {
    addAccount(alice);
    ui = TerminalUI::make(model);
    ui->focus = Focus::sidebar;
    // The rows here are 0 "MAILBOXES", 1 to 3 the mailboxes, 4 a spacer, 5 "ACCOUNTS", 6 the
    // account and 7 to 9 its folders. Row 1 is the first that can be chosen, so "k" stays there.
    ui->sidebarIndex = 1;
    press({ch("k")});
    EXPECT_EQ(ui->sidebarIndex, 1);
    press({ch("j"), ch("j")});
    EXPECT_EQ(ui->sidebarIndex, 3);
    // Past the spacer and "ACCOUNTS" to the account row.
    press({special(Key::Kind::down)});
    EXPECT_EQ(ui->sidebarIndex, 6);
    // Three of the five presses reach the last row, 9, and the other two change nothing.
    press({ch("j"), ch("j"), ch("j"), ch("j"), ch("j")});
    EXPECT_EQ(ui->sidebarIndex, 9);
    // Three steps up from 9 give 6, and the fourth jumps over the header and the spacer to 3.
    press({ch("k"), ch("k"), ch("k"), special(Key::Kind::up)});
    EXPECT_EQ(ui->sidebarIndex, 3);

    // Enter on the Trash row shows that folder and moves to the list.
    ui->sidebarIndex = 9;
    press({special(Key::Kind::enter)});
    EXPECT_EQ(model->selectedFolder.get(), FolderRef::folder(alice, "Trash"));
    EXPECT_EQ(ui->focus, Focus::list);
}

TEST_F(UIKeys, MovementKeysActOnTheFocusedPane) {
    openInbox();
    // `selected` and `readerScroll` are what is expected after the keys; `focus` is set before
    // them.
    struct Step {
        Focus focus;
        std::vector<Key> keys;
        std::optional<std::string> selected;
        int readerScroll;
    };
    // The steps share one model and ui, so each starts from the selection and scroll the one
    // before left. Reordering or inserting a step changes what the later ones must expect. For
    // example, the step after the two page keys starts at scroll 30 and ends at 0 because it
    // selects another message.
    const std::vector<Step> steps = {
        // From no selection, both directions select the first message; the ends hold.
        {Focus::list, {ch("k")}, "Message 1", 0},
        {Focus::list, {ch("j"), ch("j"), ch("j")}, "Message 3", 0},
        {Focus::list, {ch("g")}, "Message 1", 0},
        {Focus::list, {ch("G")}, "Message 3", 0},
        {Focus::reader, {ch("j"), ch("j"), ch("J"), ch("K")}, "Message 3", 2},
        {Focus::reader, {ch("g")}, "Message 3", 0},
        {Focus::reader, {ch("k"), ch("b")}, "Message 3", 0},
        {Focus::reader, {ch(" "), special(Key::Kind::pageDown)}, "Message 3", 30},
        // "G" from the reader selects the last message; "g" there only scrolls.
        {Focus::list, {ch("g")}, "Message 1", 0},
        {Focus::reader, {ch("G")}, "Message 3", 0},
        {Focus::sidebar, {ch("G")}, "Message 3", 0},
        {Focus::sidebar, {ch("g")}, "Message 1", 0},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        ui->focus = step.focus;
        press(step.keys);
        EXPECT_EQ(selectedSubject(), step.selected) << "step " << i;
        EXPECT_EQ(ui->readerScroll, step.readerScroll) << "step " << i;
    }

    // Here the focus is set before each key, so the rows do not depend on each other. "h" and "l"
    // move to the neighbouring pane, while Tab goes round from the reader to the sidebar and
    // back-tab the other way. Enter and Escape step between list and reader.
    const std::vector<std::tuple<Focus, Key, Focus>> moves = {
        {Focus::sidebar, ch("l"), Focus::list},
        {Focus::list, ch("l"), Focus::reader},
        {Focus::reader, ch("h"), Focus::list},
        {Focus::list, ch("h"), Focus::sidebar},
        {Focus::reader, special(Key::Kind::tab), Focus::sidebar},
        {Focus::sidebar, special(Key::Kind::backTab), Focus::reader},
        {Focus::list, special(Key::Kind::enter), Focus::reader},
        {Focus::reader, special(Key::Kind::escape), Focus::list},
    };
    for (const auto& [from, key, to] : moves) {
        ui->focus = from;
        press({key});
        EXPECT_EQ(ui->focus, to);
    }
}

TEST_F(UIKeys, SearchModeTypesIntoTheModelsSearch) {
    openInbox();
    ui->focus = Focus::reader;
    press({ch("/")});
    EXPECT_EQ(ui->mode, Mode::search(""));
    // Starting a search from the reader also moves the focus to the list, where the results show.
    EXPECT_EQ(ui->focus, Focus::list);
    model->lastError = std::string("Could not connect");
    // The error stays while searching; "q" is typed, not a quit.
    // A flag typed as its two letters and an accent as its mark go with one Backspace each.
    press({ch("M"), ch("q"), special(Key::Kind::backspace), ch("é"), special(Key::Kind::backspace),
           ch("\U0001F1EB"), ch("\U0001F1F7"), special(Key::Kind::backspace), ch("e"), ch("\u0301"),
           special(Key::Kind::backspace), ch("e")});
    // The "M" stays throughout. "q", the accented letter, the flag made of two code points, and
    // the "e" with its separate mark are each typed and removed whole by one Backspace, and the
    // last "e" gives "Me". If Backspace removed single code points, half a flag would be left
    // here.
    EXPECT_EQ(ui->mode, Mode::search("Me"));
    EXPECT_EQ(model->searchText.get(), "Me");
    EXPECT_TRUE(model->lastError->has_value());

    // Enter ends the typing but leaves the search applied, and a message is selected afterwards.
    press({special(Key::Kind::enter)});
    EXPECT_EQ(ui->mode, Mode::normal());
    EXPECT_EQ(model->searchText.get(), "Me");
    EXPECT_TRUE(model->lastError->has_value());
    EXPECT_TRUE(selectedSubject().has_value());

    // "/" continues the search; Escape in search mode clears it.
    press({ch("/"), ch("s")});
    // The text kept from before is extended, not replaced: "Me" and "s" give "Mes".
    EXPECT_EQ(model->searchText.get(), "Mes");
    press({special(Key::Kind::escape)});
    EXPECT_EQ(ui->mode, Mode::normal());
    EXPECT_EQ(model->searchText.get(), "");

    // The first key in normal mode clears the error; Escape there clears a search left applied.
    press({ch("x")});
    EXPECT_FALSE(model->lastError->has_value());
    // Set on the model directly, to have a search applied while the ui is in normal mode.
    model->searchText = std::string("Message");
    press({special(Key::Kind::escape)});
    EXPECT_EQ(model->searchText.get(), "");
}

TEST_F(UIKeys, AnyKeyButYesCancelsThePermanentDeleteQuestion) {
    openInbox();
    // A capital "Y" is among the refusals: it does not count as yes. The question lives in two
    // places, the ui's mode and the model's flag, and both are set by hand in each round because
    // the previous key has cleared them. Both must be cleared, or the model would go on waiting
    // for an answer that the ui no longer asks for.
    for (const Key& key : {ch("n"), special(Key::Kind::escape), ch("Y")}) {
        model->confirmPermanentDelete = true;
        ui->mode = Mode::confirm("Delete this message permanently? It cannot be recovered. (y/n)");
        press({key});
        EXPECT_EQ(ui->mode, Mode::normal());
        EXPECT_FALSE(model->confirmPermanentDelete.get());
        EXPECT_EQ(model->messages->size(), 3u);
    }
    // Help closes on any key and does nothing else.
    press({ch("?")});
    EXPECT_EQ(ui->mode, Mode::help());
    press({ch("j")});
    EXPECT_EQ(ui->mode, Mode::normal());
    // The "j" was used up by closing the help; had it also moved, a message would be selected now.
    EXPECT_FALSE(selectedSubject().has_value());
}

TEST_F(UIKeys, APasteIsTextOnlyWhereTextIsTyped) {
    openInbox();
    // Among commands it is nothing: its letters neither archive, delete nor quit.
    press({ch("j"), Key::paste("e#dq\n")});
    // Taken as keys, the pasted "e" would have archived the selected message, leaving two messages
    // and an undo offer. `press` has already checked that the "q" did not quit.
    EXPECT_EQ(model->messages->size(), 3u);
    EXPECT_FALSE(model->undoOffer->has_value());
    // It answers no question.
    model->confirmPermanentDelete = true;
    ui->mode = Mode::confirm("Delete this message permanently? It cannot be recovered. (y/n)");
    press({Key::paste("y")});
    // Unlike a typed key, the paste does not cancel the question either, so "n" is still needed to
    // close it.
    EXPECT_EQ(ui->mode.kind, Mode::Kind::confirm);
    EXPECT_EQ(model->messages->size(), 3u);
    press({ch("n")});
    // In the search it is typed, on one line.
    press({ch("/"), ch("M"), Key::paste("essage\n\t2")});
    // The line feed and the tab each turn into a space, which is why two spaces stand before the
    // "2".
    EXPECT_EQ(ui->mode, Mode::search("Message  2"));
    EXPECT_EQ(model->searchText.get(), "Message  2");
}

TEST_F(UIKeys, TheLastListedMessagePagesBackToOlderMail) {
    FakeIMAPSession& server = addAccount(alice);
    // The order is the reverse of openInbox: 300 - n is 40 for Message 260, the newest, and 299
    // for Message 1, the oldest.
    for (int n = 1; n <= 260; ++n) {
        deliver(server, "INBOX",
                mailHeader("m" + std::to_string(n), "Message " + std::to_string(n), 300 - n));
    }
    // The first sync stores the newest 200, Message 260 down to Message 61.
    sync(alice, "INBOX");
    model->selectedFolder = FolderRef::folder(alice, "INBOX");
    model->inboxTab = std::nullopt;
    ui = TerminalUI::make(model);
    ASSERT_EQ(model->messages->size(), 200u);
    ASSERT_TRUE(model->hasOlderMail.get());

    // Moving within the list asks for nothing; the request starts when the selection reaches the
    // last listed message.
    press({ch("j"), ch("j")});
    EXPECT_FALSE(model->loadingOlder.get());
    press({ch("G")});
    // Checked before the loop runs, since the loading finishes during runUntilIdle. The rendered
    // frame must show the progress line in the same interval.
    EXPECT_TRUE(model->loadingOlder.get());
    EXPECT_NE(ui->render(120, 40).plainText().find("Loading older mail\u2026"), std::string::npos);
    loop.runUntilIdle();
    EXPECT_FALSE(model->loadingOlder.get());
    // The remaining 60 messages go below the old end. The selection stays on Message 61, which was
    // the last row and now has older mail beneath it.
    EXPECT_EQ(model->messages->size(), 260u);
    EXPECT_EQ(selectedSubject(), "Message 61");
    // "j" to the new end reaches the oldest; there is nothing older to ask for.
    for (int n = 0; n < 60; ++n) {
        press({ch("j")});
    }
    // Sixty steps down from Message 61. Reaching the end again must not start another load,
    // because `hasOlderMail` is now false.
    EXPECT_EQ(selectedSubject(), "Message 1");
    EXPECT_FALSE(model->hasOlderMail.get());
    EXPECT_FALSE(model->loadingOlder.get());
}

TEST_F(UIKeys, DeletingInTrashAsksFirstAndAnythingButYesKeepsTheMessage) {
    addAccount(alice);
    // Stored in Trash directly, so the test needs neither a delivery nor a delete beforehand.
    file(alice, "Trash", 1, "Old news");
    model->selectedFolder = FolderRef::folder(alice, "Trash");
    ui = TerminalUI::make(model);
    press({ch("j"), ch("#")});
    // In Trash "#" opens a question first. The ui's mode shows it and the model's flag records it,
    // and the refusal below has to reset both while the message stays selected.
    EXPECT_EQ(ui->mode, Mode::confirm("Delete this message permanently? It cannot be recovered. (y/n)"));
    EXPECT_TRUE(model->confirmPermanentDelete.get());
    press({ch("n")});
    EXPECT_EQ(ui->mode, Mode::normal());
    EXPECT_FALSE(model->confirmPermanentDelete.get());
    EXPECT_EQ(selectedSubject(), "Old news");
}

TEST_F(UIKeys, ArchivingSelectsTheNextMessageAndUndoBringsItBack) {
    openInbox();
    // The two steps down select Message 2, so the archived message has a neighbour on either side.
    press({ch("j"), ch("j"), ch("e")});
    loop.runUntilIdle();
    EXPECT_EQ(model->messages->size(), 2u);
    EXPECT_TRUE(selectedSubject().has_value());
    // An ASSERT, because the next lines read the label out of the optional.
    ASSERT_TRUE(model->undoOffer.get());
    const std::string frame = ui->render(100, 30).plainText();
    EXPECT_NE(frame.find(model->undoOffer.get()->label + " · z to undo"), std::string::npos) << frame;
    press({ch("z")});
    loop.runUntilIdle();
    // The undo needs the loop as well: the message is back in the list once the pending work has
    // run.
    EXPECT_EQ(model->messages->size(), 3u);
}

TEST_F(UIKeys, DigitsChooseTheShownInboxTabs) {
    addAccount(alice);
    // The two categories make the inbox show tabs. "Hello" is a minute newer than "Sale", so it
    // comes first when both are listed.
    file(alice, "INBOX", 1, "Hello");
    file(alice, "INBOX", 2, "Sale", MailCategory::promos);
    model->selectedFolder = FolderRef::folder(alice, "INBOX");
    ui = TerminalUI::make(model);
    ASSERT_TRUE(model->showsInboxTabs());
    ASSERT_EQ(model->shownTabs->size(), 3u);

    // A digit is a position among the shown tabs, counted from 1, so "3" is the last of the three
    // and happens to be the promotions. Choosing a tab also selects a message in it.
    press({ch("3")});
    EXPECT_EQ(model->inboxTab.get(), MailCategory::promos);
    EXPECT_EQ(selectedSubject(), "Sale");
    // There is no fifth tab, so the key is ignored and the choice stays.
    press({ch("5")});
    EXPECT_EQ(model->inboxTab.get(), MailCategory::promos);
    // "0" removes the tab filter, and the selection goes to the top of the whole inbox.
    press({ch("0")});
    EXPECT_EQ(model->inboxTab.get(), std::nullopt);
    EXPECT_EQ(selectedSubject(), "Hello");

    // Without tabs (a search), digits do nothing.
    model->searchText = std::string("Hello");
    ASSERT_FALSE(model->showsInboxTabs());
    press({ch("1")});
    EXPECT_EQ(model->inboxTab.get(), std::nullopt);
}

TEST_F(UIKeys, QuitWarnsOnceWhileASentMessageCanBeTakenBack) {
    openInbox();
    // The offer is put into the model by hand, so no message has to be sent. Its target kind
    // decides whether quitting is held back: the default kind lets "q" through, while the `send`
    // kind set further down makes it warn first.
    AppModel::UndoOffer offer;
    offer.id = "1";
    offer.label = "Archived";
    model->undoOffer = offer;
    // An undo of another kind does not hold the quit back.
    EXPECT_FALSE(ui->handleKey(ch("q")));

    offer.label = "Sending \"Hello\"";
    offer.target.kind = AppModel::UndoOffer::Target::Kind::send;
    model->undoOffer = offer;
    // `press` asserts that this first "q" does not quit, and the notice gives the reason.
    press({ch("q")});
    EXPECT_EQ(ui->notice,
              "A message is waiting out its Undo Send window. Quit anyway? It is sent the next time "
              "Tolvex Mail runs. (q again to quit)");
    // Another key in between: the next quit warns again.
    press({ch("j")});
    EXPECT_EQ(ui->notice, std::nullopt);
    // Control-C asks to quit in the same way as "q": it raises the warning, and a "q" right after
    // it counts as the confirmation.
    press({Key::ctrl('c')});
    EXPECT_TRUE(ui->notice.has_value());
    EXPECT_FALSE(ui->handleKey(ch("q")));
}

TEST_F(UIKeys, AnUndoOfferIsWithdrawnOnceItsWindowHasPassed) {
    openInbox();
    Timestamp now = currentTimestamp();
    // The ui reads the time from this function, and `now` is captured by reference, so adding to
    // it moves the ui's clock without any waiting.
    ui->clock = [&now] { return now; };
    press({ch("j"), ch("e")});
    loop.runUntilIdle();
    ASSERT_TRUE(model->undoOffer.get());
    ui->withdrawExpiredUndoOffer();
    // On this clock the offer is still there after 9.9 seconds and gone at 10.0, the next 100 ms
    // step. The ui does not drop it by itself when the time moves: withdrawExpiredUndoOffer has to
    // be called again.
    now += std::chrono::milliseconds(9900);
    ui->withdrawExpiredUndoOffer();
    EXPECT_TRUE(model->undoOffer.get());
    now += std::chrono::milliseconds(100);
    ui->withdrawExpiredUndoOffer();
    EXPECT_FALSE(model->undoOffer.get());
    EXPECT_EQ(ui->render(100, 30).plainText().find("z to undo"), std::string::npos);

    // A sent message: once the outbox takes it, quitting no longer warns.
    AppModel::UndoOffer offer;
    // A new offer with its own id gets a window of its own, not what is left of the previous one.
    // The first call after setting it fixes the starting time.
    offer.id = "send";
    offer.label = "Sending \"Hello\"";
    offer.target.kind = AppModel::UndoOffer::Target::Kind::send;
    model->undoOffer = offer;
    ui->notice = TerminalUI::sendingNotice;
    ui->withdrawExpiredUndoOffer();
    // Sending has a slightly longer window than archiving: at 10.4 seconds the offer still stands,
    // and at 10.5 it is withdrawn.
    now += std::chrono::milliseconds(10400);
    ui->withdrawExpiredUndoOffer();
    EXPECT_TRUE(model->undoOffer.get());
    now += std::chrono::milliseconds(100);
    ui->withdrawExpiredUndoOffer();
    EXPECT_FALSE(model->undoOffer.get());
    // The quit warning goes together with the offer it was about, so the "q" below quits at once.
    EXPECT_EQ(ui->notice, std::nullopt);
    EXPECT_FALSE(ui->handleKey(ch("q")));
}

TEST_F(UIKeys, NewMessageOpensTheComposeScreenInTo) {
    openInbox();
    press({ch("c")});
    // The key only starts the work; the compose screen appears after the loop has run.
    waitForCompose();
    ASSERT_TRUE(ui->composing);
    EXPECT_EQ(ui->composing->title, "New message");
    EXPECT_EQ(ui->composing->field, ComposeState::Field::to);
    EXPECT_EQ(ui->focus, Focus::reader);
}

TEST_F(UIKeys, WritingWithoutAConnectedAccountSaysSo) {
    ui = TerminalUI::make(model);
    press({ch("c")});
    // This has its own waiting loop because the refusal comes as a notice. waitForCompose watches
    // for a compose screen or a model error and would use up its whole time here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ui->notice && std::chrono::steady_clock::now() < deadline) {
        loop.runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(ui->notice, "No connected account to send from");
    EXPECT_FALSE(ui->composing);
}

TEST_F(UIKeys, ReplyReplyAllAndForwardKeysOpenTheirComposeScreenOnTheSelectedMessage) {
    openInbox();
    press({ch("j")});
    ASSERT_EQ(selectedSubject(), "Message 1");
    struct Case {
        const char* key;
        const char* title;
        const char* subject;
    };
    // The three keys run on the same selected message. Both kinds of reply share the subject
    // prefix, so the title is what tells them apart.
    for (const Case& test : {Case{"r", "Reply", "Re: Message 1"}, Case{"a", "Reply all", "Re: Message 1"},
                             Case{"f", "Forward", "Fwd: Message 1"}}) {
        press({ch(test.key)});
        waitForCompose();
        // On failure the message shows the model's error if there is one, which tells a reported
        // failure from a timeout.
        ASSERT_TRUE(ui->composing) << test.key << ": " << model->lastError->value_or("no compose screen");
        EXPECT_EQ(ui->composing->title, test.title) << test.key;
        EXPECT_EQ(ui->composing->headerText(ComposeState::Field::subject), test.subject) << test.key;
        // Closes the screen by hand and gives the focus back to the list, because opening it moved
        // the focus to the reader. Otherwise the next letter would go to the open compose screen
        // instead of acting as a command.
        ui->composing.reset();
        ui->focus = Focus::list;
    }
}

TEST_F(UIKeys, ReplyingNeedsASelectedMessage) {
    openInbox();
    // openInbox leaves no message selected, so there is nothing to reply to or forward, and the
    // key leads to a notice at once, without running the loop.
    press({ch("r")});
    EXPECT_EQ(ui->notice, "Select a message first");
    press({ch("f")});
    EXPECT_EQ(ui->notice, "Select a message first");
    press({ch("a")});
    EXPECT_EQ(ui->notice, "Select a message first");
    press({ch("j")});
    // The next key takes the notice away again; here it also selects a message.
    EXPECT_EQ(ui->notice, std::nullopt);
}

} // namespace
} // namespace tolvex::test
