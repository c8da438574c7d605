/*
 * Draws a sender's round picture through one static paint function, which serves both the widget
 * and callers that have only a painter. A usable logo is cropped to the circle; otherwise the
 * initials stand on a colour derived from the address. The ring comes last, outside the circle's
 * clip.
 */
#include "gui/theme/avatar.h"

#include "app/theme/avatar_initials.h"
#include "app/theme/palette.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QPainter>
#include <QPainterPath>

namespace tolvex {

Avatar::Avatar(std::string name, std::string address, double size, std::optional<QColor> ring,
               std::optional<QImage> logo, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), address_(std::move(address)), size_(size),
      ring_(std::move(ring)), logo_(std::move(logo)) {
    setFixedSize(sizeHint());
    setAccessibleName({});
    // Clicks and hovering pass through to whatever lies beneath the picture.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

std::string Avatar::initials(const std::string& name, const std::string& address) {
    return avatarInitials(name, address);
}

QSize Avatar::sizeHint() const {
    // Rounded up to whole points: a size of 36 gives 36, or 41 with a ring, and 36.5 gives 37.
    const int side = qCeil(size_ + (ring_ ? 5 : 0));
    return {side, side};
}

void Avatar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), name_, address_, size_, ring_, logo_ ? &*logo_ : nullptr, this);
}

void Avatar::paint(QPainter& painter, const QRectF& box, const std::string& name, const std::string& address,
                   double size, const std::optional<QColor>& ring, const QImage* logo,
                   const QWidget* widget) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double inset = ring ? 2.5 : 0;
    // Placed from the box's top left corner; the box's own width and height are not used, so a
    // larger box does not centre the picture.
    const QRectF picture(box.left() + inset, box.top() + inset, size, size);
    QPainterPath circle;
    circle.addEllipse(picture);
    painter.save();
    // Intersecting keeps a clip the caller has already set. The inner save and restore end this
    // clip before the ring, which it would cut off.
    painter.setClipPath(circle, Qt::IntersectClip);
    if (logo != nullptr && !logo->isNull()) {
        // White shows through the transparent parts of a logo.
        painter.fillPath(circle, Qt::white);
        // Fill the square, keeping the aspect ratio; what overflows is cut away.
        const QSizeF scaled = QSizeF(logo->size()).scaled(picture.size(), Qt::KeepAspectRatioByExpanding);
        // For a picture of 40, a logo of 200 by 100 is scaled to 80 by 40 and loses 20 at each
        // side.
        const QRectF target(picture.center().x() - scaled.width() / 2,
                            picture.center().y() - scaled.height() / 2, scaled.width(), scaled.height());
        painter.drawImage(target, *logo);
    } else {
        painter.fillPath(circle, resolved(avatarColor(address), widget));
        painter.setFont(roundedFont(size * 0.36, QFont::DemiBold));
        painter.setPen(primaryText(widget, 0.75));
        painter.drawText(picture, Qt::AlignCenter, QString::fromStdString(initials(name, address)));
    }
    painter.restore();
    if (ring) {
        painter.setPen(QPen(*ring, 2));
        painter.setBrush(Qt::NoBrush);
        // The pen straddles its line, so moving in by 1 keeps the 2-point ring inside the box and
        // leaves 0.5 between it and the picture.
        painter.drawEllipse(QRectF(box.left(), box.top(), size + 5, size + 5).adjusted(1, 1, -1, -1));
    }
    painter.restore();
}

} // namespace tolvex
