/*
 * Wraps Fusion and takes over scroll bars alone, passing other controls and metrics on to it. The
 * metrics give a bar its thickness, subControlRect divides its length into handle and track, and
 * drawing asks subControlRect for the handle, so the painted handle sits where the mouse finds it.
 */
#include "gui/theme/app_style.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionSlider>

#include <algorithm>

namespace tolvex {

AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
    setObjectName(QStringLiteral("tolvex"));
}

int AppStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
    case PM_ScrollBarExtent:
        return scrollBarExtent;
    case PM_ScrollBarSliderMin:
        return minimumHandle;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QRect AppStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                               const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }
    // The whole bar is the track: the handle's length is the page's share of it.
    const QRect whole = bar->rect;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const int length = horizontal ? whole.width() : whole.height();
    // Widened before subtracting, as the span between two ints can overflow an int.
    const qint64 range = qint64(bar->maximum) - bar->minimum;
    int handle = length;
    if (range > 0) {
        // With a length of 200, a range of 300 and a page of 100, the handle is 200 * 100 / 400 =
        // 50. With a range of 9900 it would be 2, and the clamp below raises it to 28.
        handle = int(qint64(length) * bar->pageStep / (range + bar->pageStep));
    }
    // The lower bound gives way on a bar shorter than 28, because std::clamp needs its low bound
    // not to exceed the high one.
    handle = std::clamp(handle, std::min(length, minimumHandle), length);
    // The handle travels over the length it leaves free. In the example above, position 150 of 300
    // gives 75 of the free 150, so the parts are 0-75, 75-125 and 125-200.
    const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                              length - handle, bar->upsideDown);
    const auto along = [&](int from, int size) {
        return horizontal ? QRect(whole.x() + from, whole.y(), size, whole.height())
                          : QRect(whole.x(), whole.y() + from, whole.width(), size);
    };
    QRect rect;
    switch (sub) {
    case SC_ScrollBarGroove:
        rect = whole;
        break;
    case SC_ScrollBarSlider:
        rect = along(start, handle);
        break;
    case SC_ScrollBarSubPage:
        rect = along(0, start);
        break;
    case SC_ScrollBarAddPage:
        rect = along(start + handle, length - start - handle);
        break;
    default:
        // No arrow buttons.
        return QRect();
    }
    // Mirrors the parts for right-to-left layouts; a vertical bar's parts span the full width and
    // stay put.
    return visualRect(bar->direction, whole, rect);
}

void AppStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                  QPainter* painter, const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // With nothing to scroll the handle would fill the whole bar, so none is drawn.
    if (bar->maximum <= bar->minimum) {
        return;
    }
    // Hovering counts only over the handle, not over the track.
    const bool active = (bar->state & State_Sunken) ||
                        ((bar->state & State_MouseOver) && (bar->activeSubControls & SC_ScrollBarSlider));
    QColor colour = bar->palette.color(QPalette::WindowText);
    colour.setAlpha(active ? 130 : 70);
    // Only the painting is inset: a bar 10 thick shows a handle 6 thick with a radius of 3, while
    // the full 10 still takes the mouse.
    const QRectF handle =
        QRectF(subControlRect(control, option, SC_ScrollBarSlider, widget)).adjusted(2, 2, -2, -2);
    const qreal radius = std::min(handle.width(), handle.height()) / 2;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    painter->drawRoundedRect(handle, radius, radius);
    painter->restore();
}

} // namespace tolvex
