/*
 * Plays a scripted list of sample banners and paints them without child widgets. Showing the
 * widget spawns the script on the run loop; each step hands a whole list to setShown, which stores
 * it and starts the arrival animation if the list has grown. The animation writes arrival_ and
 * asks for a repaint, and paintEvent turns arrival_ into position, scale and opacity. Hiding or
 * destroying the widget cancels the script.
 */
#include "gui/setup/notification_demo.h"

#include "app/setup/notification_demo_script.h"
#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/system/reduced_motion.h"
#include "gui/theme/avatar.h"
#include "gui/theme/card_style.h"
#include "gui/theme/soft_shadow.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"
#include "platform/async/spawn.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVariantAnimation>

namespace tolvex {

NotificationDemo::NotificationDemo(RunLoop& loop, QWidget* parent)
    : QWidget(parent), loop_(loop), animation_(new QVariantAnimation(this)) {
    setFixedHeight(3 * bannerHeight + 2 * gap);
    setMaximumWidth(400);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Example notifications: sender and subject only"));
    // A spring of 0.5 s that overshoots a little.
    animation_->setDuration(500);
    QEasingCurve spring(QEasingCurve::OutBack);
    spring.setOvershoot(0.9);
    animation_->setEasingCurve(spring);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        arrival_ = value.toDouble();
        update();
    });
}

NotificationDemo::~NotificationDemo() {
    task_.cancel();
}

void NotificationDemo::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Ends a run still under way, so that two scripts do not feed the same list.
    task_.cancel();
    const bool still = reduceMotion();
    // The guard turns null once the widget is deleted, so a late step of the script does nothing.
    QPointer<NotificationDemo> guard(this);
    task_ = spawn(loop_, NotificationDemoScript::play(still, [guard, still](const auto& shown) {
                      if (guard) {
                          guard->setShown(shown, !still);
                      }
                  }));
}

void NotificationDemo::hideEvent(QHideEvent* event) {
    task_.cancel();
    QWidget::hideEvent(event);
}

void NotificationDemo::setShown(const std::vector<NotificationSample>& shown, bool animated) {
    // Compared before the list is replaced: only a longer list counts as an arrival, and one of
    // equal or smaller size shows at once.
    const bool added = shown.size() > shown_.size();
    shown_ = shown;
    // Puts a banner still coming in at its final place before the new one starts.
    animation_->stop();
    arrival_ = 1;
    if (added && animated) {
        animation_->start();
    }
    update();
}

void NotificationDemo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double step = bannerHeight + gap;
    const auto count = static_cast<int>(shown_.size());
    for (int row = 0; row < count; ++row) {
        // The list is in order of arrival but row 0 is the top, so the index runs backwards: with
        // three samples, row 0 takes index 2 and row 2 takes index 0.
        const NotificationSample& sample = shown_[static_cast<std::size_t>(count - 1 - row)];
        QRectF card(0, row * step, width(), bannerHeight);
        painter.save();
        if (row == 0 && arrival_ < 1) {
            // Grows from 94 % at its top centre, fading in from the top edge.
            const double progress = std::clamp(arrival_, 0.0, 1.0);
            // At arrival_ 0.5 the card has 97 % of its size, half its opacity, and starts 7 above
            // its place. The two sideways shifts around the scale keep its centre line fixed.
            const double scale = 0.94 + 0.06 * arrival_;
            painter.setOpacity(progress);
            painter.translate(width() / 2.0, -(1 - progress) * 14);
            painter.scale(scale, scale);
            painter.translate(-width() / 2.0, 0);
        } else if (arrival_ < 1) {
            // Older cards start one step higher, where they were before the arrival, and slide
            // down: at arrival_ 0, row 1 sits at 70 - 70 = 0.
            card.translate(0, -(1 - arrival_) * step);
        }
        paintBanner(painter, sample, card);
        painter.restore();
    }
}

void NotificationDemo::paintBanner(QPainter& painter, const NotificationSample& sample, const QRectF& card) {
    // The shadow is drawn first, so that the card's fill covers its middle.
    painter.drawPixmap(QPointF(card.left() - 10, card.top() - 10 + 3),
                       softShadow(card.size().toSize(), 18, 10, 0.06));
    QPainterPath shape;
    shape.addRoundedRect(card, 18, 18);
    painter.fillPath(shape, resolved(surfaceColor(ThemeSettings::shared()), this));
    painter.setPen(QPen(resolved(hairlineColor, this), 0.5));
    painter.drawPath(shape);

    // The avatar is a parentless widget that lives for this call only. Passing DrawChildren alone
    // leaves its window background out, so the card shows around it.
    Avatar avatar(sample.name, sample.address, 36);
    const QPointF avatarAt(card.left() + 14, card.center().y() - 18);
    painter.save();
    painter.translate(avatarAt);
    avatar.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.restore();

    const double textLeft = avatarAt.x() + 36 + 12;
    // The text begins 62 from the card's left edge and stops 14 before its right: a card 400 wide
    // leaves 324.
    const double textWidth = card.right() - 14 - textLeft;
    const QFont nameFont = themeFont(13.5, QFont::DemiBold);
    const QFont ageFont = themeFont(12);
    const QFont subjectFont = themeFont(13);
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF subjectMetrics(subjectFont);
    // Name line, gap of 2 and subject line are centred as one block.
    const double top = card.center().y() - (nameMetrics.height() + 2 + subjectMetrics.height()) / 2;

    const QString age = QString::fromStdString(sample.age);
    const double ageWidth = QFontMetricsF(ageFont).horizontalAdvance(age);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    painter.setFont(ageFont);
    painter.setPen(secondary);
    painter.drawText(QRectF(textLeft, top, textWidth, nameMetrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, age);
    painter.setFont(nameFont);
    painter.setPen(palette().color(QPalette::WindowText));
    // The name gets what the age leaves, less a gap of 8, and is elided so that it does not run
    // into the age.
    painter.drawText(QRectF(textLeft, top, textWidth - ageWidth - 8, nameMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(QString::fromStdString(sample.name), Qt::ElideRight,
                                            textWidth - ageWidth - 8));
    painter.setFont(subjectFont);
    painter.setPen(secondary);
    painter.drawText(
        QRectF(textLeft, top + nameMetrics.height() + 2, textWidth, subjectMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        subjectMetrics.elidedText(QString::fromStdString(sample.subject), Qt::ElideRight, textWidth));
}

} // namespace tolvex
