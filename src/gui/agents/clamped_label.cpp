/*
 * Wraps a text to a given width and paints at most a set number of lines, cutting the last one
 * with an ellipsis when more text follows. shownLines breaks the text afresh on each call from the
 * current font and width, and both heightForWidth and paintEvent go through it, so the height
 * asked for matches the lines painted. No line breaks are stored, so a new width or font leaves
 * nothing stale.
 */
#include "gui/agents/clamped_label.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace tolvex {

// A limit below 1 is raised to 1: shownLines compares the line count with maximumLines_ - 1, which
// a negative value would never match, and the text would run on uncut.
ClampedLabel::ClampedLabel(QString text, int maximumLines, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), maximumLines_(qMax(1, maximumLines)) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ClampedLabel::setColor(const QColor& color) {
    color_ = color;
    update();
}

QStringList ClampedLabel::shownLines(int width) const {
    const int available = qMax(1, width < 0 ? this->width() : width);
    const QFontMetrics metrics(font());
    QStringList lines;
    QTextLayout layout(text_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // With a limit of 3, the first two lines are taken as wrapped; at the third, lines.size() is 2
    // and the whole rest goes in, elided.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(available);
        if (lines.size() == maximumLines_ - 1) {
            // The last line takes the rest of the text, cut to fit.
            const QString rest = text_.mid(line.textStart()).simplified();
            lines.append(metrics.elidedText(rest, Qt::ElideRight, available));
            break;
        }
        lines.append(text_.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

int ClampedLabel::heightForWidth(int width) const {
    const QFontMetrics metrics(font());
    return static_cast<int>(qMax<qsizetype>(1, shownLines(width).size())) * metrics.lineSpacing();
}

QSize ClampedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    // A text 1000 pixels wide hints 400, with the height of its lines wrapped at 400.
    const int width = qMin(metrics.horizontalAdvance(text_), 400);
    return {width, heightForWidth(qMax(1, width))};
}

QSize ClampedLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.averageCharWidth() * 8, metrics.lineSpacing()};
}

void ClampedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(color_.isValid() ? color_ : palette().color(QPalette::WindowText));
    const QFontMetrics metrics(font());
    int top = 0;
    for (const QString& line : shownLines()) {
        painter.drawText(QRect(0, top, width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                         line);
        top += metrics.lineSpacing();
    }
}

} // namespace tolvex
