/*
 * Wraps SpringCurve in a QVariantAnimation that lasts as long as the spring needs to settle.
 */
#include "gui/main/spring_animation.h"

#include "gui/logic/spring_curve.h"

#include <QEasingCurve>
#include <QVariantAnimation>

namespace tolvex {

QVariantAnimation* springAnimation(QObject* parent, double from, double to) {
    auto* const animation = new QVariantAnimation(parent);
    animation->setDuration(static_cast<int>(SpringCurve::settleSeconds * 1000));
    QEasingCurve spring;
    // Qt passes progress from 0 to 1, and the curve wants seconds: progress 0.5 is half of
    // settleSeconds. Results above 1 are kept, so 1.02 on a move from 0 to 1 gives 1.02.
    spring.setCustomType(
        [](qreal progress) { return SpringCurve::at(progress * SpringCurve::settleSeconds); });
    animation->setEasingCurve(spring);
    animation->setStartValue(from);
    animation->setEndValue(to);
    return animation;
}

} // namespace tolvex
