/*
 * Rebuilds the whole row of chips from a list of attachments whenever the list or the look
 * changes. The last list is kept in `shown_`, so `applyLook` can build the chips again without
 * asking the caller. Chips know their file only by position, which ties each remove button to the
 * list it was built from. The caller owns the real list: a press only reports a position, and the
 * row changes at the next `showAttachments`.
 */
#include "gui/compose/attachment_row.h"

#include "app/theme/palette.h"
#include "gui/compose/capsule.h"
#include "gui/compose/chip_row.h"
#include "gui/logic/byte_count_text.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvex {

namespace {

QLabel* captionLabel(const QString& text, const QColor& colour, QWidget* parent) {
    auto* const label = new QLabel(text, parent);
    // Without this QLabel could take a file name that looks like markup for rich text.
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

    // The height is the 10 + 10 of vertical margins plus 24 for the chips: 44.
    chips_ = new ChipRow(QMargins(16, 10, 16, 10), 6, 20 + 24, this);
    column->addWidget(chips_);
    // Needs both the line and the chip row, so it comes after they are made.
    applyLook();
    setVisible(false);
}

void AttachmentRow::applyLook() {
    QPalette colours = line_->palette();
    colours.setColor(QPalette::WindowText, resolved(hairlineColor, this));
    line_->setPalette(colours);
    // Label and icon colours are fixed when a chip is built, so new colours mean new chips. The
    // copy keeps the argument separate from `shown_`, which the call assigns.
    showAttachments(std::vector<OutgoingAttachment>(shown_));
}

QString AttachmentRow::sizeText(std::size_t bytes) {
    return QString::fromStdString(byteCountText(std::int64_t(bytes)));
}

std::vector<QWidget*> AttachmentRow::chips() const {
    return chips_->chips();
}

void AttachmentRow::showAttachments(const std::vector<OutgoingAttachment>& attachments) {
    shown_ = attachments;
    chips_->clear();
    QWidget* const holder = chips_->holder();
    for (std::size_t index = 0; index < attachments.size(); ++index) {
        // Unlike the labels, the fill is looked up at each painting. The holder is the chip's
        // parent, so the captured pointer stays valid while the chip exists.
        auto* const chip = new Capsule([holder] { return resolved(chipFillColor, holder); }, holder);
        chip->setObjectName(QStringLiteral("attachmentChip"));
        auto* const line = new QHBoxLayout(chip);
        line->setContentsMargins(9, 5, 9, 5);
        line->setSpacing(5);
        const QColor secondary = primaryText(holder, 0.55);
        auto* const clip = new QLabel(chip);
        // Rendered for the screen's pixel ratio, so the icon stays sharp on dense displays.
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
        // Pressing the button leaves the keyboard focus where it was.
        removeButton->setFocusPolicy(Qt::NoFocus);
        removeButton->setIcon(
            SymbolRegistry::pixmap("xmark.circle.fill", 12, secondary, devicePixelRatioF()));
        removeButton->setIconSize(QSize(12, 12));
        removeButton->setToolTip(QStringLiteral("Remove attachment"));
        removeButton->setAccessibleName(QStringLiteral("Remove attachment"));
        // The position is fixed when the chip is built, so the list must be shown again after a
        // removal. If file 1 of 0 to 2 goes and the row is not rebuilt, the last chip still
        // reports 2 although its file is now at 1.
        connect(removeButton, &QToolButton::clicked, this, [this, index] { remove_(index); });
        line->addWidget(removeButton);
        chips_->add(chip);
    }
    setVisible(!attachments.empty());
}

} // namespace tolvex
