/*
 * Paints one sidebar entry by hand: background, icon, title with optional subtitle, and count. The
 * entry is taken at construction and not changed here afterwards; hover is the state that alters
 * the painting. Only the chevron is a child widget, made when the entry has a disclosure, and its
 * clicks run the toggle callback while a left click elsewhere on the row runs the action. The size
 * hints, resizeEvent() and paintEvent() share the same insets and icon helpers, so a change to one
 * of those measures has to suit all of them.
 */
#include "gui/sidebar/sidebar_row.h"

#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/main/spring_animation.h"
#include "gui/theme/focus_ring.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QTransform>
#include <QVariantAnimation>

#include <utility>

namespace tolvex {

namespace {

constexpr int indent = 22;
constexpr int horizontalInset = 10;
constexpr int spacing = 10;
constexpr int chevronSize = 18;

QFont titleFont(const SidebarEntry& entry) {
    return themeFont(entry.compact ? 13 : 13.5, entry.prominent ? QFont::DemiBold : QFont::Medium);
}

QFont subtitleFont() {
    return themeFont(11);
}

QFont countFont(bool unread) {
    return themeFont(12.5, unread ? QFont::DemiBold : QFont::Normal);
}

// Width kept for the icon, so titles line up whatever the icon is. The 26-point circles of a
// compact row are wider than its 20-point column and reach 3 points past it on both sides.
int iconColumn(const SidebarEntry& entry) {
    return entry.compact ? 20 : 26;
}

// Circle icons stay 26 points high even in compact rows, so they can set the row height in
// sizeHint().
int iconHeight(const SidebarEntry& entry) {
    if (entry.icon != SidebarEntry::Icon::symbol) {
        return 26;
    }
    return entry.compact ? 13 : 15;
}

} // namespace

SidebarRow::SidebarRow(SidebarEntry entry, std::function<void()> action, std::function<void()> toggle,
                       QWidget* parent)
    : QWidget(parent), entry_(std::move(entry)), action_(std::move(action)), toggle_(std::move(toggle)) {
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (entry_.help) {
        setToolTip(QString::fromStdString(*entry_.help));
    }
    QString accessible = QString::fromStdString(entry_.title);
    if (entry_.subtitle) {
        accessible += QStringLiteral(", ") + QString::fromStdString(*entry_.subtitle);
    }
    if (!countText().isEmpty()) {
        accessible += QStringLiteral(", ") + countText();
    }
    setAccessibleName(accessible);
    if (entry_.disclosure) {
        const bool open = *entry_.disclosure == SidebarEntry::Disclosure::open;
        chevron_ = new QToolButton(this);
        chevron_->setAutoRaise(true);
        chevron_->setFixedSize(chevronSize, chevronSize);
        chevron_->setIconSize(QSize(10, 10));
        chevron_->setToolTip(open ? QStringLiteral("Hide folders") : QStringLiteral("Show folders"));
        chevron_->setAccessibleName(chevron_->toolTip());
        chevron_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        setChevronAngle(open ? 90 : 0);
        FocusRing::attach(chevron_, chevronSize / 2.0);
        // The button takes its own mouse clicks, so opening or closing the folders does not also
        // run the row's action.
        connect(chevron_, &QToolButton::clicked, this, [this] {
            if (toggle_) {
                toggle_();
            }
        });
    }
}

// Needs a chevron. It renders the right-pointing arrow afresh and turns it by the full angle, so
// the steps of an animation don't add up or blur; 90 degrees points it down.
void SidebarRow::setChevronAngle(double degrees) {
    const QPixmap arrow =
        SymbolRegistry::pixmap("chevron.right", 10, primaryText(this, 0.55), devicePixelRatioF());
    chevron_->setIcon(QIcon(arrow.transformed(QTransform().rotate(degrees), Qt::SmoothTransformation)));
}

// Springs the chevron from the given angle to the one that fits the entry: from 0 to 90 when the
// entry is open. The start angle is set first, because the constructor has already shown the final
// one. Rows without a chevron ignore the call.
void SidebarRow::turnChevronFrom(double degrees) {
    if (chevron_ == nullptr) {
        return;
    }
    const double target = entry_.disclosure == SidebarEntry::Disclosure::open ? 90 : 0;
    setChevronAngle(degrees);
    QVariantAnimation* const turn = springAnimation(this, degrees, target);
    connect(turn, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setChevronAngle(value.toDouble()); });
    turn->start(QAbstractAnimation::DeleteWhenStopped);
}

