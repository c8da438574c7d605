// Key names of the help texts: Linux modifier names, and the same text Qt shows for the bound key.
#include "gui/logic/shortcut_text.h"

#include <QKeySequence>
#include <QString>

#include <gtest/gtest.h>

#include <string>

namespace tolvex {
namespace {

// Checks that the shortcut texts in the help agree with what Qt calls the same keys. The first
// test compares a table of commands with fixed texts and key sequences, the second sends each
// command's text through Qt and back, and the third checks how a text is joined to a help string.
TEST(ShortcutText, NamesKeysWithLinuxModifiersAndMatchesQtsOwnText) {
    struct Case {
        ShortcutCommand command;
        std::string text;
        QKeySequence key;
    };
    // The modifiers stand in the order in which Qt writes them, Meta, Ctrl, Alt, Shift, whatever
    // order the flags are combined in; "Ctrl+Meta+A" would parse but fail the comparison of texts.
    const Case cases[] = {
        {ShortcutCommand::newMessage, "Ctrl+N", QKeySequence(Qt::CTRL | Qt::Key_N)},
        {ShortcutCommand::archive, "Meta+Ctrl+A", QKeySequence(Qt::CTRL | Qt::META | Qt::Key_A)},
        {ShortcutCommand::editDraft, "Ctrl+Alt+E", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_E)},
        {ShortcutCommand::replyAll, "Ctrl+Shift+R", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)},
        {ShortcutCommand::deleteSelection, "Ctrl+Backspace", QKeySequence(Qt::CTRL | Qt::Key_Backspace)},
        {ShortcutCommand::send, "Ctrl+Return", QKeySequence(Qt::CTRL | Qt::Key_Return)},
        {ShortcutCommand::settings, "Ctrl+,", QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        {ShortcutCommand::bulletedList, "Ctrl+Shift+8", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_8)},
        {ShortcutCommand::networkActivity, "Ctrl+Alt+N", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N)},
    };
    for (const Case& c : cases) {
        const std::string text(shortcutText(c.command));
        EXPECT_EQ(text, c.text);
        const QKeySequence parsed = QKeySequence::fromString(QString::fromStdString(text));
        EXPECT_EQ(parsed, c.key) << text;
        // What a menu shows for the bound key is what the help text names.
        EXPECT_EQ(c.key.toString(QKeySequence::NativeText).toStdString(), text);
    }
}

TEST(ShortcutText, EveryCommandHasAKeyQtCanBind) {
    // Relies on quit being the last command and on the values running from 0 without gaps; a
    // command added after quit would not be covered.
    for (int i = 0; i <= static_cast<int>(ShortcutCommand::quit); ++i) {
        const auto text = QString::fromStdString(std::string(shortcutText(static_cast<ShortcutCommand>(i))));
        const QKeySequence key = QKeySequence::fromString(text);
        // count() is the number of key presses in the sequence: an empty text gives 0, and a text
        // read as two shortcuts in a row gives 2.
        EXPECT_EQ(key.count(), 1) << text.toStdString();
        // The round trip catches spellings that Qt accepts but writes differently, as well as
        // wrong modifier order.
        EXPECT_EQ(key.toString(QKeySequence::PortableText).toStdString(), text.toStdString());
    }
}

TEST(ShortcutText, PutsTheKeyInParenthesesAfterTheHelpText) {
    EXPECT_EQ(withShortcut("New message", ShortcutCommand::newMessage), "New message (Ctrl+N)");
    EXPECT_EQ(withShortcut("Flag", ShortcutCommand::toggleFlag), "Flag (Ctrl+Shift+L)");
}

} // namespace
} // namespace tolvex
