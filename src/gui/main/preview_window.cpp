/*
 * Picks a kind for the file from its MIME type, builds the matching widget and fills the window
 * with it. Each builder for images, PDFs and text returns null when the file cannot be read, and
 * the constructor then falls back to the icon panel. Closing runs through closeEvent(), where
 * byUser_ decides whether the owner is told. The window deletes itself on close, so holders need a
 * pointer that notices this.
 */
#include "gui/main/preview_window.h"

#include "gui/theme/theme_fonts.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPdfDocument>
#include <QPdfView>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

namespace tolvex {

namespace {

QString pathText(const std::filesystem::path& file) {
    return QString::fromStdString(file.string());
}

// Fits its image into the space it is given, keeping the proportions and never enlarging.
class FittedImage final : public QLabel {
public:
    explicit FittedImage(QImage image, QWidget* parent) : QLabel(parent), image_(std::move(image)) {
        setAlignment(Qt::AlignCenter);
        // A label showing a pixmap would otherwise ask for at least the pixmap's size, and the
        // window could not be made smaller than the picture.
        setMinimumSize(1, 1);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // Works in device pixels to stay sharp on dense screens. At ratio 2, a 400x300 label has
        // 800x600 of room; a 1600x900 image is scaled to 800x450 and, with the ratio set on it,
        // covers 400x225. Scaling starts from the untouched image_ on each resize, so quality does
        // not wear off.
        const QSize room = size() * devicePixelRatioF();
        QImage fitted = image_.width() > room.width() || image_.height() > room.height()
                            ? image_.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                            : image_;
        fitted.setDevicePixelRatio(devicePixelRatioF());
        setPixmap(QPixmap::fromImage(fitted));
    }

private:
    QImage image_;
};

} // namespace

PreviewWindow::PreviewWindow(const std::filesystem::path& file, std::function<void()> closed, QWidget* parent)
    : QWidget(parent, Qt::Window), file_(file), closed_(std::move(closed)), kind_(kindOf(file)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromStdString(file.filename().string()));
    resize(760, 820);
    auto* const layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* content = nullptr;
    switch (kind_) {
    case Kind::image:
        content = makeImage();
        break;
    case Kind::pdf:
        content = makePdf();
        break;
    case Kind::text:
        content = makeText();
        break;
    case Kind::other:
        break;
    }
    // Damaged or unreadable files end here. kind_ is corrected too, so kind() reports what is
    // shown and not what the MIME type promised.
    if (content == nullptr) {
        kind_ = Kind::other;
        content = makeOther();
    }
    layout->addWidget(content);
}

// The order matters: an SVG is XML and so also inherits text/plain. Testing images first shows it
// as a picture when Qt has a reader for it, and as its source text otherwise.
PreviewWindow::Kind PreviewWindow::kindOf(const std::filesystem::path& file) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(pathText(file));
    if (type.inherits(QStringLiteral("application/pdf"))) {
        return Kind::pdf;
    }
    if (type.name().startsWith(QStringLiteral("image/")) &&
        QImageReader::supportedMimeTypes().contains(type.name().toLatin1())) {
        return Kind::image;
    }
    if (type.inherits(QStringLiteral("text/plain"))) {
        return Kind::text;
    }
    return Kind::other;
}

QWidget* PreviewWindow::makeImage() {
    QImageReader reader(pathText(file_));
    // Must be set before read(), which then applies the orientation stored in the file, as in
    // photos taken with a turned camera.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) {
        return nullptr;
    }
    return new FittedImage(std::move(image), this);
}

QWidget* PreviewWindow::makePdf() {
    auto* const document = new QPdfDocument(this);
    // A password-protected PDF fails to load and one without pages has nothing to show; both give
    // the icon panel. The document belongs to the window because the view does not take ownership
    // of it.
    if (document->load(pathText(file_)) != QPdfDocument::Error::None || document->pageCount() == 0) {
        return nullptr;
    }
    auto* const view = new QPdfView(this);
    view->setDocument(document);
    view->setPageMode(QPdfView::PageMode::MultiPage);
    view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    return view;
}

QWidget* PreviewWindow::makeText() {
    QFile source(pathText(file_));
    if (!source.open(QIODevice::ReadOnly)) {
        return nullptr;
    }
    // Caps memory and layout work at 2,097,152 bytes, however large the file is. Bytes that are
    // not valid UTF-8, such as a character cut in two at the cap, turn into replacement
    // characters.
    const QByteArray bytes = source.read(textLimit);
    auto* const text = new QPlainTextEdit(this);
    text->setReadOnly(true);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text->setPlainText(QString::fromUtf8(bytes));
    return text;
}

QWidget* PreviewWindow::makeOther() {
    auto* const panel = new QWidget(this);
    auto* const layout = new QVBoxLayout(panel);
    layout->setSpacing(8);
    layout->addStretch(1);
    const QMimeType type = QMimeDatabase().mimeTypeForFile(pathText(file_));
    // Goes from the exact type to its family to a plain page: a zip file tries application-zip,
    // then package-x-generic, then text-x-generic.
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) {
        icon = QIcon::fromTheme(type.genericIconName(), QIcon::fromTheme(QStringLiteral("text-x-generic")));
    }
    auto* const picture = new QLabel(panel);
    picture->setObjectName(QStringLiteral("icon"));
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(icon.pixmap(96, 96));
    layout->addWidget(picture);
    auto* const name = new QLabel(QString::fromStdString(file_.filename().string()), panel);
    name->setObjectName(QStringLiteral("name"));
    // Keeps a file name such as "<b>report.zip" from being read as markup.
    name->setTextFormat(Qt::PlainText);
    name->setAlignment(Qt::AlignCenter);
    name->setFont(themeFont(15, QFont::DemiBold));
    layout->addWidget(name);
    auto* const size = new QLabel(QLocale().formattedDataSize(QFileInfo(pathText(file_)).size()), panel);
    size->setObjectName(QStringLiteral("size"));
    size->setTextFormat(Qt::PlainText);
    size->setAlignment(Qt::AlignCenter);
    layout->addWidget(size);
    layout->addStretch(1);
    return panel;
}

void PreviewWindow::dismiss() {
    // Set before close(), which calls closeEvent() before it returns.
    byUser_ = false;
    close();
}

void PreviewWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (byUser_ && closed_) {
        closed_();
    }
}

} // namespace tolvex
