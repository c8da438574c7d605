// The preview window bound to the model's previewURL: what each kind of file shows, and that closing
// the window clears the model's file while clearing the file closes the window.
#include "app/model_fixture.h"
#include "gui/main/preview_presenter.h"
#include "gui/main/preview_window.h"
#include "gui/qt_application.h"
#include "gui/screenshots.h"
#include "gui/theme_environment.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPdfView>
#include <QPdfWriter>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <fstream>

namespace tolvex {
namespace {

// Checks the preview window first by itself and then bound to the model. Before each test a
// temporary folder receives a picture, a PDF, a text and an archive, which the windows open by
// path. The binding runs both ways through previewURL: setting it opens a window, closing the
// window empties it, and emptying it closes the window. These effects are checked after pending
// events have been processed.
class PreviewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useTemporaryThemeSettings(); }
    void SetUp() override {
        // The application must exist before the painter below draws text, as Qt's fonts depend on
        // it.
        test::qtApplication();
        QImage image(64, 40, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        image.save(QString::fromStdString((folder() / "photo.png").string()));
        QPdfWriter writer(QString::fromStdString((folder() / "invoice.pdf").string()));
        QPainter painter(&writer);
        painter.drawText(QPointF(100, 100), QStringLiteral("Invoice"));
        // Completes the PDF, so the file is whole before a test opens it.
        painter.end();
        std::ofstream(folder() / "notes.txt") << "<b>x</b> & more\n";
        // The count covers the 15 characters and the literal's closing zero byte. A shorter text
        // with the same count would read past its end.
        std::ofstream(folder() / "archive.zip", std::ios::binary) << std::string("PK\x03\x04 not really", 16);
    }
    std::filesystem::path folder() const { return fixture_.folder.path(); }

    // Declared before the model, which is made from it, and therefore destroyed after it.
    test::ModelFixture fixture_;
    std::shared_ptr<AppModel> model_ = fixture_.makeModel();
};

TEST_F(PreviewTest, EachKindShowsItsOwnView) {
    struct Case {
        std::string file;
        PreviewWindow::Kind kind;
    };
    for (const Case& row : std::vector<Case>{{"photo.png", PreviewWindow::Kind::image},
                                             {"invoice.pdf", PreviewWindow::Kind::pdf},
                                             {"notes.txt", PreviewWindow::Kind::text},
                                             {"archive.zip", PreviewWindow::Kind::other}}) {
        // kindOf answers for a path without a window; window.kind() tells what the window really
        // shows. They agree for these files but can differ, as the broken picture below proves.
        EXPECT_EQ(PreviewWindow::kindOf(folder() / row.file), row.kind) << row.file;
        PreviewWindow window(folder() / row.file, {});
        EXPECT_EQ(window.kind(), row.kind) << row.file;
        EXPECT_EQ(window.windowTitle().toStdString(), row.file);
    }
    PreviewWindow text(folder() / "notes.txt", {});
    // The tags must appear as typed. A view that took the text as HTML would show only "x & more".
    EXPECT_EQ(text.findChild<QPlainTextEdit*>()->toPlainText(), "<b>x</b> & more\n");
    PreviewWindow pdf(folder() / "invoice.pdf", {});
    EXPECT_NE(pdf.findChild<QPdfView*>(), nullptr);
    PreviewWindow other(folder() / "archive.zip", {});
    EXPECT_EQ(other.findChild<QLabel*>("name")->text(), "archive.zip");
    EXPECT_FALSE(other.findChild<QLabel*>("size")->text().isEmpty());
    // A file that does not read as its kind falls back to the name and size.
    std::ofstream(folder() / "broken.png") << "not an image";
    PreviewWindow broken(folder() / "broken.png", {});
    EXPECT_EQ(broken.kind(), PreviewWindow::Kind::other);
    other.resize(420, 320);
    test::saveScreenshot(other, "main-window-preview-other");
}

TEST_F(PreviewTest, ClosingClearsTheModelsFileAndClearingClosesTheWindow) {
    QWidget host;
    presentPreview(&host, model_);
    host.show();
    model_->previewURL = folder() / "photo.png";
    QApplication::processEvents();
    auto* window = host.findChild<PreviewWindow*>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    window->close();
    QApplication::processEvents();
    EXPECT_EQ(model_->previewURL.get(), std::nullopt);

    model_->previewURL = folder() / "notes.txt";
    QApplication::processEvents();
    // The old pointer belongs to the closed window, so the new one is looked up again.
    window = host.findChild<PreviewWindow*>();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->file(), folder() / "notes.txt");
    model_->previewURL = std::nullopt;
    QApplication::processEvents();
    // A deferred delete is not carried out by processEvents at this level, so it is delivered
    // explicitly before the window is expected to be gone from the host.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(host.findChild<PreviewWindow*>(), nullptr);
}

} // namespace
} // namespace tolvex
