// A layout that places its widgets left to right at their ideal sizes and wraps onto as many lines as
// the width needs; `spacing` lies between the widgets of a line and between lines. A widget wider than
// the layout counts as, and is given, the layout's width. Lines fill from the left; widgets are
// top-aligned in their line. Main thread.
#pragma once

#include <QLayout>
#include <QList>

#include <optional>
#include <vector>

namespace tolvex {

class FlowRow final : public QLayout {
public:
    struct Row {
        std::vector<int> items;
        // Including the spacing between the line's widgets.
        int width = 0;
        // The tallest widget's.
        int height = 0;
    };

    explicit FlowRow(int spacing, QWidget* parent = nullptr);
    ~FlowRow() override;

    // The lines for a width; always at least one (empty without widgets).
    std::vector<Row> rows(std::optional<int> maxWidth) const;
    // The size for a proposed width (none: everything on one line), margins excluded.
    QSize sizeThatFits(std::optional<int> width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    int flowSpacing_;
    QList<QLayoutItem*> items_;
};

} // namespace tolvex
