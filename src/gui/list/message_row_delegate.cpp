/*
 * Paints the rows of the message list straight from the model, choosing the drawing by the kind
 * MessageListRows gives for the row. For a message it first settles what to show
 * (MessageRowContent), then where (MessageRowLayout), and then draws from the background up in
 * coordinates local to the row. On the text lines the items of fixed width claim their room first
 * and the sender, subject or preview gets the rest. The public tags, ring and spinnerAngle are
 * inputs that must be set before a paint, and decoded logos stay cached until forgetLogos.
 */
#include "gui/list/message_row_delegate.h"

#include "app/app_model.h"
#include "app/list_date_text.h"
#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/list/message_list_rows.h"
#include "gui/list/row_text.h"
#include "gui/logic/message_row_content.h"
#include "gui/logic/message_row_layout.h"
#include "gui/theme/avatar.h"
#include "gui/theme/chip.h"
#include "gui/theme/focus_ring.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tolvex {
namespace {

QRectF boxRect(const RowBox& box) {
    return {box.x, box.y, box.width, box.height};
}

// The second level of the text hierarchy, and the fixed grey of secondary labels.
QColor secondaryStyle(const QWidget* widget) {
    return primaryText(widget, 0.55);
}
QColor secondaryLabel(const QWidget* widget) {
    return primaryText(widget, 0.5);
}

// Each line break becomes one space, so a subject or snippet with breaks stays within its single
// line.
QString oneLine(const std::string& text) {
    QString line = QString::fromStdString(text);
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return line;
}

// The baseline that centres a font's line in the box.
double centredBaseline(const QFont& font, const RowBox& box) {
    // For a box at y 20 with height 18, an ascent of 12 and a descent of 3, the spare 3 is halved
    // and the baseline is 20 + 1.5 + 12 = 33.5.
    const QFontMetricsF metrics(font);
    return box.y + (box.height - (metrics.ascent() + metrics.descent())) / 2 + metrics.ascent();
}

void drawSymbol(QPainter& painter, const std::string& name, const QColor& color, double x, const RowBox& line,
                const QWidget* widget) {
    // The target rectangle is in points and the source rectangle in the pixmap's own pixels, so a
    // pixmap made for a dense screen still covers the same area. When there is no pixmap nothing
    // is drawn, but the callers still leave its room.
    const double size = MessageRowLayout::symbolSize;
    const QPixmap pixmap = SymbolRegistry::pixmap(name, static_cast<int>(size), color,
                                                  widget != nullptr ? widget->devicePixelRatioF() : 1);
    if (!pixmap.isNull()) {
        painter.drawPixmap(QRectF(x, line.y + (line.height - size) / 2, size, size), pixmap,
                           QRectF(pixmap.rect()));
    }
}

// The tag: a 6-point dot in its colour, then its text in the caption font; drawn ending at `right`.
// Gives its left edge.
double drawTag(QPainter& painter, const RowTag& tag, const QColor& tint, double right, double minimumLeft,
               const RowBox& line, const QWidget* widget) {
    const QFont font = themeFont(10);
    const QString text = QString::fromStdString(tag.text);
    // The 10 is the dot's 6 plus a gap of 4. With right at 300 and minimumLeft at 100 the text may
    // take 190; a text of 50 puts the dot at 240 and the text from 250 to 300. With no room left
    // the text gets width 0 and the dot is still drawn.
    const double available = std::max(0.0, right - minimumLeft - 10);
    // Measured as drawn: the font's advance can fall short of the shaped width and cut a short tag.
    const double textWidth = std::min(RowText::width(text, font), available);
    const double left = right - textWidth - 4 - 6;
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawEllipse(QRectF(left, line.y + line.height / 2 - 3, 6, 6));
    RowText::draw(painter, font, secondaryStyle(widget), text, left + 10, centredBaseline(font, line),
                  textWidth);
    return left;
}

} // namespace

// The rows object is held by plain pointer and not owned, so it must outlive the delegate's use.
MessageRowDelegate::MessageRowDelegate(std::shared_ptr<AppModel> model, MessageListRows* rows,
                                       QObject* parent)
    : QAbstractItemDelegate(parent), model_(std::move(model)), rows_(rows) {}

// The two 14s are the margins paintOlderMail takes off the row, so they must change together. The
// cast drops any fraction of a point.
int MessageRowDelegate::olderMailHeight() {
    return static_cast<int>(14 + MessageRowLayout::lineHeight(12.5) + 14);
}

