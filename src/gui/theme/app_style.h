// Fusion with the app's own scroll bars: a thin rounded handle over a clear track, no arrow buttons, the
// handle stronger while hovered or dragged. Everything else is Fusion's.
#pragma once

#include <QProxyStyle>

namespace tolvex {

class AppStyle final : public QProxyStyle {
    Q_OBJECT
public:
    AppStyle();

    static constexpr int scrollBarExtent = 10;
    static constexpr int minimumHandle = 28;

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};

} // namespace tolvex
