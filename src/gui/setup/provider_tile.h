#pragma once

#include "app/mail_provider.h"

#include <QAbstractButton>

namespace tolvex {

// One provider of the first run's accounts page: its coloured mark above its name on a card whose fill
// changes while the pointer is over it. The whole tile is the button. Main thread.
class ProviderTile final : public QAbstractButton {
    Q_OBJECT

public:
    explicit ProviderTile(MailProvider provider, QWidget* parent = nullptr);

    MailProvider provider() const { return provider_; }
    bool hovering() const { return hovering_; }
    // The fill drawn now: the hover fill while hovering, else the surface colour.
    QColor fill() const;
    QColor markColor() const;
    // The symbol drawn on the mark, or none when it shows the title's first letter.
    std::optional<std::string> markSymbol() const;

    QSize sizeHint() const override { return {132, 92}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& position) const override { return rect().contains(position); }

private:
    MailProvider provider_;
    bool hovering_ = false;
};

} // namespace tolvex