// The row table and the model's list can be out of step for a while, so a row number alone does
// not identify a message. The result points into the model's list and must not be kept across a
// change of it.
const StoredMessage* MessageRowDelegate::messageAt(int row) const {
    const ListedMessages& listed = model_->messages.get();
    if (row < 0 || row >= rows_->messageCount() || static_cast<std::size_t>(row) >= listed.size()) {
        return nullptr;
    }
    const StoredMessage& message = listed[static_cast<std::size_t>(row)];
    const std::int64_t key = rows_->key(row);
    // A message with an id must match the row's key, and one without an id needs a negative key.
    // Id 42 in a row with key 41 gives null, while no id with key -3 is accepted.
    if (message.id ? *message.id != key : key >= 0) {
        return nullptr;
    }
    return &message;
}

// The height comes from the row table, so the size is found without reading the message or
// measuring text.
QSize MessageRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return {option.rect.width(), rows_->height(index.row())};
}

void MessageRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    switch (rows_->kind(index.row())) {
    case MessageListRows::Kind::message:
        // When the model no longer holds this message at this place the row stays blank rather
        // than showing another one.
        if (const StoredMessage* message = messageAt(index.row())) {
            paintMessage(*painter, option, *message);
        }
        break;
    case MessageListRows::Kind::olderMail:
        paintOlderMail(*painter, option);
        break;
    case MessageListRows::Kind::bottomSpace:
        break;
    }
}

// The result points into the cache. Adding further logos does not move it, but forgetLogos makes
// it invalid, so it is for use within one paint.
const QImage* MessageRowDelegate::logoOf(const StoredMessage& message) const {
    const std::vector<std::uint8_t>* png = model_->senderLogo(message);
    if (png == nullptr) {
        return nullptr;
    }
    // The domain is the key, so messages from one domain share a single decoded image.
    const std::string domain = AppModel::addressDomain(message.fromAddress).value_or(std::string());
    auto found = logos_.find(domain);
    if (found == logos_.end()) {
        // Data that fails to decode is stored as a null image. Later paints then find the entry
        // and report no logo without trying to decode it again.
        QImage image;
        image.loadFromData(png->data(), static_cast<int>(png->size()));
        found = logos_.emplace(domain, std::move(image)).first;
    }
    return found->second.isNull() ? nullptr : &found->second;
}

