// One attachment as a capsule on the field fill: the file type's icon, the name (cut short in the middle
// when the chip is narrower than its ideal width) and the size. A click previews the file; the menu (right
// click or the menu key) offers "Preview", "Open" and "Save As…". Actions go to the model, which reports
// refusals and failures itself. Main thread.
#pragma once

#include "content/mail_attachment.h"

#include <QWidget>

#include <memory>

class QMenu;

namespace tolvex {

class AppModel;

class AttachmentChip final : public QWidget {
public:
    AttachmentChip(std::shared_ptr<AppModel> model, MailAttachment file, QWidget* parent = nullptr);

    const MailAttachment& file() const { return file_; }
    // The chip's menu, built anew each time.
    std::unique_ptr<QMenu> makeMenu();

    // The icon theme's name for a file: by the name's extension, else the MIME type, else generic data.
    static QString iconName(const std::string& filename, const std::string& mimeType);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QString sizeText() const;

    std::shared_ptr<AppModel> model_;
    MailAttachment file_;
    QString name_;
    QIcon icon_;
};

} // namespace tolvex
