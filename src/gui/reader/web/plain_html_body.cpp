/*
 * Puts a notice line above a scrolling, selectable label and paints the white card behind both.
 * The constructor shows exactly the text it is given. Choosing that text is the job of the static
 * textOf(), which the constructor does not call. Later changes need no bookkeeping, because Qt's
 * parent chain owns the child widgets.
 */
#include "gui/reader/web/plain_html_body.h"

#include "gui/reader/web/web_card_frame.h"
#include "gui/theme/theme_fonts.h"

#include <QLabel>
#include <QScrollArea>
#include <QTextDocument>
#include <QVBoxLayout>

namespace tolvex {

PlainHtmlBody::PlainHtmlBody(const QString& notice, const QString& text, double scale, QWidget* parent)
    : QWidget(parent), notice_(new QLabel(this)) {
    setObjectName(QStringLiteral("plainHtmlBody"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* const column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(12);

    // The card is white in both looks, so its texts are dark in both.
    notice_->setObjectName(QStringLiteral("notice"));
    // Both labels are set to plain text because a QLabel otherwise guesses the format and would
    // render anything that looks like markup.
    notice_->setTextFormat(Qt::PlainText);
    notice_->setWordWrap(true);
    notice_->setText(QStringLiteral("\u26A0 ") + notice);
    notice_->setFont(themeFont(12));
    notice_->setStyleSheet(QStringLiteral("color: #8a5a00; background: #fff4d6; border-radius: 6px; "
                                          "padding: 8px 10px;"));
    column->addWidget(notice_);

    auto* const scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The label takes the viewport's width, so its lines wrap instead of running off sideways.
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: white; }"));
    auto* const body = new QLabel(scroll);
    body->setObjectName(QStringLiteral("text"));
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Only the body follows the scale: 1.5 gives size 21, while the notice stays at 12.
    body->setFont(themeFont(14 * scale));
    body->setStyleSheet(QStringLiteral("color: #141414; background: white;"));
    body->setText(text);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
}

QString PlainHtmlBody::textOf(const std::optional<std::string>& text, const std::string& html) {
    // Text of nothing but white space counts as missing, yet text that passes is returned
    // untrimmed.
    if (text && !QString::fromStdString(*text).trimmed().isEmpty()) {
        return QString::fromStdString(*text);
    }
    // Qt's own rich-text reader: no scripts, no network, and the HTML was cleaned before it was stored.
    QTextDocument document;
    document.setHtml(QString::fromStdString(html));
    return document.toPlainText().trimmed();
}

void PlainHtmlBody::paintEvent(QPaintEvent* /*event*/) {
    paintWebCard(*this);
}

} // namespace tolvex
