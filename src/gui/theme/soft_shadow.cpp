/*
 * Draws a rounded rectangle into an image with a margin, blurs its alpha into that margin and
 * caches the resulting pixmap. The cache key holds every input of softShadow(), so a repaint with
 * the same values costs only a lookup. paintSheetShadow() adds fixed values and an offset on top.
 */
#include "gui/theme/soft_shadow.h"

#include <QCache>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRect>

#include <vector>

namespace tolvex {
namespace {

// One horizontal and one vertical box pass over the alpha channel; three of them approach a Gaussian.
// The passes run on a copy of the alpha values, written back once.
void boxBlur(QImage& image, int radius) {
    const int width = image.width();
    const int height = image.height();
    std::vector<int> alpha(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const auto* const row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            alpha[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)] = qAlpha(row[x]);
        }
    }
    // Sized for the longer side so that rows and columns can both use it.
    std::vector<int> line(static_cast<std::size_t>(std::max(width, height)));
    const auto pass = [&](bool horizontal) {
        const int count = horizontal ? width : height;
        const int lines = horizontal ? height : width;
        // Neighbours are 1 apart along a row and one width apart down a column, so one loop serves
        // both directions.
        const std::size_t step = horizontal ? 1 : static_cast<std::size_t>(width);
        for (int l = 0; l < lines; ++l) {
            int* const first =
                alpha.data() + (horizontal ? static_cast<std::size_t>(l) * static_cast<std::size_t>(width)
                                           : static_cast<std::size_t>(l));
            // The results overwrite the pixels in place, while the window still needs the old
            // values behind it; it reads them from this copy.
            for (int i = 0; i < count; ++i) {
                line[static_cast<std::size_t>(i)] = first[static_cast<std::size_t>(i) * step];
            }
            int sum = 0;
            // The first window is centred on pixel 0. Places outside the image count as 0, so the
            // shadow fades towards the border.
            for (int i = -radius; i <= radius; ++i) {
                sum += (i >= 0 && i < count) ? line[static_cast<std::size_t>(i)] : 0;
            }
            for (int i = 0; i < count; ++i) {
                first[static_cast<std::size_t>(i) * step] = sum / (2 * radius + 1);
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
    for (int y = 0; y < height; ++y) {
        auto* const row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            row[x] = qRgba(0, 0, 0,
                           alpha[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                 static_cast<std::size_t>(x)]);
        }
    }
}

} // namespace

QPixmap softShadow(QSize size, double cornerRadius, int blur, double opacity) {
    // Each entry has the default cost of 1, so the cache holds up to 64 pixmaps.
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
        // The inner block ends the painter before the blur touches the pixels.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(blur, blur, size.width(), size.height()), cornerRadius, cornerRadius);
        painter.fillPath(shape, QColor(0, 0, 0, qRound(opacity * 255)));
    }
    // Three rounds each spread the alpha by this radius: a blur of 30 gives 10, and 3 × 10 just
    // fills the margin.
    boxBlur(image, qMax(1, blur / 3));
    auto* made = new QPixmap(QPixmap::fromImage(image));
    // The cache owns the pixmap after insert() and may delete it, so the copy to return is taken
    // first.
    const QPixmap out = *made;
    cache.insert(key, made);
    return out;
}

void paintSheetShadow(QPainter& painter, const QRect& panel, double cornerRadius) {
    constexpr int blur = 30;
    constexpr int drop = 14;
    // The image starts 30 before the panel because of its margin, then moves 14 down: it reaches
    // 30 − 14 = 16 above and 30 + 14 = 44 below.
    painter.drawPixmap(panel.topLeft() + QPoint(-blur, -blur + drop),
                       softShadow(panel.size(), cornerRadius, blur, 0.35));
}

} // namespace tolvex
