// The body editor of a compose window as the window uses it: its widgets, its text as rich text, and
// insertion at the selection. Main thread.
#pragma once

#include "content/rich_text.h"

#include <QObject>

#include <functional>
#include <string>

class QTextEdit;
class QWidget;

namespace tolvex {

class ComposeBody final : public QObject {
public:
    explicit ComposeBody(QWidget* parent);

    // The editor, taking the remaining height of the editing card.
    QWidget* editor() const;
    // The row of formatting buttons above the editor; null when the editor has none.
    QWidget* formatBar() const;
    QTextEdit* textView() const { return textView_; }

    RichText richText() const;
    // Replaces the whole content; `changed` is not called.
    void setRichText(const RichText& text);
    // Inserts plain text in the base style at the selection, replacing what is selected, as typing does.
    void insertPlainText(const std::string& text);
    void setReadOnly(bool readOnly);

    // Called after every change of the text made in the editor.
    std::function<void()> changed;

private:
    QTextEdit* textView_;
    bool loading_ = false;
};

} // namespace tolvex
