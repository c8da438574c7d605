#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace tolvex {

// A settings pane's form: grouped sections, each an optional header over a rounded box of rows.
// Main thread.
class SettingsForm : public QWidget {
public:
    explicit SettingsForm(QWidget* parent = nullptr);

    // A new section at the end; rows go into the layout returned.
    QVBoxLayout* addSection(const QString& header = {});
    // Hides or shows the section whose rows are `rows`, with its header.
    static void setSectionVisible(QVBoxLayout* rows, bool visible);

    // A row: the label (with a description line under it when given), then the control on the right.
    static QWidget* row(const QString& label, QWidget* control, const QString& description = {});
    // Small text in the secondary colour, wrapping.
    static QLabel* caption(const QString& text, QWidget* parent = nullptr);
};

} // namespace tolvex
