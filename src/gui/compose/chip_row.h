// A row of chips that scrolls sideways without scroll bars and lets the card under it show through.
// Clicking a chip leaves the keyboard focus where it is. Main thread.
#pragma once

#include <QMargins>
#include <QScrollArea>

#include <vector>

class QHBoxLayout;

namespace tolvex {

class ChipRow final : public QScrollArea {
public:
    // `height` is the row's whole height, margins included.
    ChipRow(const QMargins& margins, int spacing, int height, QWidget* parent = nullptr);

    // The widget the chips are made on.
    QWidget* holder() const { return holder_; }
    // Appends a chip made on holder().
    void add(QWidget* chip);
    // Takes every chip away; they are deleted later, since one may be the chip whose click runs now.
    void clear();
    std::vector<QWidget*> chips() const;

private:
    QWidget* holder_;
    QHBoxLayout* row_;
};

} // namespace tolvex
