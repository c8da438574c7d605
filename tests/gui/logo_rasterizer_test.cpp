// Logos of any format Qt reads become a 128 by 128 PNG; other data none.
#include "gui/qt_application.h"
#include "gui/system/qt_logo_rasterizer.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <string>

namespace tolvex {
namespace {

std::vector<std::uint8_t> bytes(const QByteArray& data) {
    return {data.begin(), data.end()};
}

// The buffer writes straight into the byte array, so the encoded image is there as soon as save
// returns.
QByteArray encoded(const QImage& image, const char* format) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return data;
}

TEST(LogoRasterizer, StretchesEveryReadableImageToA128PixelSquarePNG) {
    // With sides of 4 to 1, scaling that kept the proportions would give 128 by 32 and fail the
    // size check.
    QImage wide(40, 10, QImage::Format_RGB32);
    wide.fill(Qt::red);
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='32'>"
                            "<rect width='64' height='32' fill='#00f'/></svg>";
    // Well-formed SVG, but 0 by 0 in size, so it must give no PNG, just like plain text or no
    // data.
    const std::string emptySvg = "<svg xmlns='http://www.w3.org/2000/svg' width='0' height='0'></svg>";
    struct Case {
        std::string name;
        std::vector<std::uint8_t> data;
        bool image;
    };
    const std::vector<Case> cases = {
        {"png", bytes(encoded(wide, "PNG")), true},
        {"jpeg", bytes(encoded(wide, "JPEG")), true},
        {"svg", bytes(QByteArray::fromStdString(svg)), true},
        {"svg without a size", bytes(QByteArray::fromStdString(emptySvg)), false},
        {"text", bytes(QByteArray("not an image")), false},
        {"nothing", {}, false},
    };
    const QtLogoRasterizer rasterizer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto png = rasterizer.rasterize(c.data);
        // Stops the test when an image is missing or unexpected; the cases without an image have
        // nothing more to check.
        ASSERT_EQ(png.has_value(), c.image);
        if (png) {
            // If the bytes cannot be decoded the image is null and its size 0 by 0, so the size
            // check below catches that too.
            const QImage decoded =
                QImage::fromData(QByteArray(reinterpret_cast<const char*>(png->data()), png->size()), "PNG");
            EXPECT_EQ(decoded.size(), QSize(128, 128));
        }
    }
}

} // namespace
} // namespace tolvex
