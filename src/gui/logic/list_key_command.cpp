/*
 * Maps a key press to a list command in two stages: arrows and delete keys first, then a table of
 * single characters. The result also says whether the press is used up, which can be so without a
 * command.
 */
#include "gui/logic/list_key_command.h"

#include <array>
#include <utility>

namespace tolvex {
namespace {

struct Letter {
    const char* text;
    ListCommand command;
};

// The size has to match the entries: a larger one would leave null texts, which can't be compared
// with `press.text`. Matching is by exact case, so "I" marks read while "i" finds nothing.
constexpr std::array<Letter, 13> letters = {{
    {"j", ListCommand::stepDown},
    {"k", ListCommand::stepUp},
    {"e", ListCommand::archive},
    {"#", ListCommand::deleteSelection},
    {"s", ListCommand::toggleFlag},
    {"I", ListCommand::markRead},
    {"U", ListCommand::markUnread},
    {"r", ListCommand::reply},
    {"a", ListCommand::replyAll},
    {"f", ListCommand::forward},
    {"c", ListCommand::newMessage},
    {"/", ListCommand::openSearch},
    {"z", ListCommand::undo},
}};

ListKeyResult run(ListCommand command) {
    return {true, command};
}

} // namespace

ListKeyResult listKeyCommand(const ListKeyPress& press, bool singleKeyShortcuts, std::size_t selectedRows) {
    // A held key runs its command once; the repeats are left unhandled.
    if (press.autoRepeat) {
        return {};
    }
    switch (press.key) {
    case ListKeyPress::Key::downArrow:
        return run(press.shift ? ListCommand::extendDown : ListCommand::stepDown);
    case ListKeyPress::Key::upArrow:
        return run(press.shift ? ListCommand::extendUp : ListCommand::stepUp);
    case ListKeyPress::Key::backspace:
    case ListKeyPress::Key::forwardDelete:
        return run(ListCommand::deleteSelection);
    case ListKeyPress::Key::other:
        break;
    }
    // Shift isn't tested, since "I" and "U" are typed with it. The arrows and delete keys above
    // ignore these modifiers.
    const bool lettersOn = singleKeyShortcuts && !press.control && !press.meta && !press.alt;
    if (!lettersOn) {
        return {};
    }
    for (const Letter& letter : letters) {
        if (press.text != letter.text) {
            continue;
        }
        const bool needsSelection =
            letter.command == ListCommand::markRead || letter.command == ListCommand::markUnread;
        const bool needsOne = letter.command == ListCommand::reply ||
                              letter.command == ListCommand::replyAll ||
                              letter.command == ListCommand::forward;
        // The press is consumed though nothing runs, so it doesn't reach the window: "r" with two
        // rows selected ends here.
        if ((needsSelection && selectedRows == 0) || (needsOne && selectedRows != 1)) {
            return {true, std::nullopt};
        }
        return run(letter.command);
    }
    return {};
}

} // namespace tolvex