void MessageRowDelegate::paintMessage(QPainter& painter, const QStyleOptionViewItem& option,
                                      const StoredMessage& message) const {
    const QWidget* const widget = option.widget;
    const ThemeSettings& theme = ThemeSettings::shared();
    const ListDensity density = theme.density.get();
    const TextSize size = theme.listTextSize.get();

    // Conversation, selection and the server mark are looked up by id, so a message without one is
    // drawn as a single, unselected, local message.
    const Conversation* conversation = nullptr;
    if (message.id) {
        const auto found = model_->conversationInfo->find(*message.id);
        if (found != model_->conversationInfo->end()) {
            conversation = &found->second;
        }
    }
    const bool selected = message.id && model_->selection->contains(*message.id);
    const bool onServer = message.id && model_->foundOnServer->contains(*message.id);
    const bool pending = model_->needsPreview(message);
    const std::optional<RowTag> tag = tags.rowTag(message);
    const MessageRowContent content =
        MessageRowContent::make(message, conversation, onServer, pending, tag.has_value(), density);

    // A row of 400 by 60 leaves an area of 384 by 58, and the 2 points at the bottom separate it
    // from the next row. The layout gets this reduced width, and the translation below puts its
    // origin at 0, so the boxes are used without offsets.
    const QRect row = option.rect.adjusted(sidePadding, 0, -sidePadding, -rowGap);
    const MessageRowLayout layout = MessageRowLayout::make(density, size, ring, row.width(), content);
    const QColor accent = accentColor(widget);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate(row.topLeft());
    const bool hovering = (option.state & QStyle::State_MouseOver) != 0;
    if (selected || hovering) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(0, 0, row.width(), row.height()), 12, 12);
        // Selection wins over hover, so a selected row looks the same under the pointer.
        painter.fillPath(shape, selected ? accentTint(widget) : resolved(softFillColor, widget));
    }
    // The keyboard focus: the list's current row while the list has it.
    if ((option.state & QStyle::State_HasFocus) != 0) {
        // Drawn after the fill, which would otherwise cover it, and with the same corner radius of
        // 12.
        paintFocusRing(painter, QRectF(0, 0, row.width(), row.height()), 12, widget);
    }

    // Avatar and unread mark.
    std::optional<QColor> ringColor;
    // Without a value the avatar gets no ring colour; the account's colour is looked up only when
    // rings are on.
    if (ring) {
        ringColor = resolved(accountColor(theme, message.accountID,
                                          static_cast<std::int64_t>(model_->accountIndex(message.accountID))),
                             widget);
    }
    Avatar::paint(painter, boxRect(layout.avatarBlock), message.fromName, message.fromAddress,
                  MessageRowLayout::avatarSize(density), ringColor, logoOf(message), widget);
    if (content.unread) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        painter.drawEllipse(boxRect(layout.unreadMark));
    }

    // Sender line: sender, count, date at the end, on one baseline.
    const RowBox& senderLine = layout.senderLine;
    const QFont senderFont = themeFont(layout.senderSize, content.unread ? QFont::DemiBold : QFont::Medium);
    const QFont smallFont = themeFont(layout.dateSize);
    // Taken from the sender's font and shared with the smaller count and date, which would sit
    // higher or lower if each were centred by itself.
    const double baseline = centredBaseline(senderFont, senderLine);
    const QString date = QString::fromStdString(listDateText(message.date));
    const double dateWidth = RowText::width(date, smallFont);
    const double right = senderLine.x + senderLine.width;
    RowText::draw(painter, smallFont, content.unread ? accent : secondaryLabel(widget), date,
                  right - dateWidth, baseline, dateWidth + 1);
    const QString countText = content.count ? QString::number(*content.count) : QString();
    const double countWidth = content.count ? QFontMetricsF(smallFont).horizontalAdvance(countText) + 6 : 0;
    // The date and count keep their full width and the sender is cut to what remains. In a line of
    // 300 with a date of 40 and a count text of 12, countWidth is 18 and the sender gets 236. A
    // full sender then puts the count at 242, and its room ends at 260 where the date starts.
    const double senderRoom = senderLine.width - dateWidth - 6 - countWidth;
    // The width drawn is used to place the count right after a short sender instead of at the end
    // of the sender's room.
    const double senderWidth = RowText::draw(painter, senderFont, primaryText(widget, 1),
                                             oneLine(content.sender), senderLine.x, baseline, senderRoom);
    if (content.count) {
        RowText::draw(painter, smallFont, secondaryStyle(widget), countText, senderLine.x + senderWidth + 6,
                      baseline, countWidth);
    }

    // Subject line: flag, subject, then the marks at its end.
    const RowBox& subjectLine = layout.subjectLine;
    // From here x moves right past the flag and end moves left past each mark; the subject is
    // drawn last, between the two.
    double x = subjectLine.x;
    if (content.flagged) {
        drawSymbol(painter, "flag.fill", resolved(flagColor, widget), x, subjectLine, widget);
        x += MessageRowLayout::symbolSize + 5;
    }
    double end = subjectLine.x + subjectLine.width;
    // Worked out once for both places a tag can appear, and not used when there is no tag.
    const QColor tagTint =
        tag && tag->tint == RowTag::Tint::flag
            ? resolved(flagColor, widget)
            : resolved(accountColor(theme, message.accountID,
                                    static_cast<std::int64_t>(model_->accountIndex(message.accountID))),
                       widget);
    if (content.tagOnSubjectLine && tag) {
        // The tag may not start before x + 40, as long as there is room for its dot, so a long tag
        // is cut and, after the gap of 5, the subject keeps at least 35 points.
        end = drawTag(painter, *tag, tagTint, end, x + 40, subjectLine, widget) - 5;
    }
    if (content.onServerSymbol) {
        // Marks are placed from the right: the tag outermost, then the server symbol, then the
        // paperclip. One that is absent takes no room, so the next moves outwards.
        end -= MessageRowLayout::symbolSize;
        drawSymbol(painter, "icloud", accent, end, subjectLine, widget);
        end -= 5;
    }
    if (content.attachment) {
        end -= MessageRowLayout::symbolSize;
        drawSymbol(painter, "paperclip", secondaryStyle(widget), end, subjectLine, widget);
        end -= 5;
    }
    const QFont subjectFont = themeFont(layout.subjectSize, content.unread ? QFont::Medium : QFont::Normal);
    RowText::draw(painter, subjectFont, primaryText(widget, 1), oneLine(content.subject), x,
                  centredBaseline(subjectFont, subjectLine), end - x);

    // Preview line.
    if (layout.previewLine) {
        const RowBox& line = *layout.previewLine;
        double previewEnd = line.x + line.width;
        if (content.tagOnPreviewLine && tag) {
            // The same rule as on the subject line, with a gap of 4, so the preview keeps at least
            // 36 points beside a long tag.
            previewEnd = drawTag(painter, *tag, tagTint, previewEnd, line.x + 40, line, widget) - 4;
        }
        const QFont previewFont = themeFont(layout.previewSize);
        switch (content.preview) {
        case MessageRowContent::Preview::snippet:
            RowText::draw(painter, previewFont, secondaryStyle(widget), oneLine(message.snippet), line.x,
                          centredBaseline(previewFont, line), previewEnd - line.x);
            break;
        case MessageRowContent::Preview::placeholder: {
            QColor bar = secondaryLabel(widget);
            // Replaces the colour's own alpha, so the bar is much fainter than text in that
            // colour.
            bar.setAlphaF(0.16F);
            QPainterPath capsule;
            // The bar covers 62 per cent of the free width, 124 of 200 points for example. Its
            // radius of 3.5 is half its height, which rounds the ends fully.
            const double width = (previewEnd - line.x) * 0.62;
            capsule.addRoundedRect(QRectF(line.x, line.y + line.height / 2 - 3.5, width, 7), 3.5, 3.5);
            painter.fillPath(capsule, bar);
            break;
        }
        case MessageRowContent::Preview::blank:
        // Nothing is drawn, but the line keeps the place the layout gave it.
        case MessageRowContent::Preview::none:
            break;
        }
    }

    // Chip line.
    if (layout.chipLine) {
        const RowBox& line = *layout.chipLine;
        double chipX = line.x;
        // Takes chipX by reference, so each call starts where the last one ended. A chip measured
        // at 61.3 becomes 62 + 2 = 64 wide and the next starts 70 further on; the width is limited
        // to what is left of the line.
        const auto chip = [&](const QString& text, const std::string& symbol, const QColor& tint) {
            const QSizeF chipSize = Chip::sizeFor(text, true);
            // Whole points, so the text is not cut by rounding.
            const double width = std::min(std::ceil(chipSize.width()) + 2, line.x + line.width - chipX);
            Chip::paint(painter, QRectF(chipX, line.y, width, line.height), text, symbol, tint, widget);
            chipX += width + 6;
        };
        if (content.onServerChip) {
            chip(QStringLiteral("On server"), "icloud", accent);
        }
        if (content.newsletterChip) {
            chip(QStringLiteral("Newsletter"), "newspaper", primaryText(widget, 0.7));
        }
    }
    painter.restore();
}

