// The reader pane: its states, the header, the action bar and More menu, the unsubscribe confirmation,
// the body forms, and which operation every control calls with which argument.
#include "gui/ai/spinner.h"
#include "gui/menu_entries.h"
#include "gui/reader/chip_button.h"
#include "gui/reader/invite_card.h"
#include "gui/reader/message_chips_row.h"
#include "gui/reader/message_details_view.h"
#include "gui/reader/reader_action_bar.h"
#include "gui/reader/reader_header.h"
#include "gui/reader/reader_view.h"
#include "gui/reader/selectable_text.h"
#include "gui/reader/sender_button.h"
#include "gui/reader_fixture.h"
#include "gui/theme/appearance.h"
#include "gui/theme/tool_button.h"

#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tolvex {
namespace {

using Content = ReaderView::Content;

using test::entry;
using test::entryTitles;

// A view on a ReaderModel, with recorded operations in place of real ones. Tests change the model,
// call settle() and then look at the view, or use a control and read actions->calls. As the
// recorder leaves the model alone, a click does not archive the open message or change its flag.
class ReaderViewTest : public ::testing::Test {
protected:
    // The accounts are set after the view was built, so the view has to pick them up by following
    // the model. Each test then starts with nothing selected.
    ReaderViewTest() {
        reader.setAccounts(1);
        view.resize(900, 700);
        view.show();
        test::settle();
    }

    // Lists and opens the message with the body, as the model does once it is loaded.
    void open(const StoredMessage& message, std::optional<StoredBody> body = std::nullopt,
              AppModel::ImageState images = AppModel::ImageState::blocked) {
        // The id must be set, since it is dereferenced. The message becomes the whole list and the
        // whole selection, and whatever an earlier call opened is gone. Without a body the view
        // stays in its loading state, because the empty value also clears the body from before.
        reader.show({message}, {*message.id});
        reader.model->body = body;
        reader.model->imageState = images;
        test::settle();
    }

    // Fetched through the header on each call, because the header can be replaced when the message
    // or the look changes. Do not keep the reference across settle().
    ReaderActionBar& bar() { return *view.header()->actionBar(); }
    // The texts come in the order of the buttons: archive, delete, flag, read. Tests rely on these
    // positions when they check a single one, such as helps()[2] for the flag.
    std::vector<std::string> helps() {
        std::vector<std::string> shown;
        for (const ToolButton* const button : bar().toolButtons()) {
            shown.push_back(button->accessibleName().toStdString());
        }
        return shown;
    }
    // Finds a chip by its full text; nullptr means that no chip shows it. The search is by text
    // because chips come and go with the message.
    ChipButton* chip(const QString& text) {
        for (ChipButton* const button : view.findChildren<ChipButton*>()) {
            if (button->chipText() == text) {
                return button;
            }
        }
        return nullptr;
    }

