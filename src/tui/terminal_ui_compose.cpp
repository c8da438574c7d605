// The compose screen of the terminal client: its keys, its two questions, its drawing, and handing the
// message to the model.
#include "tui/terminal_ui.h"

#include "app/app_model.h"
#include "store/text/grapheme_clusters.h"
#include "store/text/text_width.h"
#include "tui/ui_style.h"

#include <algorithm>

namespace tolvex {
namespace {

using Field = ComposeState::Field;

// Without a kind the message is a new one. The switch has no default, so the last return serves a
// value outside the three cases.
std::string composeTitle(const std::optional<ComposeFactory::Kind>& kind) {
    if (!kind) {
        return "New message";
    }
    switch (*kind) {
    case ComposeFactory::Kind::reply:
        return "Reply";
    case ComposeFactory::Kind::replyAll:
        return "Reply all";
    case ComposeFactory::Kind::forward:
        return "Forward";
    }
    return "New message";
}

// Puts the cursor behind the prefilled text, so that typing goes on from it instead of in front of
// it.
TextEditorState editorAtEnd(const std::string& text) {
    TextEditorState editor(text);
    editor.moveEnd();
    return editor;
}

// `text` without as few leading characters as cover at least `columns` columns; `skipped` gets the
// columns left out (one more than asked when a wide character straddles the edge).
std::string withoutLeadingColumns(const std::string& text, int columns, int& skipped) {
    skipped = 0;
    std::string rest;
    for (const std::string& character : GraphemeClusters::split(text)) {
        // The width is added after the test, so a character is either left out whole or kept
        // whole. For "a日本" and 2 columns, "a" brings `skipped` to 1 and "日" to 3; "本" is then
        // kept.
        if (skipped < columns) {
            skipped += TextWidth::width(character);
        } else {
            rest += character;
        }
    }
    return rest;
}

} // namespace

// Runs as a coroutine that holds the model strongly but the interface only weakly. The first lock
// ends with its `if`, so the interface may be destroyed while the prefill is awaited.
Task<void> TerminalUI::openCompose(std::weak_ptr<TerminalUI> ui, std::optional<ComposeFactory::Kind> kind) {
    std::shared_ptr<AppModel> model;
    if (const std::shared_ptr<TerminalUI> self = ui.lock()) {
        model = self->model_;
    } else {
        co_return;
    }
    const std::optional<AppModel::Prefilled> prefilled = co_await AppModel::prefillMessage(model, kind);
    // The wait may have outlived the interface, so it is locked anew before any member is touched.
    const std::shared_ptr<TerminalUI> self = ui.lock();
    if (!self) {
        co_return;
    }
    if (!prefilled) {
        // The model says nothing when no account can send; a key that does nothing would puzzle.
        if (!model->lastError.get()) {
            self->notice = "No connected account to send from";
            // This runs after an await, so the coroutine asks for the new frame itself. The
            // callback may be unset.
            if (self->redraw) {
                self->redraw();
            }
        }
        co_return;
    }
    self->openPrefilled(kind, prefilled->message, prefilled->accountID);
}

// Builds the whole state aside and puts it into `composing` in one step, which is what makes the
// compose screen appear at the next frame.
void TerminalUI::openPrefilled(std::optional<ComposeFactory::Kind> kind, OutgoingMessage message,
                               std::string accountID) {
    ComposeState state;
    state.title = composeTitle(kind);
    // `from` is filled only when an account's address equals `accountID`; otherwise it keeps its
    // default. The id itself is stored below in either case and is what sending and saving use.
    for (const AccountConfig& account : model_->accounts.get()) {
        if (account.email == accountID) {
            state.from = account.email;
            break;
        }
    }
    state.headers[Field::to] = editorAtEnd(MailAddress::formatList(message.to));
    state.headers[Field::cc] = editorAtEnd(MailAddress::formatList(message.cc));
    state.headers[Field::bcc] = editorAtEnd(MailAddress::formatList(message.bcc));
    state.headers[Field::subject] = editorAtEnd(message.subject);
    // A quoted tab would show as nothing and cannot be typed here: blanks show and send alike.
    state.body = TextEditorState(TextWidth::expandTabs(message.text));
    // With a recipient already filled in, writing starts in the body; without one it starts at To,
    // since a message with no recipient cannot be sent.
    state.field = message.to.empty() ? Field::to : Field::body;
    state.closing = false;
    // Moved only now, because the headers, the body and the starting field above are read from
    // `message`, and the account loop compares with `accountID`.
    state.message = std::move(message);
    state.accountID = std::move(accountID);
    composing = std::move(state);
    // With this focus a window of up to 109 columns gives the sidebar no room, which leaves more
    // for the message.
    focus = Focus::reader;
    if (redraw) {
        redraw();
    }
}

// Takes keys from the general to the particular: send, field changes and close work in every
// field, then paste, then the keys that leave a header, and last the editing keys. It never sends
// or closes by itself; it sets a question as the mode, and handleConfirmKey acts on the answer.
void TerminalUI::handleComposeKey(const Key& key) {
    if (!composing) {
        return;
    }
    ComposeState& state = *composing;
    using Kind = Key::Kind;

    if (key == Key::ctrl('s') || key == Key::ctrl('x')) {
        const OutgoingMessage message = state.outgoingMessage();
        if (message.allRecipients().empty()) {
            notice = "Add a recipient first (To)";
            state.field = Field::to;
            return;
        }
        // Cc and Bcc are joined to To so that the question names everyone who will get the
        // message.
        std::vector<MailAddress> recipients = message.to;
        recipients.insert(recipients.end(), message.cc.begin(), message.cc.end());
        recipients.insert(recipients.end(), message.bcc.begin(), message.bcc.end());
        const std::string subject = message.subject.empty() ? std::string("(no subject)") : message.subject;
        // `closing` is left alone here. While it is false, handleConfirmKey accepts y as the
        // answer to send.
        mode = Mode::confirm("Send \"" + subject + "\" to " + MailAddress::formatList(recipients) +
                             "?  y send · e keep writing · d save as draft · n discard");
        return;
    }
    if (key.kind == Kind::tab) {
        state.field = ComposeState::next(state.field);
        return;
    }
    if (key.kind == Kind::backTab) {
        state.field = ComposeState::previous(state.field);
        return;
    }
    if (key.kind == Kind::escape) {
        // Marks the question as the one about closing, so that handleConfirmKey ignores y, which
        // this question does not offer.
        state.closing = true;
        mode = Mode::confirm("Close this message?  d save as draft · n discard · e keep writing");
        return;
    }

    const bool inBody = state.field == Field::body;
    if (key.kind == Kind::paste) {
        if (inBody) {
            // Tab stops count from the start of the line, as if the text had been typed there.
            int before = 0;
            // `col` counts characters, not columns or bytes, so the widths of those before the
            // cursor are added up. `row` must name an existing line and `col` must not exceed its
            // length.
            const TextEditorState::Line& line = state.body.lines[std::size_t(state.body.row)];
            for (int k = 0; k < state.body.col; ++k) {
                before += TextWidth::width(line[std::size_t(k)]);
            }
            // Each x is one byte and one column, so `before` serves both as the starting column
            // and as the number of bytes to cut off again. At column 3, a pasted tab is expanded
            // as the one in "xxx\t" and the three x are dropped.
            const std::string expanded =
                TextWidth::expandTabs(std::string(std::size_t(before), 'x') + key.text);
            state.body.insertText(std::string_view(expanded).substr(std::size_t(before)));
        } else {
            // A header is a single line, so the pasted text goes through oneLine first.
            state.headers[state.field].insertText(ComposeState::oneLine(key.text));
        }
        return;
    }
    // Enter, Up and Down end here for a header, so insertNewline, moveUp and moveDown below are
    // reached from these keys only in the body.
    if (!inBody) {
        if (key.kind == Kind::enter || key.kind == Kind::down) {
            state.field = ComposeState::next(state.field);
            return;
        }
        if (key.kind == Kind::up) {
            state.field = ComposeState::previous(state.field);
            return;
        }
    }
    // Keys outside this list stop here, before an editor is chosen. Of the Ctrl keys only a, e and
    // u get through, and the switch below relies on that.
    const bool edits = key.kind == Kind::character || key.kind == Kind::enter || key.kind == Kind::up ||
                       key.kind == Kind::down || key.kind == Kind::left || key.kind == Kind::right ||
                       key.kind == Kind::home || key.kind == Kind::end || key.kind == Kind::backspace ||
                       key.kind == Kind::deleteForward || key.kind == Kind::pageUp ||
                       key.kind == Kind::pageDown || key == Key::ctrl('a') || key == Key::ctrl('e') ||
                       key == Key::ctrl('u');
    if (!edits) {
        return;
    }
    TextEditorState& editor = inBody ? state.body : state.headers[state.field];
    switch (key.kind) {
    case Kind::character:
        editor.insert(key.text);
        break;
    case Kind::enter:
        editor.insertNewline();
        break;
    case Kind::up:
        editor.moveUp();
        break;
    case Kind::down:
        editor.moveDown();
        break;
    case Kind::left:
        editor.moveLeft();
        break;
    case Kind::right:
        editor.moveRight();
        break;
    case Kind::home:
        editor.moveHome();
        break;
    case Kind::end:
        editor.moveEnd();
        break;
    case Kind::backspace:
        editor.deleteBackward();
        break;
    case Kind::deleteForward:
        editor.deleteForward();
        break;
    case Kind::pageUp:
        // Page keys do nothing in a header. In the body they are ten single steps, whatever the
        // height of the pane.
        if (inBody) {
            for (int i = 0; i < 10; ++i) {
                editor.moveUp();
            }
        }
        break;
    case Kind::pageDown:
        if (inBody) {
            for (int i = 0; i < 10; ++i) {
                editor.moveDown();
            }
        }
        break;
    case Kind::ctrl:
        if (key.text == "a") {
            editor.moveHome();
        } else if (key.text == "e") {
            editor.moveEnd();
        } else {
            // Only Ctrl-U is left at this point, since `edits` let no other Ctrl key pass.
            editor.deleteToLineStart();
        }
        break;
    default:
        break;
    }
}

// Answers both questions, told apart by `closing`. A key that is no answer changes nothing, so the
// question stays.
void TerminalUI::handleConfirmKey(const Key& key) {
    if (!composing) {
        return;
    }
    if (key == Key::character("y") && !composing->closing) {
        // The state is moved into the coroutine and `composing` is then reset, because a
        // moved-from optional still holds a value and the screen would stay open. If the send
        // fails, the coroutine hands the state back through reopenComposed.
        ComposeState state = std::move(*composing);
        composing = std::nullopt;
        mode = Mode::normal();
        start(sendComposed(weak_from_this(), std::move(state)));
    } else if (key == Key::character("d")) {
        ComposeState state = std::move(*composing);
        composing = std::nullopt;
        mode = Mode::normal();
        start(saveComposed(weak_from_this(), std::move(state)));
    } else if (key == Key::character("n")) {
        composing = std::nullopt;
        mode = Mode::normal();
        notice = "Discarded";
    } else if (key == Key::character("e") || key.kind == Key::Kind::escape) {
        // Cleared so that y counts again when the next question is the one about sending.
        composing->closing = false;
        mode = Mode::normal();
    }
}

// A send or save that did not happen: the message comes back as it was, so that nothing typed is lost,
// with the model's error or, when it gave none, the reason.
void TerminalUI::reopenComposed(ComposeState state) {
    // A save chosen from the close question comes back with `closing` still true; left so, the
    // next send question would ignore y.
    state.closing = false;
    composing = std::move(state);
    mode = Mode::normal();
    focus = Focus::reader;
    if (!model_->lastError.get()) {
        model_->lastError = std::string("The account is not connected; the message is still open.");
    }
}

// Keeps `state` in the coroutine for the whole wait, so that a failed send can reopen the message
// just as it was written.
Task<void> TerminalUI::sendComposed(std::weak_ptr<TerminalUI> ui, ComposeState state) {
    std::shared_ptr<AppModel> model;
    if (const std::shared_ptr<TerminalUI> self = ui.lock()) {
        model = self->model_;
    } else {
        co_return;
    }
    const OutgoingMessage message = state.outgoingMessage();
    // An error left from before would pass for this send's.
    model->lastError = std::nullopt;
    const bool sent = co_await AppModel::sendOutgoing(model, message, state.accountID);
    const std::shared_ptr<TerminalUI> self = ui.lock();
    if (!self) {
        co_return;
    }
    if (sent) {
        self->notice = std::string(sendingNotice);
    } else {
        self->reopenComposed(std::move(state));
    }
}

// Unlike a send, a draft save is judged by the model's lastError: one that is set after the wait
// counts as a failure and reopens the message.
Task<void> TerminalUI::saveComposed(std::weak_ptr<TerminalUI> ui, ComposeState state) {
    std::shared_ptr<AppModel> model;
    if (const std::shared_ptr<TerminalUI> self = ui.lock()) {
        model = self->model_;
    } else {
        co_return;
    }
    // Without a connected account the model saves nothing and says nothing.
    const bool connected = model->runtimes->contains(state.accountID);
    if (connected) {
        const OutgoingMessage message = state.outgoingMessage();
        // Must be cleared before the save, or an older error would make a successful save look
        // failed and reopen the message.
        model->lastError = std::nullopt;
        co_await AppModel::saveDraft(model, message, state.accountID);
    }
    const std::shared_ptr<TerminalUI> self = ui.lock();
    if (self && (!connected || model->lastError.get())) {
        self->reopenComposed(std::move(state));
    }
}

// Uses row y for the title, y + 2 to y + 5 for the headers, y + 6 for the line and the rest for
// the body. Besides drawing, it sets `cursor` and the body's scroll position.
void TerminalUI::drawCompose(Canvas& canvas, int x, int y, int width, int height) {
    if (!composing) {
        return;
    }
    ComposeState& state = *composing;
    const Style dim = UIStyle::dim();

    const int titleWidth = canvas.write(state.title, x, y, std::nullopt, UIStyle::bold());
    canvas.write("from " + state.from, x + titleWidth + 2, y, width - 12, dim);

    const std::pair<Field, const char*> fields[] = {
        {Field::to, "To"}, {Field::cc, "Cc"}, {Field::bcc, "Bcc"}, {Field::subject, "Subject"}};
    // The labels take nine columns: the longest, "Subject", has seven, and two blanks follow.
    const int room = width - 9;
    for (int i = 0; i < 4; ++i) {
        const auto [field, label] = fields[i];
        const int line = y + 2 + i;
        const bool editing = state.field == field;
        canvas.write(label, x, line, std::nullopt, editing ? UIStyle::boldColored(Style::Color::cyan) : dim);
        const auto editor = state.headers.find(field);
        // Stands in for a header without an entry, so that drawing adds none to the map. It has to
        // live as long as the reference `shown`.
        const TextEditorState empty;
        const TextEditorState& shown = editor == state.headers.end() ? empty : editor->second;
        // At this width a header of ordinary length is laid out as a single row, and only the
        // first row is drawn.
        const TextEditorState::Layout layout = shown.layout(10000);
        const std::string value = layout.rows.empty() ? std::string() : layout.rows.front();
        const int column = layout.cursorColumn;
        // Scrolled sideways by columns, not characters, so that wide characters keep the cursor on the
        // text.
        int skipped = 0;
        // With room for 31 columns and the cursor at column 35, 35 - 31 + 1 = 5 columns are left
        // out and the cursor stands at 30, the last column of the field. If a wide character makes
        // it 6, the cursor stands at 29, still on its text.
        const std::string visible =
            column >= room ? withoutLeadingColumns(value, column - room + 1, skipped) : value;
        canvas.write(visible, x + 9, line, room, Style::plain());
        if (editing) {
            cursor = std::make_pair(x + 9 + column - skipped, line);
        }
    }
    canvas.horizontalLine(x, y + 6, width, dim);

    // This comes to height - 7. In the smallest window, 12 lines, the pane has 8, which leaves one
    // row for the body.
    const int rows = std::max(1, (y + height) - (y + 7));
    // Must come before the rows are drawn and use the same width as the layout below, since
    // `scroll` counts rows wrapped at that width.
    state.body.scrollToCursor(width, rows);
    const TextEditorState::Layout layout = state.body.layout(width);
    for (int i = 0; i < rows && state.body.scroll + i < int(layout.rows.size()); ++i) {
        const std::string& row = layout.rows[std::size_t(state.body.scroll + i)];
        canvas.write(row, x, y + 7 + i, width, row.starts_with(">") ? dim : Style::plain());
    }
    if (state.field == Field::body) {
        // `cursorRow` counts from the start of the text, so the rows scrolled away are taken off.
        cursor = std::make_pair(x + layout.cursorColumn, y + 7 + layout.cursorRow - state.body.scroll);
    }
}

} // namespace tolvex
