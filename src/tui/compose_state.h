// A message being written in the terminal client: the prefilled message, the account it goes out from,
// the four header fields and the body, each in its own editor. A plain value held by TerminalUI while the
// compose screen is open.
#pragma once

#include "content/outgoing_message.h"
#include "tui/text_editor_state.h"

#include <map>
#include <string>
#include <string_view>

namespace tolvex {

struct ComposeState {
    // Declaration order is the Tab order.
    enum class Field { to, cc, bcc, subject, body };

    // The next field in Tab order; after the body comes To.
    static Field next(Field field);
    // The previous field; before To comes the body.
    static Field previous(Field field);
    // Text pasted into a one-line field: each line break and tab becomes a blank.
    static std::string oneLine(std::string_view text);

    OutgoingMessage message;
    std::string accountID;
    // "New message", "Reply", "Reply all" or "Forward".
    std::string title;
    // The sending account's address; empty when the account is unknown.
    std::string from;
    Field field = Field::to;
    // A header field without an editor counts as empty.
    std::map<Field, TextEditorState> headers;
    TextEditorState body;
    // The question on screen is whether to close rather than whether to send.
    bool closing = false;

    // The text of a header field's editor, empty when it has none.
    std::string headerText(Field header) const;
    // The prefilled message with the fields as typed: addresses that do not parse are dropped, and the
    // message goes out as plain text.
    OutgoingMessage outgoingMessage() const;

    bool operator==(const ComposeState&) const = default;
};

} // namespace tolvex