    test::ReaderModel reader;
    std::shared_ptr<test::RecordingActions> actions = std::make_shared<test::RecordingActions>();
    // What the view passed to its callback, in order, as identifier and value.
    std::vector<std::pair<QString, std::optional<std::int64_t>>> opened;
    // Declared last because it is built from the model and the recorder and its callback writes to
    // `opened`. Members are destroyed in reverse order, so the view goes first, while all of these
    // still exist.
    ReaderView view{reader.model,
                    [this](const QString& identifier, std::optional<std::int64_t> value) {
                        opened.emplace_back(identifier, value);
                    },
                    actions};
};

// Walks one view through its states without rebuilding it: the chat, several messages, one message
// that is loading or has failed, another message, and the chat again. Each step starts from what
// the step before left, so the order of the blocks matters.
TEST_F(ReaderViewTest, StatesFollowTheSelection) {
    EXPECT_EQ(view.content(), Content::chat);
    EXPECT_EQ(view.contentWidget()->objectName(), QStringLiteral("chatPane"));
    EXPECT_EQ(view.replyBar(), nullptr);

    const StoredMessage first = test::ReaderModel::message(1, "Dinner on Friday?");
    const StoredMessage second = test::ReaderModel::message(2, "Your receipt");
    // Id 7 is in the selection but not in the list, so there is no message to open and the chat
    // stays.
    reader.show({first, second}, {7});
    test::settle();
    EXPECT_EQ(view.content(), Content::chat) << "one id that is not listed";

    reader.show({first, second}, {1, 2});
    test::settle();
    ASSERT_EQ(view.content(), Content::several);
    EXPECT_EQ(view.contentWidget()->findChild<QLabel*>(QStringLiteral("title"))->text(),
              QStringLiteral("2 messages selected"));
    EXPECT_EQ(view.replyBar(), nullptr);

    // No body has been set yet, so the message opens in its loading state.
    reader.show({first, second}, {1});
    test::settle();
    ASSERT_EQ(view.content(), Content::message);
    ASSERT_NE(view.replyBar(), nullptr);
    EXPECT_TRUE(view.replyBar()->isVisibleTo(&view));
    // The app's spinner while the body loads, not a striped progress bar.
    EXPECT_NE(
        dynamic_cast<Spinner*>(view.contentWidget()->findChild<QWidget*>(QStringLiteral("bodyLoading"))),
        nullptr);
    // A load that failed shows so in place of the progress.
    reader.model->bodyFailed = true;
    test::settle();
    // The spinner has to be gone, not just covered: with both widgets present the pane would
    // report progress and failure at once.
    EXPECT_EQ(view.contentWidget()->findChild<QWidget*>(QStringLiteral("bodyLoading")), nullptr);
    const auto* const failed = view.contentWidget()->findChild<QLabel*>(QStringLiteral("bodyFailed"));
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->text(), QStringLiteral("The message could not be loaded."));
    reader.model->bodyFailed = false;
    test::settle();
    // A QPointer becomes null when its widget is deleted. The check after the next selection
    // therefore shows that the old bar was really destroyed, not merely hidden or taken out of the
    // layout.
    const QPointer<QWidget> firstBar = view.replyBar();

    reader.show({first, second}, {2});
    test::settle();
    EXPECT_TRUE(firstBar.isNull()) << "another message gets a new reply bar";
    ASSERT_NE(view.replyBar(), nullptr);

    reader.model->selection = std::set<std::int64_t>{};
    test::settle();
    EXPECT_EQ(view.content(), Content::chat);

