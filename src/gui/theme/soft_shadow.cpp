#include "gui/theme/soft_shadow.h"

#include <QCache>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <vector>

namespace tolvex {
namespace {

// One horizontal and one vertical box pass over the alpha channel; three of them approach a Gaussian.
void boxBlur(QImage& image, int radius) {
    const int width = image.width();
    const int height = image.height();
    std::vector<int> line(static_cast<std::size_t>(std::max(width, height)));
    const auto pass = [&](bool horizontal) {
        const int count = horizontal ? width : height;
        const int lines = horizontal ? height : width;
        for (int l = 0; l < lines; ++l) {
            for (int i = 0; i < count; ++i) {
                const int x = horizontal ? i : l;
                const int y = horizontal ? l : i;
                line[static_cast<std::size_t>(i)] = qAlpha(image.pixel(x, y));
            }
            int sum = 0;
            for (int i = -radius; i <= radius; ++i) {
                sum += (i >= 0 && i < count) ? line[static_cast<std::size_t>(i)] : 0;
            }
            for (int i = 0; i < count; ++i) {
                const int x = horizontal ? i : l;
                const int y = horizontal ? l : i;
                image.setPixel(x, y, qRgba(0, 0, 0, sum / (2 * radius + 1)));
                const int out = i - radius;
                const int in = i + radius + 1;
                sum -= (out >= 0) ? line[static_cast<std::size_t>(out)] : 0;
                sum += (in < count) ? line[static_cast<std::size_t>(in)] : 0;
            }
        }
    };
    for (int round = 0; round < 3; ++round) {
        pass(true);
        pass(false);
    }
}

} // namespace

QPixmap softShadow(QSize size, double cornerRadius, int blur, double opacity) {
    static QCache<QString, QPixmap> cache(64);
    const QString key = QStringLiteral("%1x%2/%3/%4/%5")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(cornerRadius)
                            .arg(blur)
                            .arg(opacity);
    if (const QPixmap* hit = cache.object(key)) {
        return *hit;
    }
    QImage image(size + QSize(2 * blur, 2 * blur), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(blur, blur, size.width(), size.height()), cornerRadius, cornerRadius);
        painter.fillPath(shape, QColor(0, 0, 0, qRound(opacity * 255)));
    }
    boxBlur(image, qMax(1, blur / 3));
    auto* made = new QPixmap(QPixmap::fromImage(image));
    const QPixmap out = *made;
    cache.insert(key, made);
    return out;
}

} // namespace tolvex
