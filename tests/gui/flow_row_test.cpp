// FlowRow's lines and placement: chips at their ideal widths, wrapped when the next one would pass the
// width, a chip wider than the row given the row's width, lines as tall as their tallest chip.
#include "gui/qt_application.h"
#include "gui/reader/attachments/flow_row.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace tolvex {
namespace {

class Sized final : public QWidget {
public:
    Sized(QSize ideal, QWidget* parent) : QWidget(parent), ideal_(ideal) {}
    QSize sizeHint() const override { return ideal_; }

private:
    QSize ideal_;
};

struct Flow {
    explicit Flow(const std::vector<QSize>& sizes) {
        test::qtApplication();
        layout = new FlowRow(6, &host);
        for (const QSize& size : sizes) {
            children.push_back(new Sized(size, &host));
            layout->addWidget(children.back());
        }
    }
    // Lays out at `width` and gives each child's geometry.
    std::vector<QRect> placed(int width) {
        layout->setGeometry(QRect(0, 0, width, layout->heightForWidth(width)));
        std::vector<QRect> frames;
        for (QWidget* const child : children) {
            frames.push_back(child->geometry());
        }
        return frames;
    }

    QWidget host;
    FlowRow* layout;
    std::vector<QWidget*> children;
};

TEST(FlowRow, ThreeChipsFitOneLineOf320AndWrapAt300) {
    Flow flow({{100, 24}, {100, 24}, {100, 24}});
    const std::vector<FlowRow::Row> wide = flow.layout->rows(320);
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_EQ(wide[0].width, 312);
    EXPECT_EQ(flow.layout->sizeThatFits(320), QSize(312, 24));
    EXPECT_EQ(flow.placed(320), (std::vector<QRect>{{0, 0, 100, 24}, {106, 0, 100, 24}, {212, 0, 100, 24}}));

    const std::vector<FlowRow::Row> narrow = flow.layout->rows(300);
    ASSERT_EQ(narrow.size(), 2u);
    EXPECT_EQ(narrow[0].items, (std::vector<int>{0, 1}));
    EXPECT_EQ(narrow[1].items, (std::vector<int>{2}));
    EXPECT_EQ(flow.layout->sizeThatFits(300), QSize(206, 54));
    EXPECT_EQ(flow.placed(300), (std::vector<QRect>{{0, 0, 100, 24}, {106, 0, 100, 24}, {0, 30, 100, 24}}));
    // Without a width everything lies on one line.
    EXPECT_EQ(flow.layout->sizeHint(), QSize(312, 24));
}

TEST(FlowRow, LinesTakeTheirTallestChipAndAWideChipTheRowsWidth) {
    Flow flow({{80, 20}, {60, 40}, {500, 22}, {50, 30}});
    EXPECT_EQ(flow.placed(200),
              (std::vector<QRect>{{0, 0, 80, 20}, {86, 0, 60, 40}, {0, 46, 200, 22}, {0, 74, 50, 30}}));
    EXPECT_EQ(flow.layout->heightForWidth(200), 40 + 6 + 22 + 6 + 30);
}

TEST(FlowRow, NoChildrenTakeNoRoom) {
    Flow flow({});
    EXPECT_EQ(flow.layout->rows(100).size(), 1u);
    EXPECT_EQ(flow.layout->sizeThatFits(100), QSize(0, 0));
    EXPECT_EQ(flow.layout->sizeHint(), QSize(0, 0));
}

} // namespace
} // namespace tolvex
