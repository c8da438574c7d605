// The body editor of a compose window as the window uses it: the format bar and the editor sharing one
// RichTextController, the text as rich text, and insertion at the selection. Main thread.
#pragma once

#include "content/rich_text.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace tolvex {

class ComposeTextView;
class FormatBar;
class RichTextController;

class ComposeBody final : public QObject {
public:
    explicit ComposeBody(QWidget* parent);

    // The editor, taking the remaining height of the editing card.
    QWidget* editor() const;
    // The row of formatting buttons above the editor.
    FormatBar* formatBar() const { return formatBar_; }
    ComposeTextView* textView() const { return textView_; }
    const std::shared_ptr<RichTextController>& controller() const { return controller_; }

    RichText richText() const;
    // Replaces the whole content; `changed` is not called.
    void setRichText(const RichText& text);
    // Inserts plain text in the base formats at the selection, replacing what is selected, as typing does.
    void insertPlainText(const std::string& text);
    void setReadOnly(bool readOnly);

    // Called after every change of the text made in the editor.
    std::function<void()> changed;

private:
    std::shared_ptr<RichTextController> controller_;
    ComposeTextView* textView_;
    FormatBar* formatBar_;
};

} // namespace tolvex
