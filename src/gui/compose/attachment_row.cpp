#include "gui/compose/attachment_row.h"

#include "app/theme/palette.h"
#include "gui/compose/capsule.h"
#include "gui/logic/byte_count_text.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvex {

namespace {

QLabel* captionLabel(const QString& text, const QColor& colour, QWidget* parent) {
    auto* const label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(themeFont(11));
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
    return label;
}

} // namespace

AttachmentRow::AttachmentRow(std::function<void(std::size_t)> remove, QWidget* parent)
    : QWidget(parent), remove_(std::move(remove)) {
    setObjectName(QStringLiteral("attachmentRow"));
    auto* const column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    line_ = new QFrame(this);
    line_->setFrameShape(QFrame::HLine);
    line_->setFrameShadow(QFrame::Plain);
    line_->setFixedHeight(1);
    column->addWidget(line_);

    auto* const scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Clicking a chip leaves the keyboard focus where it is.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* const holder = new QWidget;
    chips_ = new QHBoxLayout(holder);
    chips_->setContentsMargins(16, 10, 16, 10);
    chips_->setSpacing(6);
    chips_->addStretch(1);
    scroll->setWidget(holder);
    // The scroll area fills what it is given; the card shows through instead.
    holder->setAutoFillBackground(false);
    scroll->setFixedHeight(20 + 24);
    column->addWidget(scroll);
    applyLook();
    setVisible(false);
}

void AttachmentRow::applyLook() {
    QPalette colours = line_->palette();
    colours.setColor(QPalette::WindowText, resolved(hairlineColor, this));
    line_->setPalette(colours);
    showAttachments(std::vector<OutgoingAttachment>(shown_));
}

QString AttachmentRow::sizeText(std::size_t bytes) {
    return QString::fromStdString(byteCountText(std::int64_t(bytes)));
}

std::vector<QWidget*> AttachmentRow::chips() const {
    std::vector<QWidget*> found;
    for (int index = 0; index < chips_->count(); ++index) {
        if (QWidget* const chip = chips_->itemAt(index)->widget()) {
            found.push_back(chip);
        }
    }
    return found;
}

void AttachmentRow::showAttachments(const std::vector<OutgoingAttachment>& attachments) {
    shown_ = attachments;
    while (chips_->count() > 1) {
        QLayoutItem* const item = chips_->takeAt(0);
        // The chip may be the one whose button got here.
        item->widget()->hide();
        item->widget()->deleteLater();
        delete item;
    }
    QWidget* const holder = chips_->parentWidget();
    for (std::size_t index = 0; index < attachments.size(); ++index) {
        auto* const chip = new Capsule([holder] { return resolved(chipFillColor, holder); }, holder);
        chip->setObjectName(QStringLiteral("attachmentChip"));
        auto* const line = new QHBoxLayout(chip);
        line->setContentsMargins(9, 5, 9, 5);
        line->setSpacing(5);
        const QColor secondary = primaryText(holder, 0.55);
        auto* const clip = new QLabel(chip);
        clip->setPixmap(SymbolRegistry::pixmap("paperclip", 12, secondary, devicePixelRatioF()));
        line->addWidget(clip);
        auto* const name =
            captionLabel(QString::fromStdString(attachments[index].filename), primaryText(holder, 1), chip);
        name->setObjectName(QStringLiteral("fileName"));
        line->addWidget(name);
        auto* const size = captionLabel(sizeText(attachments[index].data.size()), secondary, chip);
        size->setObjectName(QStringLiteral("fileSize"));
        line->addWidget(size);
        auto* const removeButton = new QToolButton(chip);
        removeButton->setObjectName(QStringLiteral("removeAttachment"));
        removeButton->setAutoRaise(true);
        removeButton->setFocusPolicy(Qt::NoFocus);
        removeButton->setIcon(
            SymbolRegistry::pixmap("xmark.circle.fill", 12, secondary, devicePixelRatioF()));
        removeButton->setIconSize(QSize(12, 12));
        removeButton->setToolTip(QStringLiteral("Remove attachment"));
        removeButton->setAccessibleName(QStringLiteral("Remove attachment"));
        connect(removeButton, &QToolButton::clicked, this, [this, index] { remove_(index); });
        line->addWidget(removeButton);
        chips_->insertWidget(int(index), chip);
    }
    setVisible(!attachments.empty());
}

} // namespace tolvex