void MessageRowDelegate::paintOlderMail(QPainter& painter, const QStyleOptionViewItem& option) const {
    const QWidget* const widget = option.widget;
    const QFont font = themeFont(12.5);
    const QFontMetricsF metrics(font);
    const QRectF area = QRectF(option.rect).adjusted(sidePadding, 14, -sidePadding, -14);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font);
    if (model_->loadingOlder.get()) {
        const QString text = QStringLiteral("Loading older mail\u2026");
        const double spinner = 12;
        // Spinner, gap and text are centred as one group. With a text of 120 the group is 140 wide
        // and starts 70 left of the centre.
        const double width = spinner + 8 + metrics.horizontalAdvance(text);
        const double left = area.center().x() - width / 2;
        const QRectF circle(left, area.center().y() - spinner / 2, spinner, spinner);
        painter.setPen(QPen(secondaryLabel(widget), 1.6, Qt::SolidLine, Qt::RoundCap));
        // The painter counts in sixteenths of a degree, anticlockwise, so the minus sign makes a
        // growing angle turn the spinner clockwise. The arc spans 270 degrees and leaves a quarter
        // open. The inset of 1 keeps the pen, which reaches 0.8 to each side, within the circle.
        painter.drawArc(circle.adjusted(1, 1, -1, -1), -spinnerAngle * 16, 270 * 16);
        painter.setPen(secondaryLabel(widget));
        // The rectangle has the width of the whole group, 20 more than the measured text, so
        // rounding cannot cut its end.
        painter.drawText(QRectF(left + spinner + 8, area.top(), width, area.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text);
    } else {
        painter.setPen(accentColor(widget));
        painter.drawText(area, Qt::AlignCenter, QStringLiteral("Load older mail"));
    }
    painter.restore();
}

} // namespace tolvex
