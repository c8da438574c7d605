/*
 * Builds the editor and the format bar around one controller and passes edits on to the owner.
 * Whole contents are read and replaced on the text view directly, while insertion goes through the
 * controller, which must have been given the view first.
 */
#include "gui/compose/compose_body.h"

#include "gui/compose/editor/compose_text_view.h"
#include "gui/compose/editor/format_bar.h"
#include "gui/compose/editor/rich_text_controller.h"

#include <QTextCursor>

namespace tolvex {

// The view and the bar are children of the parent widget, not of this object.
ComposeBody::ComposeBody(QWidget* parent)
    : QObject(parent), controller_(std::make_shared<RichTextController>()),
      textView_(new ComposeTextView(parent)), formatBar_(new FormatBar(controller_, parent)) {
    textView_->setObjectName(QStringLiteral("composeBody"));
    controller_->setTextView(textView_);
    connect(textView_, &ComposeTextView::contentChanged, this, [this] {
        // Looked up at each change, so the owner may set the callback after construction.
        if (changed) {
            changed();
        }
    });
}

QWidget* ComposeBody::editor() const {
    return textView_;
}

RichText ComposeBody::richText() const {
    return textView_->content();
}

void ComposeBody::setRichText(const RichText& text) {
    textView_->setContent(text);
}

void ComposeBody::insertPlainText(const std::string& text) {
    const QTextCursor cursor = textView_->textCursor();
    const int start = cursor.selectionStart();
    // The range is a start and a length: a selection from 4 to 9 gives {4, 5}, and a bare cursor
    // gives length 0, a pure insertion.
    controller_->replaceText({start, cursor.selectionEnd() - start}, QString::fromStdString(text));
}

void ComposeBody::setReadOnly(bool readOnly) {
    textView_->setReadOnly(readOnly);
}

} // namespace tolvex
