/*
 * Decodes logo bytes to an image, scales it to a fixed square and encodes that as PNG in memory.
 * Undecodable input or a failed encoding gives nullopt.
 */
#include "gui/system/qt_logo_rasterizer.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace tolvex {

namespace {

constexpr int side = 128;

// Tries Qt's image formats first and draws the data as SVG only when they fail. A null image means
// that neither could read it.
QImage decode(const QByteArray& data) {
    QImage image = QImage::fromData(data);
    if (!image.isNull()) {
        return image;
    }
    QSvgRenderer renderer(data);
    const QSize size = renderer.defaultSize();
    if (!renderer.isValid() || size.width() <= 0 || size.height() <= 0) {
        return {};
    }
    QImage drawn(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, which would show wherever the drawing leaves gaps.
    drawn.fill(Qt::transparent);
    QPainter painter(&drawn);
    renderer.render(&painter, QRectF(0, 0, side, side));
    return drawn;
}

} // namespace

std::optional<std::vector<std::uint8_t>>
QtLogoRasterizer::rasterize(const std::vector<std::uint8_t>& image) const {
    const QByteArray data(reinterpret_cast<const char*>(image.data()), static_cast<qsizetype>(image.size()));
    const QImage decoded = decode(data);
    if (decoded.isNull() || decoded.width() <= 0 || decoded.height() <= 0) {
        return std::nullopt;
    }
    // A 200 by 100 image becomes 128 by 128, so its proportions change.
    const QImage square = decoded.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    // The buffer writes straight into png, which must outlive it.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!square.save(&buffer, "PNG")) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(png.begin(), png.end());
}

} // namespace tolvex
