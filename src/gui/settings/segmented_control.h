#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QButtonGroup;
class QPushButton;

namespace tolvex {

// A row of joined toggle buttons of which at most one is on; a click on another reports its index.
// Main thread.
class SegmentedControl final : public QWidget {
public:
    SegmentedControl(const std::vector<QString>& labels, std::optional<int> selected,
                     std::function<void(int)> chosen, QWidget* parent = nullptr);

    void setSelected(std::optional<int> index);
    std::optional<int> selected() const;
    QPushButton* segment(int index) const { return segments_.at(static_cast<std::size_t>(index)); }

private:
    std::vector<QPushButton*> segments_;
    QButtonGroup* group_;
};

} // namespace tolvex
