// One line of the sidebar: a mailbox, an account, a folder, Add account, an outbox entry or a draft. A
// small value view: everything it shows comes from its entry; it keeps only whether the pointer is over
// it. A click outside the chevron runs `action`; the chevron runs `toggle` (nothing without one). Titles
// are drawn as plain text on one line, cut with an ellipsis. Main thread.
#pragma once

#include "gui/logic/sidebar_entry.h"

#include <QWidget>

#include <functional>

class QFontMetricsF;
class QToolButton;

namespace tolvex {

class SidebarRow final : public QWidget {
public:
    SidebarRow(SidebarEntry entry, std::function<void()> action, std::function<void()> toggle = {},
               QWidget* parent = nullptr);

    const SidebarEntry& entry() const { return entry_; }
    bool hovering() const { return hovering_; }
    // The number at the trailing end; empty when the count is 0 or below.
    QString countText() const;
    // The letter on an account's circle: the display name's first character upper-cased, else the
    // title's.
    QString accountInitial() const;
    // The disclosure chevron; null without a disclosure.
    QToolButton* chevron() const { return chevron_; }
    // Turns the chevron from `degrees` to where its disclosure points, on the sidebar's spring.
    void turnChevronFrom(double degrees);
    // The fill behind the row: the selection tint, the hover fill, or none (transparent).
    QColor backgroundColor() const;
    // The subtitle within `width`: a status after its last " \u00B7 " is kept whole and the text before it
    // is shortened in its middle, so "not connected" never goes behind an ellipsis.
    static QString fittedSubtitle(const QFontMetricsF& metrics, const QString& text, double width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QColor tint(SidebarEntry::Tint tint) const;
    void setChevronAngle(double degrees);
    int verticalInset() const;
    int leading() const;

    SidebarEntry entry_;
    std::function<void()> action_;
    std::function<void()> toggle_;
    QToolButton* chevron_ = nullptr;
    bool hovering_ = false;
};

} // namespace tolvex
