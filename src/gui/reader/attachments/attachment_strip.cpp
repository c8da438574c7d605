/*
 * Shows a message's files as wrapping chips, with a button for saving them all when there are
 * several. The constructor and setFiles() both go through rebuild(), which throws the old widgets
 * away and makes new ones from files_. Pointers from chips() and saveAllButton() are therefore
 * good only until the files next change.
 */
#include "gui/reader/attachments/attachment_strip.h"

#include "app/app_model.h"
#include "gui/reader/attachments/attachment_chip.h"
#include "gui/reader/attachments/flow_row.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace tolvex {

namespace {

constexpr int spacing = 6;
constexpr double captionSize = 10;

} // namespace

AttachmentStrip::AttachmentStrip(std::shared_ptr<AppModel> model, std::vector<MailAttachment> files,
                                 Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), files_(std::move(files)), alignment_(alignment),
      layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(spacing);
    // Spare height goes below the strip.
    layout_->addStretch(1);
    rebuild();
}

QString AttachmentStrip::saveAllTitle(std::size_t count) {
    return QStringLiteral("Save All %1…").arg(static_cast<qlonglong>(count));
}

void AttachmentStrip::setFiles(std::vector<MailAttachment> files) {
    // An equal list keeps the present chips, and with them the keyboard focus and any pointers
    // handed out.
    if (files == files_) {
        return;
    }
    files_ = std::move(files);
    rebuild();
}

std::vector<AttachmentChip*> AttachmentStrip::chips() const {
    std::vector<AttachmentChip*> found;
    if (flow_ != nullptr) {
        for (int index = 0; index < flow_->count(); ++index) {
            // The cast holds because rebuild() puts nothing but chips into the flow.
            found.push_back(static_cast<AttachmentChip*>(flow_->itemAt(index)->widget()));
        }
    }
    return found;
}

void AttachmentStrip::rebuild() {
    // The block takes its layout and chips with it, and a deleted widget leaves layout_ by itself.
    // On the first call both pointers are null, which delete ignores.
    delete block_;
    delete saveAll_;
    // Must be cleared here, since it is set again only for two or more files.
    saveAll_ = nullptr;
    block_ = new QWidget(this);
    flow_ = new FlowRow(spacing, block_);
    for (const MailAttachment& file : files_) {
        flow_->addWidget(new AttachmentChip(model_, file, block_));
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The block's height depends on its width: chips that wrap onto a second line make it taller.
    policy.setHeightForWidth(true);
    block_->setSizePolicy(policy);
    // Goes in at 0 and the button at 1, which keeps the constructor's stretch last.
    layout_->insertWidget(0, block_, 0, alignment_);
    if (files_.size() >= 2) {
        saveAll_ = new QPushButton(saveAllTitle(files_.size()), this);
        saveAll_->setFlat(true);
        saveAll_->setCursor(Qt::PointingHandCursor);
        saveAll_->setFont(themeFont(captionSize));
        QPalette colours = saveAll_->palette();
        colours.setColor(QPalette::ButtonText, accentColor(this));
        saveAll_->setPalette(colours);
        saveAll_->setStyleSheet(QStringLiteral("QPushButton{border:none;padding:0}"));
        // Reads files_ when clicked; each change of the list remakes the button, so the count in
        // its title matches what is saved.
        connect(saveAll_, &QPushButton::clicked, this, [this] { model_->saveAllAttachments(files_); });
        layout_->insertWidget(1, saveAll_, 0, alignment_);
    }
}

} // namespace tolvex
