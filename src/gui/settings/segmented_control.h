#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QButtonGroup;
class QPushButton;

namespace tolvex {

// A row of joined toggle buttons of which at most one is on; a click on another reports its index. It
// follows the look and the accent as they change.
// Main thread.
class SegmentedControl final : public QWidget {
public:
    SegmentedControl(const std::vector<QString>& labels, std::optional<int> selected,
                     std::function<void(int)> chosen, QWidget* parent = nullptr);

    void setSelected(std::optional<int> index);
    std::optional<int> selected() const;
    QPushButton* segment(int index) const { return segments_.at(static_cast<std::size_t>(index)); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The accent for the chosen segment; the look's colours for the others.
    void applyLook();

    std::vector<QPushButton*> segments_;
    QButtonGroup* group_;
};

} // namespace tolvex
