/*
 * Keeps one page in place and moves pages in and out. setPage turns the current page into the
 * leaving one; the slide then feeds its progress to place, which sets the geometry and opacity of
 * both. finish deletes the leaving page and puts the other in its resting place, whether the slide
 * ended, was cut short or never ran.
 */
#include "gui/setup/onboarding_page_host.h"

#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>

#include <algorithm>

namespace tolvex {

namespace {

// At full opacity the effect is removed instead of set to 1, so a page at rest is painted
// directly. The widget owns its effect and deletes it on removal.
void setOpacity(QWidget* widget, double opacity) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (opacity >= 1) {
        if (effect) {
            widget->setGraphicsEffect(nullptr);
        }
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

} // namespace

OnboardingPageHost::OnboardingPageHost(QWidget* parent)
    : QWidget(parent), slide_(new QVariantAnimation(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A spring of 0.28 s, damped enough to barely overshoot.
    slide_->setDuration(280);
    slide_->setEasingCurve(QEasingCurve::OutCubic);
    slide_->setStartValue(0.0);
    slide_->setEndValue(1.0);
    connect(slide_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { place(value.toDouble()); });
    connect(slide_, &QVariantAnimation::finished, this, &OnboardingPageHost::finish);
}

void OnboardingPageHost::setPage(QWidget* page, bool forward, bool animated) {
    slide_->stop();
    // stop() does not emit finished, so a slide cut short is settled here; otherwise its leaving
    // page would stay as a child with nothing left to delete it.
    finish();
    leaving_ = page_;
    page_ = page;
    forward_ = forward;
    page->setParent(this);
    page->show();
    updateGeometry();
    if (animated && leaving_) {
        place(0);
        slide_->start();
    } else {
        finish();
    }
}

QSize OnboardingPageHost::sizeHint() const {
    int height = page_ ? page_->sizeHint().height() : 0;
    if (page_ && page_->hasHeightForWidth()) {
        // Wrapped text is measured at the width the page will have, held between 320 and 560: a
        // host 900 wide asks for the height at 560.
        height = std::max(height, page_->heightForWidth(std::min(560, std::max(width(), 320))));
    }
    if (leaving_) {
        height = std::max(height, leaving_->sizeHint().height());
    }
    return {560, height};
}

void OnboardingPageHost::resizeEvent(QResizeEvent*) {
    // A resize during a slide keeps its progress and only recomputes the positions.
    place(slide_->state() == QAbstractAnimation::Running ? slide_->currentValue().toDouble() : 1);
}

QRect OnboardingPageHost::slot() const {
    const int width = std::min(560, this->width());
    return {(this->width() - width) / 2, 0, width, height()};
}

void OnboardingPageHost::place(double progress) {
    const QRect home = slot();
    const int travel = home.width();
    const int direction = forward_ ? 1 : -1;
    if (page_) {
        // Going forward over 560, progress 0.25 puts the new page 420 to the right and the old one
        // 140 to the left.
        page_->setGeometry(home.translated(static_cast<int>(direction * travel * (1 - progress)), 0));
        setOpacity(page_, std::clamp(progress, 0.0, 1.0));
    }
    if (leaving_) {
        leaving_->setGeometry(home.translated(static_cast<int>(-direction * travel * progress), 0));
        setOpacity(leaving_, std::clamp(1 - progress, 0.0, 1.0));
    }
}

void OnboardingPageHost::finish() {
    if (leaving_) {
        leaving_->hide();
        leaving_->deleteLater();
        leaving_ = nullptr;
    }
    place(1);
    updateGeometry();
}

} // namespace tolvex
