// The keys of the focused list: which presses act, which are consumed doing nothing, which pass on.
#include "gui/logic/list_key_command.h"

#include <gtest/gtest.h>

namespace tolvex {
namespace {

using Key = ListKeyPress::Key;

// Fills in only the text, and sets shift for A to Z alone, so "I" counts as shifted while "#" does
// not. The named key keeps its default.
ListKeyPress letter(const char* text) {
    ListKeyPress press;
    press.text = text;
    press.shift = text[0] >= 'A' && text[0] <= 'Z';
    return press;
}

// The counterpart for keys without a letter: the text keeps its default, so the press can be
// recognised by its key alone.
ListKeyPress key(Key which, bool shift = false) {
    ListKeyPress press;
    press.key = which;
    press.shift = shift;
    return press;
}

TEST(ListViewKeys, LettersArrowsAndDeletes) {
    // The first member says whether the list takes the press, the second which command runs. A
    // press passed on is left to others; a consumed one stops here although nothing happens.
    const ListKeyResult passOn{false, std::nullopt};
    const ListKeyResult consumed{true, std::nullopt};
    const auto acts = [](ListCommand command) { return ListKeyResult{true, command}; };
    ListKeyPress ctrlJ = letter("j");
    ctrlJ.control = true;
    ListKeyPress metaE = letter("e");
    metaE.meta = true;
    ListKeyPress altS = letter("s");
    altS.alt = true;
    ListKeyPress repeated = key(Key::downArrow);
    repeated.autoRepeat = true;

    // `letters` stands for the single-key setting and `selected` for the number of selected rows.
    // Arrows and deletes work either way, while letters need the setting on and no Ctrl, Meta or
    // Alt. A bound letter with an unsuitable selection is still consumed: "r" replies with one row
    // selected, but with two it gives {true, nullopt}. Case matters too, as "I" marks read while
    // "J" passes on.
    const struct {
        const char* what;
        ListKeyPress press;
        bool letters;
        std::size_t selected;
        ListKeyResult result;
    } cases[] = {
        {"down", key(Key::downArrow), true, 1, acts(ListCommand::stepDown)},
        {"shift-up", key(Key::upArrow, true), true, 1, acts(ListCommand::extendUp)},
        {"backspace", key(Key::backspace), true, 1, acts(ListCommand::deleteSelection)},
        {"forward delete", key(Key::forwardDelete), true, 1, acts(ListCommand::deleteSelection)},
        {"arrows with letters off", key(Key::downArrow, true), false, 1, acts(ListCommand::extendDown)},
        {"delete with letters off", key(Key::forwardDelete), false, 1, acts(ListCommand::deleteSelection)},
        {"a held arrow's repeats", repeated, true, 1, passOn},
        {"j", letter("j"), true, 1, acts(ListCommand::stepDown)},
        {"k", letter("k"), true, 1, acts(ListCommand::stepUp)},
        {"e", letter("e"), true, 1, acts(ListCommand::archive)},
        {"#", letter("#"), true, 1, acts(ListCommand::deleteSelection)},
        {"s", letter("s"), true, 1, acts(ListCommand::toggleFlag)},
        {"shift-I marks read", letter("I"), true, 2, acts(ListCommand::markRead)},
        {"shift-U marks unread", letter("U"), true, 2, acts(ListCommand::markUnread)},
        {"I with nothing selected", letter("I"), true, 0, consumed},
        {"r", letter("r"), true, 1, acts(ListCommand::reply)},
        {"r with two selected", letter("r"), true, 2, consumed},
        {"a", letter("a"), true, 1, acts(ListCommand::replyAll)},
        {"f with none selected", letter("f"), true, 0, consumed},
        {"c always", letter("c"), true, 0, acts(ListCommand::newMessage)},
        {"/", letter("/"), true, 0, acts(ListCommand::openSearch)},
        {"z", letter("z"), true, 0, acts(ListCommand::undo)},
        {"upper-case J is not j", letter("J"), true, 1, passOn},
        {"an unbound letter", letter("x"), true, 1, passOn},
        {"j with letters off", letter("j"), false, 1, passOn},
        {"e with letters off", letter("e"), false, 1, passOn},
        {"/ with letters off", letter("/"), false, 1, passOn},
        {"Ctrl+J", ctrlJ, true, 1, passOn},
        {"Meta+E", metaE, true, 1, passOn},
        {"Alt+S", altS, true, 1, passOn},
    };
    // The checks are not fatal, so one run reports every differing case by its name.
    for (const auto& c : cases) {
        EXPECT_EQ(listKeyCommand(c.press, c.letters, c.selected), c.result) << c.what;
    }
}

} // namespace
} // namespace tolvex
