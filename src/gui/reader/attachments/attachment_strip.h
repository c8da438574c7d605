// The attachments of one message: a chip per file in a FlowRow (spacing 6) and, for two or more files, a
// "Save All N…" link below, both aligned as the caller says (leading or trailing). Rebuilt when the files
// change. Main thread.
#pragma once

#include "content/mail_attachment.h"

#include <QWidget>

#include <memory>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace tolvex {

class AppModel;
class AttachmentChip;
class FlowRow;

class AttachmentStrip final : public QWidget {
public:
    AttachmentStrip(std::shared_ptr<AppModel> model, std::vector<MailAttachment> files,
                    Qt::Alignment alignment, QWidget* parent = nullptr);

    void setFiles(std::vector<MailAttachment> files);
    const std::vector<MailAttachment>& files() const { return files_; }

    std::vector<AttachmentChip*> chips() const;
    // Null with fewer than two files.
    QPushButton* saveAllButton() const { return saveAll_; }

    // "Save All 2…"
    static QString saveAllTitle(std::size_t count);

private:
    void rebuild();

    std::shared_ptr<AppModel> model_;
    std::vector<MailAttachment> files_;
    Qt::Alignment alignment_;
    QVBoxLayout* layout_;
    QWidget* block_ = nullptr;
    FlowRow* flow_ = nullptr;
    QPushButton* saveAll_ = nullptr;
};

} // namespace tolvex
