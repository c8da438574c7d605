// The chips above the open message: which exist, their texts, the image chip's form and menu, and the
// row in the reader with its hidden load shortcut.
#include "gui/logic/message_chips.h"
#include "gui/reader/chip_button.h"
#include "gui/reader/message_chips_row.h"
#include "gui/reader/model_reader_actions.h"
#include "gui/reader_fixture.h"

#include <QMenu>
#include <QShortcut>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tolvex {
namespace {

using State = AppModel::ImageState;
using Form = MessageChips::ImageChip::Form;

// Checks the chips first as plain data and then as a row of widgets. The data tests turn a few
// inputs into chips without any widget and compare texts, form and menu entries. The widget tests
// put a message and its body into a reader model, let the event loop turn, then read the row or
// press its keys and buttons. Presses go to a recorder of action names and, in one test, also to
// the actions that work on the model, so both the request and its effect are checked.
MessageChips chipsFor(State state, std::int64_t blocked, std::int64_t trackers = 0,
                      std::optional<std::string> code = std::nullopt, bool list = false) {
    MessageChips::Inputs inputs;
    inputs.imageState = state;
    inputs.remoteBlocked = blocked;
    inputs.trackersRemoved = trackers;
    inputs.signInCode = std::move(code);
    inputs.hasUnsubscribeMethod = list;
    inputs.senderAddress = "news@shop.example";
    return MessageChips::make(inputs);
}

// Without an image chip the list is empty. A divider is known by its action and not by its title,
// so it is written as a dash.
std::vector<std::string> titles(const MessageChips& chips) {
    std::vector<std::string> out;
    if (chips.image) {
        for (const MessageChips::MenuEntry& entry : chips.image->entries) {
            out.push_back(entry.action == MessageChips::MenuEntry::Action::divider ? "-" : entry.title);
        }
    }
    return out;
}

TEST(MessageChips, TrackerCodeAndUnsubscribeChips) {
    EXPECT_EQ(MessageChips::trackerCount(1), "1 tracker removed");
    EXPECT_EQ(MessageChips::trackerCount(3), "3 trackers removed");

    // Images count as blocked here, but there are none, so there is nothing to offer and the row
    // stays away.
    const MessageChips nothing = chipsFor(State::blocked, 0);
    EXPECT_FALSE(nothing.rowShown);
    EXPECT_FALSE(nothing.image);

    // Trackers alone bring up the row, with no image or code chip beside them.
    const MessageChips trackers = chipsFor(State::blocked, 0, 3);
    EXPECT_TRUE(trackers.rowShown);
    EXPECT_EQ(trackers.trackerText, "3 trackers removed");
    EXPECT_FALSE(trackers.image);
    EXPECT_FALSE(trackers.codeText);

    // The chip shows the code with its space, just as it was passed in.
    const MessageChips code = chipsFor(State::blocked, 0, 0, "123 456");
    EXPECT_TRUE(code.rowShown);
    EXPECT_EQ(code.codeText, "Copy code 123 456");

    // An unsubscribe method is enough to show the row, even with every other input empty.
    const MessageChips list = chipsFor(State::blocked, 0, 0, std::nullopt, true);
    EXPECT_TRUE(list.rowShown);
    EXPECT_TRUE(list.unsubscribe);
    EXPECT_FALSE(list.trackerText);
}

TEST(MessageChips, ImageChipByStateAndBlockedCount) {
    // An empty form means that no image chip is expected; the text and the entries are then not
    // compared.
    struct Case {
        const char* what;
        State state;
        std::int64_t blocked;
        bool rowShown;
        std::optional<Form> form;
        std::string text;
        std::vector<std::string> entries;
    };
    const std::vector<std::string> loadOrAlways = {"Load Images",
                                                   "Always Load Images from news@shop.example"};
    // The row and the image chip are separate answers. With 0 blocked, the blocked state hides the
    // row, while loaded once keeps it without an image chip. The unverified sender keeps the same
    // form as other hidden images but gets a divider and a fourth entry to stop trusting the
    // address.
    const Case cases[] = {
        {"blocked, nothing blocked", State::blocked, 0, false, std::nullopt, "", {}},
        {"loaded once, nothing left", State::loadedOnce, 0, true, std::nullopt, "", {}},
        {"blocked", State::blocked, 2, true, Form::menuWithPrimaryAction, "Images hidden · Load",
         loadOrAlways},
        {"loaded once, some left", State::loadedOnce, 1, true, Form::menuWithPrimaryAction,
         "Images hidden · Load", loadOrAlways},
        {"sender not verified",
         State::senderNotVerified,
         4,
         true,
         Form::menuWithPrimaryAction,
         "Images hidden · sender not verified",
         {"Load Images", "Always Load Images from news@shop.example", "-",
          "Stop Trusting news@shop.example"}},
        {"sender not verified, nothing blocked", State::senderNotVerified, 0, true, std::nullopt, "", {}},
        {"loaded for sender",
         State::loadedForSender,
         0,
         true,
         Form::menu,
         "Images on for this sender",
         {"Stop Loading Images from news@shop.example"}},
        {"verified, nothing blocked",
         State::loadedVerified,
         0,
         true,
         Form::plain,
         "Images on · verified sender",
         {}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.what);
        const MessageChips chips = chipsFor(entry.state, entry.blocked);
        EXPECT_EQ(chips.rowShown, entry.rowShown);
        // Stops the test when only one side has a chip, so reading both optionals below is valid.
        ASSERT_EQ(chips.image.has_value(), entry.form.has_value());
        // An empty form compares unequal to the value, so cases without a chip expect false here
        // too.
        EXPECT_EQ(chips.imagesHidden(), entry.form == Form::menuWithPrimaryAction);
        if (chips.image) {
            EXPECT_EQ(chips.image->form, *entry.form);
            EXPECT_EQ(chips.image->text, entry.text);
            EXPECT_EQ(titles(chips), entry.entries);
        }
    }
    EXPECT_EQ(chipsFor(State::blocked, 1).image->help,
              "Click to load remote images (Ctrl+Shift+I). Loading tells the sender you opened it.");
}

class MessageChipsRowTest : public ::testing::Test {
protected:
    // Call this before building a row. The message is shown first, then the body and image state
    // are set by hand, and the event loop turns so that the row starts from a settled model.
    void open(const StoredBody& body, State state, const StoredMessage& message) {
        reader.setAccounts(1);
        reader.show({message}, {*message.id});
        reader.model->body = body;
        reader.model->imageState = state;
        test::settle();
    }

