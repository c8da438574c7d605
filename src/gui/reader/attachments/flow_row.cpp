/*
 * Breaks widgets into lines and places them, with rows() as the one place where breaks are
 * decided. Measuring and placing both call it, so for the same width the height promised by
 * heightForWidth() is the height setGeometry() uses. Nothing is cached: each call measures the
 * items afresh.
 */
#include "gui/reader/attachments/flow_row.h"

#include <QWidget>

#include <algorithm>

namespace tolvex {

FlowRow::FlowRow(int spacing, QWidget* parent) : QLayout(parent), flowSpacing_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, but not the widgets inside them, which belong to their parent.
FlowRow::~FlowRow() {
    while (QLayoutItem* const item = takeAt(0)) {
        delete item;
    }
}

std::vector<FlowRow::Row> FlowRow::rows(std::optional<int> maxWidth) const {
    std::vector<Row> lines(1);
    for (int index = 0; index < items_.size(); ++index) {
        QLayoutItem* const item = items_[index];
        // Hidden widgets take no room and no spacing. Rows hold indexes into items_, so skipping
        // one does not shift the others.
        if (item->isEmpty()) {
            continue;
        }
        const QSize ideal = item->sizeHint();
        const int width = maxWidth ? std::min(*maxWidth, ideal.width()) : ideal.width();
        // With spacing 6 and a limit of 200, widths 100, 80 and 60 break after the second:
        // 100+6+80 = 186 fits, 186+6+60 = 252 does not. The first widget of a line is never
        // wrapped, so one that is too wide gets a line of its own instead of leaving an empty one.
        if (!lines.back().items.empty() && maxWidth &&
            lines.back().width + flowSpacing_ + width > *maxWidth) {
            lines.emplace_back();
        }
        Row& line = lines.back();
        line.width += width + (line.items.empty() ? 0 : flowSpacing_);
        line.height = std::max(line.height, ideal.height());
        line.items.push_back(index);
    }
    return lines;
}

QSize FlowRow::sizeThatFits(std::optional<int> width) const {
    const std::vector<Row> lines = rows(width);
    if (lines.size() == 1 && lines.front().items.empty()) {
        return {0, 0};
    }
    int widest = 0;
    int height = 0;
    for (const Row& line : lines) {
        widest = std::max(widest, line.width);
        height += line.height;
    }
    // Spacing lies only between lines: two lines of height 26 with spacing 6 make 58.
    height += flowSpacing_ * static_cast<int>(lines.size() - 1);
    return {width ? std::min(widest, *width) : widest, height};
}

void FlowRow::addItem(QLayoutItem* item) {
    // Takes ownership; addWidget() also arrives here, with the widget wrapped in an item.
    items_.append(item);
    invalidate();
}

int FlowRow::count() const {
    return static_cast<int>(items_.size());
}

QLayoutItem* FlowRow::itemAt(int index) const {
    // Qt walks a layout by raising the index until it gets null, so out of range must not be an
    // error.
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* FlowRow::takeAt(int index) {
    if (index < 0 || index >= items_.size()) {
        return nullptr;
    }
    QLayoutItem* const item = items_.takeAt(index);
    invalidate();
    return item;
}

int FlowRow::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    return sizeThatFits(width - margins.left() - margins.right()).height() + margins.top() + margins.bottom();
}

QSize FlowRow::sizeHint() const {
    const QMargins margins = contentsMargins();
    return sizeThatFits(std::nullopt).grownBy(margins);
}

QSize FlowRow::minimumSize() const {
    // Any widget may be squeezed to the layout's width; the narrowest useful width is the widest
    // minimum among them.
    int width = 0;
    for (QLayoutItem* const item : items_) {
        if (!item->isEmpty()) {
            // The ideal width is the cap, since setGeometry() never gives a widget more than that.
            width = std::max(width, std::min(item->minimumSize().width(), item->sizeHint().width()));
        }
    }
    const QMargins margins = contentsMargins();
    return QSize(width,
                 heightForWidth(width + margins.left() + margins.right()) - margins.top() - margins.bottom())
        .grownBy(margins);
}

void FlowRow::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int width = area.width();
    int y = area.top();
    for (const Row& line : rows(width)) {
        int x = area.left();
        for (const int index : line.items) {
            QLayoutItem* const item = items_[index];
            const QSize ideal = item->sizeHint();
            // The same cap as in rows(), so the widgets end where the line's width says.
            const int given = std::min(width, ideal.width());
            item->setGeometry(QRect(x, y, given, ideal.height()));
            x += given + flowSpacing_;
        }
        y += line.height + flowSpacing_;
    }
}

} // namespace tolvex
