/*
 * Deletes the selection, or the text before the cursor, in the focused text field and tells the
 * caller whether the field took the key. A null or foreign widget fails every cast in
 * isEditableText and gives false, which is why the last cast in deleteToLineStart needs no check.
 */
#include "gui/menus/delete_to_line_start.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextEdit>

namespace tolvex {

namespace {

bool deleteInDocument(QTextCursor cursor) {
    if (!cursor.hasSelection()) {
        // The start of the line as laid out: in a wrapped paragraph only the cursor's own row is
        // cleared.
        cursor.movePosition(QTextCursor::StartOfLine, QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
    return true;
}

} // namespace

bool isEditableText(const QWidget* widget) {
    if (const auto* const line = qobject_cast<const QLineEdit*>(widget)) {
        return !line->isReadOnly();
    }
    if (const auto* const text = qobject_cast<const QTextEdit*>(widget)) {
        return !text->isReadOnly();
    }
    if (const auto* const plain = qobject_cast<const QPlainTextEdit*>(widget)) {
        return !plain->isReadOnly();
    }
    return false;
}

bool isTextField(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) != nullptr ||
           qobject_cast<const QTextEdit*>(widget) != nullptr ||
           qobject_cast<const QPlainTextEdit*>(widget) != nullptr;
}

bool deleteToLineStart(QWidget* focus) {
    if (!isEditableText(focus)) {
        return false;
    }
    if (auto* const line = qobject_cast<QLineEdit*>(focus)) {
        if (line->hasSelectedText()) {
            line->del();
        } else if (line->cursorPosition() > 0) {
            // Selects back to the start. At position 0 nothing would be selected and del() would
            // remove the character after the cursor, hence the check above.
            line->home(true);
            line->del();
        }
        // True even when nothing was deleted, so the caller doesn't go on to delete mail.
        return true;
    }
    if (auto* const text = qobject_cast<QTextEdit*>(focus)) {
        return deleteInDocument(text->textCursor());
    }
    auto* const plain = qobject_cast<QPlainTextEdit*>(focus);
    return deleteInDocument(plain->textCursor());
}

} // namespace tolvex
