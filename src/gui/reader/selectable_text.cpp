/*
 * Shows read-only text that can be selected by mouse or keyboard and stands at its full height,
 * without scroll bars. The constructor removes frame, background and document margin, so the text
 * sits on its surroundings like a label. After each resize the height is measured for the new
 * width and fixed.
 */
#include "gui/reader/selectable_text.h"

#include "gui/theme/focus_ring.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QTextDocument>

#include <cmath>
#include <memory>

namespace tolvex {

SelectableText::SelectableText(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
    : QTextEdit(parent) {
    setReadOnly(true);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    document()->setDocumentMargin(0);
    setFont(font);
    QPalette colors = palette();
    colors.setColor(QPalette::Text, color);
    setPalette(colors);
    setPlainText(text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    FocusRing::attach(this, 6, QMargins(4, 2, 4, 2));
}

// Measures a copy, since setting a width on the live document would lay out the visible text
// again. The width is kept at 1 or more because a negative one would turn wrapping off.
int SelectableText::heightForWidth(int width) const {
    const std::unique_ptr<QTextDocument> measured(document()->clone());
    measured->setDefaultFont(font());
    measured->setTextWidth(qMax(1, width));
    return static_cast<int>(std::ceil(measured->size().height()));
}

QSize SelectableText::sizeHint() const {
    // As wide as its longest line, so a mark placed after it follows the text.
    int width = 0;
    const QFontMetrics metrics(font());
    for (const QString& line : toPlainText().split(QLatin1Char('\n'))) {
        width = qMax(width, metrics.horizontalAdvance(line));
    }
    width = qMin(width + 4, QWIDGETSIZE_MAX / 4);
    return {width, metrics.height()};
}

QSize SelectableText::minimumSizeHint() const {
    return {QFontMetrics(font()).averageCharWidth() * 4, QFontMetrics(font()).height()};
}

void SelectableText::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    const int wanted = heightForWidth(width());
    // Fixing the height brings another resize event; there the heights agree, which ends the
    // recursion.
    if (wanted != height()) {
        setFixedHeight(wanted);
        updateGeometry();
    }
}

} // namespace tolvex
