// One key the user pressed, as decoded by KeyParser. Build it with the named constructors or from a kind;
// two keys are equal when their kinds are and, for `character` and `ctrl`, their characters.
#pragma once

#include <string>

namespace tolvex {

struct Key {
    enum class Kind {
        character, // a character typed, space and non-ASCII characters included
        ctrl,      // Control with a letter; the payload is the lower-case letter
        up,
        down,
        left,
        right,
        home,
        end,
        pageUp,
        pageDown,
        enter,
        tab,
        backTab,
        backspace,
        deleteForward, // forward delete
        escape,
        paste, // text pasted while bracketed paste is on; the payload is all of it, line feeds between lines
    };

    Kind kind = Kind::escape;
    // One grapheme cluster for `character` and `ctrl`, the pasted text for `paste`; empty for the others.
    std::string text;

    static Key character(std::string text) { return {Kind::character, std::move(text)}; }
    static Key ctrl(char letter) { return {Kind::ctrl, std::string(1, letter)}; }
    static Key paste(std::string text) { return {Kind::paste, std::move(text)}; }

    bool operator==(const Key&) const = default;
};

} // namespace tolvex
