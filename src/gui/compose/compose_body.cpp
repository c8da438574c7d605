#include "gui/compose/compose_body.h"

#include "gui/theme/theme_fonts.h"

#include <QFrame>
#include <QTextDocument>
#include <QTextEdit>

namespace tolvex {

ComposeBody::ComposeBody(QWidget* parent) : QObject(parent), textView_(new QTextEdit(parent)) {
    textView_->setObjectName(QStringLiteral("composeBody"));
    textView_->setAcceptRichText(false);
    textView_->setFrameShape(QFrame::NoFrame);
    textView_->setFont(themeFont(14));
    textView_->setContentsMargins(8, 6, 8, 6);
    textView_->document()->setDocumentMargin(4);
    textView_->viewport()->setAutoFillBackground(false);
    textView_->setAutoFillBackground(false);
    connect(textView_, &QTextEdit::textChanged, this, [this] {
        if (!loading_ && changed) {
            changed();
        }
    });
}

QWidget* ComposeBody::editor() const {
    return textView_;
}

QWidget* ComposeBody::formatBar() const {
    return nullptr;
}

RichText ComposeBody::richText() const {
    return RichText::fromPlainText(textView_->toPlainText().toStdString());
}

void ComposeBody::setRichText(const RichText& text) {
    loading_ = true;
    textView_->setPlainText(QString::fromStdString(text.plainText()));
    loading_ = false;
}

void ComposeBody::insertPlainText(const std::string& text) {
    textView_->insertPlainText(QString::fromStdString(text));
}

void ComposeBody::setReadOnly(bool readOnly) {
    textView_->setReadOnly(readOnly);
}

} // namespace tolvex
