// A round 34 × 34 icon button with a hover tip: the icon in the accent on the accent's tint while active,
// else in the primary text colour at 0.75 on the surface colour; a hairline border. No hover highlight of
// its own. Redrawn when the accent or the window background changes. Main thread.
#pragma once

#include "gui/theme/tip.h"

#include <QAbstractButton>

#include <functional>
#include <string>

namespace tolvex {

class RunLoop;

class RoundIconButton final : public QAbstractButton {
public:
    RoundIconButton(RunLoop& loop, std::string systemImage, const QString& help, bool active, bool tipAbove,
                    Tip::Anchor tipAnchor, std::function<void()> action, QWidget* parent = nullptr);

    void setActive(bool active);
    Tip* tip() const { return tip_; }
    QSize sizeHint() const override { return {34, 34}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string systemImage_;
    bool active_;
    Tip* tip_;
};

} // namespace tolvex