// Zero and negative counts give an empty string, which leaves the count out of the accessible name
// and the painting and frees its space for the title.
QString SidebarRow::countText() const {
    return entry_.count > 0 ? QString::number(entry_.count) : QString();
}

QString SidebarRow::accountInitial() const {
    QString source = entry_.account ? QString::fromStdString(entry_.account->displayName) : QString();
    if (source.trimmed().isEmpty()) {
        source = QString::fromStdString(entry_.title);
    }
    if (source.isEmpty()) {
        return {};
    }
    // QString holds UTF-16, so a first character such as an emoji takes two units; cutting after
    // one would leave half a character.
    const int length = source.at(0).isHighSurrogate() && source.size() > 1 ? 2 : 1;
    return source.left(length).toUpper();
}

// Selection wins over hover. The transparent result has alpha 0, which makes paintEvent() skip the
// fill.
QColor SidebarRow::backgroundColor() const {
    if (entry_.selected) {
        return accentTint(this);
    }
    if (hovering_) {
        return resolved(softFillColor, this);
    }
    return Qt::transparent;
}

QColor SidebarRow::tint(SidebarEntry::Tint which) const {
    switch (which) {
    case SidebarEntry::Tint::primary:
        return palette().color(QPalette::WindowText);
    case SidebarEntry::Tint::secondary:
        return primaryText(this, 0.55);
    case SidebarEntry::Tint::accent:
        return accentColor(this);
    case SidebarEntry::Tint::flag:
        return resolved(flagColor, this);
    }
    return palette().color(QPalette::WindowText);
}

int SidebarRow::verticalInset() const {
    if (entry_.compact) {
        return 5;
    }
    return entry_.subtitle ? 6 : 7;
}

int SidebarRow::leading() const {
    return entry_.indented ? indent : 0;
}

QSize SidebarRow::sizeHint() const {
    int text = QFontMetrics(titleFont(entry_)).height();
    if (entry_.subtitle) {
        text += 1 + QFontMetrics(subtitleFont()).height();
    }
    return {leading() + 200, std::max(text, iconHeight(entry_)) + 2 * verticalInset()};
}

// Leaves out title, count and chevron, so a narrow sidebar can shrink the row to its icon: 20 + 26
// = 46 points for a normal row, 68 when indented.
QSize SidebarRow::minimumSizeHint() const {
    return {leading() + 2 * horizontalInset + iconColumn(entry_), sizeHint().height()};
}

void SidebarRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (chevron_ != nullptr) {
        // No layout places the chevron. paintEvent() keeps the same strip free at the right edge,
        // so both must use the same inset and size.
        chevron_->move(width() - horizontalInset - chevronSize, (height() - chevronSize) / 2);
    }
}

void SidebarRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(leading(), 0, 0, 0);
    const QColor fill = backgroundColor();
    if (fill.alpha() > 0) {
        QPainterPath shape;
        shape.addRoundedRect(area, 9, 9);
        painter.fillPath(shape, fill);
    }

    // x moves right past the icon while right, below, moves left past the chevron and the count;
    // the text gets what remains between them.
    double x = area.left() + horizontalInset;
    const double middle = area.center().y();
    const int column = iconColumn(entry_);
    switch (entry_.icon) {
    case SidebarEntry::Icon::symbol: {
        const int size = entry_.compact ? 13 : 15;
        const QPixmap symbol =
            SymbolRegistry::pixmap(entry_.symbol, size, tint(entry_.iconTint), devicePixelRatioF());
        if (!symbol.isNull()) {
            // The source rectangle is in the pixmap's own pixels, so a high-density pixmap is
            // scaled into the logical square. A null symbol draws nothing but still keeps its
            // column.
            painter.drawPixmap(QRectF(x + (column - size) / 2.0, middle - size / 2.0, size, size), symbol,
                               QRectF(symbol.rect()));
        }
        break;
    }
    case SidebarEntry::Icon::account: {
        const QRectF circle(x + (column - 26) / 2.0, middle - 13, 26, 26);
        const std::string address = entry_.account ? entry_.account->email : std::string();
        painter.setPen(Qt::NoPen);
        painter.setBrush(resolved(
            accountColor(ThemeSettings::shared(), address, static_cast<std::int64_t>(entry_.accountIndex)),
            this));
        painter.drawEllipse(circle);
        painter.setPen(Qt::white);
        painter.setFont(roundedFont(12, QFont::Bold));
        painter.drawText(circle, Qt::AlignCenter, accountInitial());
        break;
    }
    case SidebarEntry::Icon::addAccount: {
        const QRectF frame(x + (column - 26) / 2.0, middle - 13, 26, 26);
        const QColor secondary = tint(SidebarEntry::Tint::secondary);
        QPen dashed(secondary, 1);
        dashed.setDashPattern({3, 3});
        painter.setPen(dashed);
        painter.setBrush(Qt::NoBrush);
        // Half a point of inset keeps the 1-point dashed line inside the 26-point circle.
        painter.drawEllipse(frame.adjusted(0.5, 0.5, -0.5, -0.5));
        const QPixmap plus = SymbolRegistry::pixmap("plus", 13, secondary, devicePixelRatioF());
        painter.drawPixmap(QRectF(frame.center().x() - 6.5, frame.center().y() - 6.5, 13, 13), plus,
                           QRectF(plus.rect()));
        break;
    }
    }
    x += column + spacing;

    double right = area.right() - horizontalInset;
    if (chevron_ != nullptr) {
        right -= chevronSize + spacing;
    }
    const QString count = countText();
    if (!count.isEmpty()) {
        const QFont font = countFont(entry_.countIsUnread);
        const double width = QFontMetricsF(font).horizontalAdvance(count);
        painter.setFont(font);
        painter.setPen(entry_.countIsUnread ? tint(SidebarEntry::Tint::accent)
                                            : tint(SidebarEntry::Tint::secondary));
        painter.drawText(QRectF(right - width, area.top(), width, area.height()),
                         Qt::AlignVCenter | Qt::AlignRight, count);
        right -= width + spacing;
    }
    // The flexible space keeps at least 4 points before the count.
    const double textWidth = std::max(0.0, right + spacing - 4 - x);

    const QFont title = titleFont(entry_);
    const QFontMetricsF titleMetrics(title);
    double textHeight = titleMetrics.height();
    const QFont subtitle = subtitleFont();
    const QFontMetricsF subtitleMetrics(subtitle);
    if (entry_.subtitle) {
        textHeight += 1 + subtitleMetrics.height();
    }
    double y = middle - textHeight / 2;
    painter.setFont(title);
    painter.setPen(tint(entry_.titleTint));
    painter.drawText(
        QRectF(x, y, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        titleMetrics.elidedText(QString::fromStdString(entry_.title), Qt::ElideRight, textWidth));
    if (entry_.subtitle) {
        y += titleMetrics.height() + 1;
        painter.setFont(subtitle);
        painter.setPen(tint(SidebarEntry::Tint::secondary));
        painter.drawText(
            QRectF(x, y, textWidth, subtitleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
            fittedSubtitle(subtitleMetrics, QString::fromStdString(*entry_.subtitle), textWidth));
    }
}

// Shortens a subtitle of the form "name · status" so that the status survives longest. With a
// width of 150 and a status part of 60, the name is elided in the middle to 90. With a width of 65
// only 5 would remain, too little for one letter and an ellipsis, so the status stands alone.
QString SidebarRow::fittedSubtitle(const QFontMetricsF& metrics, const QString& text, double width) {
    if (metrics.horizontalAdvance(text) <= width) {
        return text;
    }
    // The last separator counts, so earlier ones stay in the name. Without one, or with nothing
    // before it, the whole text is elided at its end.
    const qsizetype cut = text.lastIndexOf(QStringLiteral(" \u00B7 "));
    if (cut <= 0) {
        return metrics.elidedText(text, Qt::ElideRight, width);
    }
    const QString status = text.mid(cut);
    const double room = width - metrics.horizontalAdvance(status);
    if (room < metrics.horizontalAdvance(text.left(1) + QStringLiteral("\u2026"))) {
        // Skips the three characters of the separator, which has nothing to separate once the name
        // is gone.
        return metrics.elidedText(text.mid(cut + 3), Qt::ElideRight, width);
    }
    return metrics.elidedText(text.left(cut), Qt::ElideMiddle, room) + status;
}

void SidebarRow::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QWidget::enterEvent(event);
}

void SidebarRow::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QWidget::leaveEvent(event);
}

void SidebarRow::mouseReleaseEvent(QMouseEvent* event) {
    // The release must still be inside the row, so dragging off before letting go cancels the
    // click. Other buttons, and rows with an empty action, go to the base class.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && action_) {
        action_();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace tolvex