    // Quick changes while replaced parts still wait for deletion.
    for (const std::int64_t id : {1, 2, 1}) {
        reader.model->selection = std::set<std::int64_t>{id};
        reader.model->body = test::ReaderModel::body("text " + std::to_string(id));
        // Only processEvents() here, not settle(): the deferred deletions are left waiting, so the
        // old parts still exist while the next ones are being built.
        QCoreApplication::processEvents();
        reader.model->selection = std::set<std::int64_t>{};
        QCoreApplication::processEvents();
    }
    // After the quick changes the view must show the last choice alone: the subject of message 2
    // and the body "second", not one of the "text 1" or "text 2" bodies from the loop.
    reader.model->selection = std::set<std::int64_t>{2};
    reader.model->body = test::ReaderModel::body("second");
    test::settle();
    ASSERT_EQ(view.content(), Content::message);
    EXPECT_EQ(view.header()->subject()->text(), QStringLiteral("Your receipt"));
    const auto* const body = view.findChild<QTextEdit*>(QStringLiteral("plainBody"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->toPlainText(), QStringLiteral("second"));
}

TEST_F(ReaderViewTest, HeaderNamesSenderDateAndAccount) {
    // Subject, name and date are all empty, so each header text has to use its fallback: the
    // address, "to me" without a time, and "(no subject)".
    StoredMessage message = test::ReaderModel::message(1, "");
    message.fromName.clear();
    message.date.reset();
    open(message);
    EXPECT_EQ(view.header()->senderButton()->sender(), QStringLiteral("chloe@example.com"));
    EXPECT_EQ(view.header()->senderButton()->recipientLine(), QStringLiteral("to me"));
    EXPECT_EQ(view.header()->subject()->text(), QStringLiteral("(no subject)"));
    EXPECT_FALSE(view.header()->avatarRing());
    EXPECT_EQ(view.header()->flagMark(), nullptr);

    // A second account changes the header in two ways: the avatar gets its ring, and the recipient
    // line names the account instead of "me".
    reader.setAccounts(2);
    // The label comes from the message's own account, so a message of ben's gives "to Work".
    message.accountID = test::ReaderModel::ben;
    message.date = currentTimestamp();
    message.flagged = true;
    open(message);
    EXPECT_TRUE(view.header()->avatarRing());
    // The time in the middle depends on when the test runs, so only the start and the end of the
    // line are compared.
    EXPECT_TRUE(view.header()->senderButton()->recipientLine().startsWith(QStringLiteral("Today ")));
    EXPECT_TRUE(view.header()->senderButton()->recipientLine().endsWith(QStringLiteral(" · to Work")));
    EXPECT_NE(view.header()->flagMark(), nullptr);
}

TEST_F(ReaderViewTest, MarkupShowsAsTextAndALongSubjectWraps) {
    // Holds tags, a remote image and an entity. If a widget read it as rich text, the tags would
    // disappear and "&amp;" would turn into "&", so the exact comparisons below would fail. This
    // matters for the image too: text shown as it is loads nothing.
    const std::string markup = "<b>Sale</b> <img src=\"http://tracker.example/x.png\"> &amp; more";
    open(test::ReaderModel::message(1, markup, "<i>Shop</i>", "shop@example.com"),
         test::ReaderModel::body(markup));
    EXPECT_EQ(view.header()->senderButton()->sender(), QStringLiteral("<i>Shop</i>"));
    EXPECT_EQ(view.header()->subject()->text(), QString::fromStdString(markup));
    const auto* const body = view.findChild<QTextEdit*>(QStringLiteral("plainBody"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->toPlainText(), QString::fromStdString(markup));

    // A single word of 10,000 letters has no space to break at, so the subject must wrap inside
    // the word. Otherwise it would be one very long line.
    open(test::ReaderModel::message(2, std::string(10'000, 'W')));
    SelectableText* const subject = view.header()->subject();
    EXPECT_LE(subject->width(), view.width());
    EXPECT_GT(subject->height(), 5 * subject->fontMetrics().height()) << "wrapped onto many lines";
    EXPECT_EQ(subject->text().size(), 10'000);
    // The minimum width must not grow with the subject, or a long one would force the whole window
    // wider.
    EXPECT_LT(view.minimumSizeHint().width(), view.width());
}

TEST_F(ReaderViewTest, PlainBodyStaysWithin720Points) {
    // The view is made much wider than the limit, so that it is the limit and not the window that
    // holds the body back.
    view.resize(1400, 700);
    // The 4,000 letters in a row would fill any line they are given, so a body without a limit
    // would use the full width.
    open(test::ReaderModel::message(1, "Notes"), test::ReaderModel::body(std::string(4000, 'a') + " end"));
    const auto* const body = view.findChild<QTextEdit*>(QStringLiteral("plainBody"));
    ASSERT_NE(body, nullptr);
    // The check allows 12 pixels more than the limit for the widget as a whole.
    EXPECT_LE(body->width(), 720 + 12);
}

TEST_F(ReaderViewTest, ActionBarAndMoreMenuFollowTheMessage) {
    StoredMessage message = test::ReaderModel::message(1, "Weekly deals");
    // message() makes read messages, so this is needed to get the "Mark as read" button.
    message.seen = false;
    // The message's present tab decides which entry of the submenu is disabled further down.
    message.category = MailCategory::promos;
    open(message);
    EXPECT_EQ(helps(), (std::vector<std::string>{"Archive (Meta+Ctrl+A)", "Move to Trash (Ctrl+Backspace)",
                                                 "Flag (Ctrl+Shift+L)", "Mark as read (Ctrl+Shift+U)"}));
    EXPECT_EQ(bar().toolButtons()[2]->property("systemImage").toString(), QStringLiteral("flag"));
    // A "-" in the titles is a separator. No body is loaded and the message has no unsubscribe
    // header, so "Load Images" and "Unsubscribe…" are not in the menu yet.
    EXPECT_EQ(entryTitles(*bar().moreMenu()),
              (std::vector<std::string>{"Reply", "Reply All", "Forward", "-", "No Reply Needed",
                                        "Move Sender to"}));
    QMenu* const senders = entry(*bar().moreMenu(), QStringLiteral("Move Sender to"))->menu();
    ASSERT_NE(senders, nullptr);
    EXPECT_EQ(entryTitles(*senders),
              (std::vector<std::string>{"Primary", "Updates", "Promos", "Social", "Forums"}));
    // Moving a sender to the tab the message is already in would do nothing, so "Promos" alone is
    // disabled, and the other four stay enabled.
    for (const QAction* const category : senders->actions()) {
        EXPECT_EQ(category->isEnabled(), category->text() != QStringLiteral("Promos"))
            << category->text().toStdString();
    }

    message.flagged = true;
    message.seen = true;
    // The same id is shown again with other values. The bar has to follow a change of the open
    // message, not just a change of the selection.
    reader.show({message}, {1});
    // Two blocked images are what brings "Load Images" into the menu.
    reader.model->body = test::ReaderModel::body("Deals", std::nullopt, 0, 2);
    test::settle();
    EXPECT_EQ(helps()[2], "Unflag (Ctrl+Shift+L)");
    EXPECT_EQ(helps()[3], "Mark as unread (Ctrl+Shift+U)");
    EXPECT_EQ(bar().toolButtons()[2]->property("systemImage").toString(), QStringLiteral("flag.fill"));
    EXPECT_EQ(bar().toolButtons()[3]->property("systemImage").toString(), QStringLiteral("envelope.badge"));
    EXPECT_NE(entry(*bar().moreMenu(), QStringLiteral("Load Images")), nullptr);

    // Own mail in the Trash: deleting is permanent, and there is no sender to move or answer.
    reader.setFolders(test::ReaderModel::ann, {{"INBOX", "inbox"}, {"Trash", "trash"}});
    // The view learns that this is the Trash from the folder's role, found by the account and the
    // folder name, so the mailbox must be spelled as in setFolders().
    message.mailbox = "Trash";
    // The sender is now the account's own address, which removes "No Reply Needed" and "Move
    // Sender to" along with their separator.
    message.fromAddress = test::ReaderModel::ann;
    // The blocked count is back to 0, so "Load Images" disappears as well and three entries are
    // left.
    open(message, test::ReaderModel::body("Deals", std::nullopt, 0, 0));
    EXPECT_EQ(helps()[1], "Delete permanently");
    EXPECT_EQ(entryTitles(*bar().moreMenu()), (std::vector<std::string>{"Reply", "Reply All", "Forward"}));
}

// Opens the dialog from the chip for each kind of method, confirms it, and checks the label of the
// button and the recorded call. The last part opens the dialog for a message that has no method at
// all.
TEST_F(ReaderViewTest, UnsubscribeConfirmationNamesTheMethod) {
    struct Case {
        const char* header;
        bool post;
        std::optional<QString> button;
    };
    // The button says what will happen. A web address with the post flag and a mail address can
    // both be handled from here and read "Unsubscribe". A web address without the flag is merely a
    // page to visit, so the button says that it opens one.
    const Case cases[] = {
        {"<https://list.example/u/1>", true, QStringLiteral("Unsubscribe")},
        {"<mailto:leave@list.example?subject=unsubscribe>", false, QStringLiteral("Unsubscribe")},
        {"<https://list.example/page>", false, QStringLiteral("Open Unsubscribe Page")},
    };
    std::int64_t id = 1;
    for (const Case& item : cases) {
        SCOPED_TRACE(item.header);
        // A new id in each round makes the view open another message, so no dialog or chip is
        // carried over from the round before.
        StoredMessage message = test::ReaderModel::message(id++, "News");
        message.listUnsubscribe = item.header;
        message.listUnsubscribePost = item.post;
        open(message, test::ReaderModel::body("News"));
        ChipButton* const unsubscribe = chip(QStringLiteral("Unsubscribe"));
        ASSERT_NE(unsubscribe, nullptr) << "the chip of a list message";
        QTest::mouseClick(unsubscribe, Qt::LeftButton);
        // The click on the chip has just raised this flag; "unsubscribe" is not recorded until the
        // confirm button is clicked.
        ASSERT_TRUE(view.confirmUnsubscribe());
        QMessageBox* const dialog = view.unsubscribeDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->text(), QStringLiteral("Unsubscribe from this list?"));
        EXPECT_FALSE(dialog->informativeText().isEmpty());
        auto* const confirm = dialog->findChild<QPushButton*>(QStringLiteral("confirmUnsubscribe"));
        ASSERT_NE(confirm, nullptr);
        EXPECT_EQ(confirm->text(), *item.button);
        confirm->click();
        // Confirming must also close the question, so the flag is read again after the queued work
        // has run.
        test::settle();
        EXPECT_FALSE(view.confirmUnsubscribe());
    }
    // All three methods end in the same operation; choosing between them is not the view's task.
    // Three entries for three rounds also show that the chip itself did not call it and that no
    // confirmation counted twice.
    EXPECT_EQ(actions->calls, (std::vector<std::string>{"unsubscribe", "unsubscribe", "unsubscribe"}));

    // Without a method only the title and the cancel button.
    open(test::ReaderModel::message(9, "Plain"), test::ReaderModel::body("Plain"));
    // A message without a method gives no reason to show the chip, so the test raises the flag
    // itself.
    view.setConfirmUnsubscribe(true);
    ASSERT_NE(view.unsubscribeDialog(), nullptr);
    EXPECT_EQ(view.unsubscribeDialog()->findChild<QPushButton*>(QStringLiteral("confirmUnsubscribe")),
              nullptr);
    EXPECT_TRUE(view.unsubscribeDialog()->informativeText().isEmpty());
    // Cancelling goes through the dialog, and the view's flag has to follow it; otherwise the view
    // would still count the question as open.
    view.unsubscribeDialog()->reject();
    test::settle();
    EXPECT_FALSE(view.confirmUnsubscribe());
}

// Builds one message that brings up all the controls used here, works through them in a fixed
// order, and compares the complete record at the end. As the recorder changes nothing in the
// model, the message stays open throughout. A new control needs its step and its entry at the same
// position in both places.
TEST_F(ReaderViewTest, EveryControlCallsItsOperationOnceWithItsArgument) {
    StoredMessage message =
        test::ReaderModel::message(1, "Your code", "Sign-in", "no-reply@accounts.example");
    // The header and the post flag bring up the unsubscribe chip and the entry in the More menu.
    message.listUnsubscribe = "<https://list.example/u/1>";
    message.listUnsubscribePost = true;
    // Any tab other than Social will do, because the entry for the present tab is disabled and
    // could not be triggered.
    message.category = MailCategory::updates;
    // The code in the text gives the copy chip, and the two blocked images together with
    // senderNotVerified give the image chip and its menu.
    open(message, test::ReaderModel::body("Your verification code is 123 456.", std::nullopt, 1, 2),
         AppModel::ImageState::senderNotVerified);
    // One turn in the chat is enough to make the way back to it visible.
    reader.model->askTurns = std::vector<AppModel::AskTurn>{AppModel::AskTurn{}};
    CalendarInvite invite;
    // The test wants a card with answer buttons, so the invite is a request with an organizer to
    // answer to.
    invite.method = "REQUEST";
    invite.uid = "u1";
    invite.summary = "Sync";
    invite.organizer = MailAddress{std::nullopt, "org@example.com"};
    reader.model->invite = invite;
    test::settle();

    // Gives the first four records, in the order of the buttons: archive, deleteSelection,
    // toggleFlag, toggleRead.
    for (ToolButton* const button : bar().toolButtons()) {
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QMenu& more = *bar().moreMenu();
    for (const char* title : {"Reply", "Reply All", "Forward", "Load Images", "No Reply Needed"}) {
        ASSERT_NE(entry(more, QString::fromUtf8(title)), nullptr) << title;
        entry(more, QString::fromUtf8(title))->trigger();
    }
    entry(*entry(more, QStringLiteral("Move Sender to"))->menu(), QStringLiteral("Social"))->trigger();
    // This must add no record. If it did, "unsubscribe" would appear in the list at the end.
    entry(more, QString::fromUtf8("Unsubscribe…"))->trigger();
    EXPECT_TRUE(view.confirmUnsubscribe()) << "the More menu only asks";
    // Lowers the flag again, so that the later check on the chip cannot pass on what the menu left
    // behind.
    view.setConfirmUnsubscribe(false);

    QTest::mouseClick(chip(QStringLiteral("Copy code 123 456")), Qt::LeftButton);
    // A click on this chip loads the images by itself, before any entry of its menu is used. That
    // is the second loadImagesOnce in the record.
    QTest::mouseClick(chip(QString::fromUtf8("Images hidden · sender not verified")), Qt::LeftButton);
    QMenu& images = *view.chipsRow()->imageMenu();
    EXPECT_EQ(entryTitles(images),
              (std::vector<std::string>{"Load Images", "Always Load Images from no-reply@accounts.example",
                                        "-", "Stop Trusting no-reply@accounts.example"}));
    // Adds three records: loading once, loading from this sender from now on, and forgetting the
    // sender. The separator has no operation and is skipped.
    for (QAction* const item : images.actions()) {
        if (!item->isSeparator()) {
            item->trigger();
        }
    }
    // The signal is emitted directly, so the test needs neither the keyboard focus nor the actual
    // key combination.
    emit view.chipsRow()->loadShortcut()->activated();
    QTest::mouseClick(chip(QStringLiteral("Unsubscribe")), Qt::LeftButton);
    EXPECT_TRUE(view.confirmUnsubscribe()) << "the chip only asks";
    view.setConfirmUnsubscribe(false);

    ASSERT_NE(view.inviteCard(), nullptr);
    // The buttons are expected in the order accept, tentative, decline; the record shows it
    // through the raw values.
    for (QPushButton* const answer : view.inviteCard()->answerButtons()) {
        answer->click();
    }
    view.inviteCard()->findChild<QPushButton*>(QStringLiteral("openInCalendar"))->click();
    // Checked before the click, because click() also works on a button inside a hidden parent and
    // would not reveal that the user cannot see it.
    ASSERT_TRUE(view.backToChat()->isVisibleTo(&view));
    view.backToChat()->findChild<QPushButton*>()->click();

    // Order and number both count: 21 entries, and loadImagesOnce appears four times, for the More
    // menu, the chip, the chip's menu and the shortcut.
    EXPECT_EQ(actions->calls, (std::vector<std::string>{
                                  "archive",
                                  "deleteSelection",
                                  "toggleFlag",
                                  "toggleRead",
                                  "reply(reply)",
                                  "reply(replyAll)",
                                  "reply(forward)",
                                  "loadImagesOnce",
                                  "dismissFromReplyLists",
                                  "moveSendersToTab(social)",
                                  "copyOpenMessageCode",
                                  "loadImagesOnce",
                                  "loadImagesOnce",
                                  "alwaysLoadImagesFromSender",
                                  "forgetImageSender(no-reply@accounts.example)",
                                  "loadImagesOnce",
                                  "answerInvite(ACCEPTED)",
                                  "answerInvite(TENTATIVE)",
                                  "answerInvite(DECLINED)",
                                  "openInvitationFile",
                                  "clearSelection",
                              }));
}

TEST_F(ReaderViewTest, StopTrustingKeepsItsAddressAfterTheSelectionChanged) {
    const StoredMessage first = test::ReaderModel::message(1, "Photos", "Kenji", "kenji@example.jp");
    const StoredMessage second = test::ReaderModel::message(2, "Receipt", "Shop", "billing@shop.example");
    reader.show({first, second}, {1});
    reader.model->body = test::ReaderModel::body("x", std::nullopt, 0, 3);
    reader.model->imageState = AppModel::ImageState::senderNotVerified;
    test::settle();
    // Taken while the first message is open, as when a user has the menu on screen.
    QAction* const stop =
        entry(*view.chipsRow()->imageMenu(), QStringLiteral("Stop Trusting kenji@example.jp"));
    ASSERT_NE(stop, nullptr);
    // No settle() follows on purpose. The view has not yet handled the new selection, so the
    // action still exists, while the model already points to message 2.
    reader.model->selection = std::set<std::int64_t>{2};
    stop->trigger();
    EXPECT_EQ(actions->calls, std::vector<std::string>{"forgetImageSender(kenji@example.jp)"});
}

TEST_F(ReaderViewTest, BackToChatAndEditDraftShowOnlyWhenTheyApply) {
    reader.setFolders(test::ReaderModel::ann, {{"INBOX", "inbox"}, {"Drafts", "drafts"}});
    StoredMessage message = test::ReaderModel::message(1, "Plans");
    open(message);
    // The two controls are absent in different ways: the way back to the chat exists but is
    // hidden, while the draft button is not created at all.
    EXPECT_FALSE(view.backToChat()->isVisibleTo(&view));
    EXPECT_EQ(view.header()->editDraftButton(), nullptr);

    // The name matches the folder with the "drafts" role set above, and that is what makes the
    // message a draft for the view.
    message.mailbox = "Drafts";
    // With a turn in the chat there is something to go back to, so the control appears.
    reader.model->askTurns = std::vector<AppModel::AskTurn>{AppModel::AskTurn{}};
    open(message);
    EXPECT_TRUE(view.backToChat()->isVisibleTo(&view));
    QPushButton* const edit = view.header()->editDraftButton();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(
        edit->toolTip(),
        QStringLiteral("Continue this draft here (Ctrl+Alt+E). Saving replaces the copy on the server."));
    edit->click();
    EXPECT_EQ(actions->calls, std::vector<std::string>{"editOpenDraft"});
}

TEST_F(ReaderViewTest, SenderButtonTogglesTheDetails) {
    // Names the receiving server for ann's account. It equals the first word of the
    // Authentication-Results header below, so the view can tell that this result comes from the
    // account's own server and show it as "checked by".
    reader.fixture.defaults.set("receivingServerIdentifiers",
                                nlohmann::json{{"ann@example.org", "mx.example.org"}});
    const std::string raw = "Authentication-Results: mx.example.org; spf=pass smtp.mailfrom=example.com\r\n"
                            "From: chloe@example.com\r\n\r\nHi\r\n";
    StoredBody body = test::ReaderModel::body("Hi");
    // The details are read from the raw message, so the headers have to be here; the plain text
    // "Hi" alone would not give the last row.
    body.raw = Bytes(raw.begin(), raw.end());
    open(test::ReaderModel::message(1, "Dinner on Friday?"), body);
    SenderButton* const sender = view.header()->senderButton();
    EXPECT_EQ(sender->toolTip(), QStringLiteral("Show details"));
    sender->click();
    // No settle() comes before this check: the click opens the details at once. Closing them is
    // checked after one, because the old widget is removed later.
    ASSERT_TRUE(view.showDetails());
    ASSERT_NE(view.details(), nullptr);
    // Only the first and the last row are compared, so rows in between can change without touching
    // this test.
    EXPECT_EQ(view.details()->rows().front(), (MessageDetailsRows::Row{"from", "chloe@example.com"}));
    EXPECT_EQ(view.details()->rows().back(), (MessageDetailsRows::Row{"checked by", "mx.example.org"}));
    view.details()->close();
    test::settle();
    EXPECT_FALSE(view.showDetails());
    EXPECT_EQ(view.details(), nullptr);
}

TEST_F(ReaderViewTest, ANewLookRedrawsTheCardAndKeepsTheReplyBar) {
    open(test::ReaderModel::message(1, "Dinner on Friday?"), test::ReaderModel::body("Hi"));
    // Both pointers watch for deletion: the header is expected to be replaced by the new look, the
    // reply bar is not.
    const QPointer<ReaderHeader> header = view.header();
    const QPointer<QWidget> replyBar = view.replyBar();
    // Appearance is one shared instance for the whole process, so the look applied last stays for
    // the tests that follow. Changing to dark and back makes sure that at least one of the two
    // calls is a real change.
    Appearance::instance().apply(AppAppearance::dark);
    test::settle();
    Appearance::instance().apply(AppAppearance::light);
    test::settle();
    EXPECT_TRUE(header.isNull());
    ASSERT_NE(view.header(), nullptr);
    EXPECT_EQ(view.header()->subject()->text(), QStringLiteral("Dinner on Friday?"));
    // The reply bar must be the very same object, not an equal one, so that whatever it holds
    // survives a change of the look.
    EXPECT_FALSE(replyBar.isNull());
    EXPECT_EQ(view.replyBar(), replyBar.data());
}

TEST_F(ReaderViewTest, ConversationShowsChipsOnlyOnceABodyIsLoaded) {
    StoredMessage first = test::ReaderModel::message(1, "Trip");
    StoredMessage reply = test::ReaderModel::message(2, "Re: Trip");
    reader.show({first}, {1});
    // The conversation has two messages, although the list holds just the first; the view takes
    // them from here and not from the list.
    reader.model->conversation = std::vector<StoredMessage>{first, reply};
    test::settle();
    EXPECT_NE(view.findChild<QWidget*>(QStringLiteral("conversation")), nullptr);
    // The chips describe the loaded body, so there is no row at all before one arrives.
    EXPECT_EQ(view.chipsRow(), nullptr);
    // Two removed trackers and nothing blocked, which gives the row a single known text to check.
    reader.model->body = test::ReaderModel::body("x", std::nullopt, 2, 0);
    test::settle();
    ASSERT_NE(view.chipsRow(), nullptr);
    EXPECT_EQ(view.chipsRow()->chips().trackerText, "2 trackers removed");
    // The arriving body adds the chips but must not switch the view from the conversation to the
    // single message.
    EXPECT_NE(view.findChild<QWidget*>(QStringLiteral("conversation")), nullptr);
}

} // namespace
} // namespace tolvex
