// The capsule button of a search filter: a symbol, the title and, when removable, an x mark; accent
// colours on the accent's tint while active (then also checked, for accessibility), else secondary text
// on the field fill. Given a menu it opens it at once on a click (the date menu). Main thread.
#pragma once

#include <QToolButton>

#include <string>

namespace tolvex {

class FilterChip final : public QToolButton {
public:
    FilterChip(const QString& title, std::string systemImage, bool active, bool removable,
               QWidget* parent = nullptr);

    bool active() const { return active_; }
    bool removable() const { return removable_; }
    QString title() const { return title_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int chipHeight = 24;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    QString title_;
    std::string systemImage_;
    bool active_;
    bool removable_;
};

} // namespace tolvex