    test::ReaderModel reader;
    std::shared_ptr<test::RecordingActions> actions = std::make_shared<test::RecordingActions>();
};

TEST_F(MessageChipsRowTest, LoadShortcutExistsOnlyWhileImagesAreHidden) {
    open(test::ReaderModel::body("Hi", "<p>Hi</p>", 0, 2), State::blocked,
         test::ReaderModel::message(1, "News"));
    MessageChipsRow row(reader.model, actions, nullptr);
    test::settle();
    ASSERT_TRUE(row.isVisibleTo(nullptr) || !row.isHidden());
    ASSERT_NE(row.loadShortcut(), nullptr);
    EXPECT_EQ(row.loadShortcut()->key(), QKeySequence(QStringLiteral("Ctrl+Shift+I")));
    row.show();
    row.activateWindow();
    // Qt runs a widget's shortcut only in the active window, so the key press must wait for the
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&row));
    QTest::keySequence(&row, QKeySequence(QStringLiteral("Ctrl+Shift+I")));
    EXPECT_EQ(actions->calls, std::vector<std::string>{"loadImagesOnce"});

    // Loaded with nothing left blocked: no image chip and no shortcut.
    reader.model->body = test::ReaderModel::body("Hi", "<p>Hi</p>", 0, 0);
    // The row is not rebuilt by the test; it has to follow the model and drop its shortcut by
    // itself.
    reader.model->imageState = State::loadedOnce;
    test::settle();
    EXPECT_EQ(row.loadShortcut(), nullptr);
    EXPECT_FALSE(row.chips().image);
    // The same keys again must add no second call, so the recorder stays at the one from before.
    QTest::keySequence(&row, QKeySequence(QStringLiteral("Ctrl+Shift+I")));
    EXPECT_EQ(actions->calls.size(), 1u) << "no shortcut while nothing is hidden";

    // The image chip comes back in its plain form, but the shortcut does not: it depends on hidden
    // images and not on the chip being there.
    reader.model->imageState = State::loadedVerified;
    test::settle();
    EXPECT_EQ(row.loadShortcut(), nullptr);
    ASSERT_TRUE(row.chips().image);
    EXPECT_EQ(row.chips().image->form, Form::plain);
}

TEST_F(MessageChipsRowTest, CodeChipCopiesTheOpenMessagesCode) {
    StoredMessage message =
        test::ReaderModel::message(1, "Your sign-in code", "Sign-in", "no-reply@accounts.example");
    open(test::ReaderModel::body("Your verification code is 123 456. It expires in 10 minutes."),
         State::blocked, message);
    // Checked before any row exists, so a code that is not found in the message is told apart from
    // a chip that is not drawn.
    ASSERT_EQ(reader.model->signInCodeOfOpenMessage(), "123 456");
    MessageChipsRow row(reader.model, actions, nullptr);
    test::settle();
    ASSERT_EQ(row.chips().codeText, "Copy code 123 456");
    ChipButton* code = nullptr;
    // Several chips can share this class, so the right one is picked by its text.
    for (ChipButton* const button : row.findChildren<ChipButton*>()) {
        if (button->chipText() == QStringLiteral("Copy code 123 456")) {
            code = button;
        }
    }
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->toolTip(), QStringLiteral("Copy the sign-in code to the clipboard"));
    QTest::mouseClick(code, Qt::LeftButton);
    EXPECT_EQ(actions->calls, std::vector<std::string>{"copyOpenMessageCode"});

    // Through the model, the clipboard gets the code without its space.
    MessageChipsRow live(reader.model, std::make_shared<ModelReaderActions>(reader.model, nullptr), nullptr);
    test::settle();
    // Searches only under the second row, since the first one is still alive and has a chip with
    // the same text.
    for (ChipButton* const button : live.findChildren<ChipButton*>()) {
        if (button->chipText() == QStringLiteral("Copy code 123 456")) {
            QTest::mouseClick(button, Qt::LeftButton);
        }
    }
    // One entry, because the first row's click went only to the recorder. If no chip had been
    // found in the second row, this list would be empty and the check would fail.
    EXPECT_EQ(reader.desktop->copied, std::vector<std::string>{"123456"});
    EXPECT_EQ(reader.model->status.get(), "Code copied");
}

} // namespace
} // namespace tolvex
