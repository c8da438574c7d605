/*
 * Draws one attachment as a capsule and turns clicks, keys and menu choices into calls on the
 * model. The icon and name are settled once in the constructor, while the size text is formed anew
 * for each measurement and each painting. sizeHint() and paintEvent() add up the same paddings and
 * gaps, so a change to one must be made in the other.
 */
#include "gui/reader/attachments/attachment_chip.h"

#include "app/app_model.h"
#include "app/theme/palette.h"
#include "gui/logic/byte_count_text.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tolvex {

namespace {

constexpr double captionSize = 10;
constexpr int horizontalPadding = 8;
constexpr int verticalPadding = 4;
constexpr int gap = 6;
constexpr int iconSize = 18;

QFont chipFont() {
    return themeFont(captionSize);
}

} // namespace

AttachmentChip::AttachmentChip(std::shared_ptr<AppModel> model, MailAttachment file, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), file_(std::move(file)),
      name_(QString::fromStdString(file_.filename)) {
    // Makes sure the desktop's icon theme is the one looked in.
    SymbolRegistry::icon({});
    const QString generic = QStringLiteral("application-x-generic");
    // The second icon is the fallback for a theme that lacks the first.
    icon_ = QIcon::fromTheme(iconName(file_.filename, file_.mimeType), QIcon::fromTheme(generic));
    setFont(chipFont());
    // Tab reaches the chip, but a click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Click to preview %1; more in the menu").arg(name_));
    setAccessibleName(name_);
    // Never wider than its ideal width; narrower (the name cut short) only when the row is.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QString AttachmentChip::iconName(const std::string& filename, const std::string& mimeType) {
    // Repeated here because this static method can be called before any chip has been made.
    SymbolRegistry::icon({});
    const QMimeDatabase types;
    const QString suffix = QFileInfo(QString::fromStdString(filename)).suffix();
    QMimeType type;
    // The name's extension wins over the declared type: "report.pdf" sent as
    // application/octet-stream still counts as a PDF. A name without an extension, or with an
    // unknown one, falls through to the MIME type.
    if (!suffix.isEmpty()) {
        type = types.mimeTypeForFile(QString::fromStdString(filename), QMimeDatabase::MatchExtension);
    }
    // isDefault() is true for application/octet-stream, which says nothing about the content and
    // so counts as not found.
    if (!type.isValid() || type.isDefault()) {
        type = types.mimeTypeForName(QString::fromStdString(mimeType));
    }
    if (!type.isValid() || type.isDefault()) {
        return QStringLiteral("application-x-generic");
    }
    // The theme may only have the generic icon of the type's family.
    return QIcon::hasThemeIcon(type.iconName()) ? type.iconName() : type.genericIconName();
}

QString AttachmentChip::sizeText() const {
    return QString::fromStdString(byteCountText(static_cast<std::int64_t>(file_.size())));
}

QSize AttachmentChip::sizeHint() const {
    const QFontMetrics metrics(font());
    // Rounded up from the exact advances, so that the name at its ideal width is never cut short.
    const QFontMetricsF exact(font());
    // With a name of 80.3 and a size text of 30.2 this gives 8+18+6+81+1+6+31+8 = 159.
    // paintEvent() then has 159-32-6-31-8 = 82 for the name, one more than its rounded width.
    const int width = horizontalPadding + iconSize + gap +
                      static_cast<int>(std::ceil(exact.horizontalAdvance(name_))) + 1 + gap +
                      static_cast<int>(std::ceil(exact.horizontalAdvance(sizeText()))) + horizontalPadding;
    return {width, std::max(iconSize, metrics.height()) + 2 * verticalPadding};
}

QSize AttachmentChip::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    const int width = horizontalPadding + iconSize + gap + metrics.horizontalAdvance(QStringLiteral("a…b")) +
                      gap + metrics.horizontalAdvance(sizeText()) + horizontalPadding;
    // A name shorter than the sample would make the minimum exceed the ideal width, so the ideal
    // is the cap. The size text is counted in full, as only the name is ever shortened.
    return {std::min(width, sizeHint().width()), sizeHint().height()};
}

void AttachmentChip::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(resolved(fieldFillColor, this));
    // A radius of half the height makes both ends half circles.
    painter.drawRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        painter.setPen(QPen(accentColor(this), 1.5));
        painter.setBrush(Qt::NoBrush);
        // Moved in by half the pen's width, so the whole 1.5 stroke lies inside the widget and is
        // not clipped.
        painter.drawRoundedRect(bounds.adjusted(0.75, 0.75, -0.75, -0.75), bounds.height() / 2 - 1,
                                bounds.height() / 2 - 1);
    }

    const QFontMetrics metrics(font());
    const QString size = sizeText();
    const int sizeWidth = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(size)));
    int x = horizontalPadding;
    const int middle = height() / 2;
    icon_.paint(&painter, QRect(x, middle - iconSize / 2, iconSize, iconSize));
    x += iconSize + gap;
    // What is left between the icon and the size text. On a very narrow chip this would be
    // negative, so it stops at 0.
    const int nameRoom = std::max(0, width() - x - gap - sizeWidth - horizontalPadding);
    painter.setPen(primaryText(this, 1.0));
    painter.drawText(QRect(x, 0, nameRoom, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     metrics.elidedText(name_, Qt::ElideMiddle, nameRoom));
    painter.setPen(primaryText(this, 0.55));
    painter.drawText(QRect(width() - horizontalPadding - sizeWidth, 0, sizeWidth, height()),
                     Qt::AlignVCenter | Qt::AlignLeft, size);
}

// The caller owns the menu, and the chip is its parent as well. The actions refer to the chip and
// read file_ when chosen, so the menu must not be used after the chip is gone.
std::unique_ptr<QMenu> AttachmentChip::makeMenu() {
    auto menu = std::make_unique<QMenu>(this);
    menu->addAction(QStringLiteral("Preview"), this, [this] { model_->quickLookAttachment(file_); });
    menu->addAction(QStringLiteral("Open"), this, [this] { model_->openAttachment(file_); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Save As…"), this, [this] { model_->saveAttachment(file_); });
    return menu;
}

void AttachmentChip::mouseReleaseEvent(QMouseEvent* event) {
    // Acts on release and only inside the chip, so a press can be called off by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        model_->quickLookAttachment(file_);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void AttachmentChip::keyPressEvent(QKeyEvent* event) {
    // Key_Enter is the keypad's key and Key_Return the main one. Other keys go to the base class,
    // which lets the parent have them.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        model_->quickLookAttachment(file_);
        return;
    }
    QWidget::keyPressEvent(event);
}

void AttachmentChip::contextMenuEvent(QContextMenuEvent* event) {
    const std::unique_ptr<QMenu> menu = makeMenu();
    // exec() waits until the menu closes, so the local owner outlives its use. Opened from the
    // keyboard, the menu hangs from the chip's lower left corner, as the pointer may be anywhere.
    menu->exec(event->reason() == QContextMenuEvent::Mouse ? event->globalPos()
                                                           : mapToGlobal(QPoint(0, height())));
}

} // namespace tolvex
