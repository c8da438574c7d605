// A row of round colour swatches: a disc per entry with 3 points of padding, a 2-point ring in the
// primary text colour at 0.7 round the selected one (always laid out, so nothing moves), each with its
// name as accessible name and hover help; a click reports the swatch's index. Main thread.
#pragma once

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;

namespace tolvex {

class ColourSwatchRow : public QWidget {
public:
    struct Swatch {
        QString name;
        // The disc's colour; none draws the rainbow of the system accent.
        std::function<std::optional<QColor>(const QWidget*)> color;
    };

    ColourSwatchRow(std::vector<Swatch> swatches, int discSize, int spacing, std::function<void(int)> clicked,
                    QWidget* parent = nullptr);

    void setSelected(std::optional<int> index);
    std::optional<int> selected() const { return selected_; }
    QAbstractButton* swatch(int index) const;
    int count() const { return static_cast<int>(buttons_.size()); }

private:
    std::vector<QAbstractButton*> buttons_;
    std::optional<int> selected_;
};

} // namespace tolvex
