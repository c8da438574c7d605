/*
 * Saves a widget as a PNG in the build folder's screenshots directory, replacing an older picture;
 * a failed save fails the test but lets it go on.
 */
#include "gui/screenshots.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>

namespace tolvex::test {

void saveScreenshot(QWidget& widget, const std::string& name) {
    const std::filesystem::path folder = std::filesystem::path(TOLVEX_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(folder);
    const QString file = QString::fromStdString((folder / (name + ".png")).string());
    EXPECT_TRUE(widget.grab().save(file)) << file.toStdString();
}

} // namespace tolvex::test
