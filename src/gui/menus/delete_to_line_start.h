#pragma once

class QWidget;

namespace tolvex {

// Ctrl+Backspace in an editable QLineEdit, QTextEdit or QPlainTextEdit: deletes the selection, or from
// the cursor to the start of its line. False (nothing done) for any other widget, a read-only one or
// null. Main thread.
bool deleteToLineStart(QWidget* focus);

// The widget takes text the user may delete.
bool isEditableText(const QWidget* widget);
// A QLineEdit, QTextEdit or QPlainTextEdit, editable or not.
bool isTextField(const QWidget* widget);

} // namespace tolvex
