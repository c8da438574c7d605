// The row of attached files under the compose window's editor: one chip per file with its name, its
// size and a remove button, scrolling sideways. Main thread.
#pragma once

#include "content/outgoing_attachment.h"
#include "gui/compose/chip_row.h"

#include <QWidget>

#include <cstddef>
#include <functional>
#include <vector>

class QFrame;

namespace tolvex {

class AttachmentRow final : public QWidget {
public:
    // `remove` is given the position of the chip whose remove button was pressed.
    AttachmentRow(std::function<void(std::size_t)> remove, QWidget* parent = nullptr);

    // Shows one chip per attachment; the row hides itself while the list is empty.
    void showAttachments(const std::vector<OutgoingAttachment>& attachments);
    std::vector<QWidget*> chips() const;
    // Takes the colours of the look now in effect.
    void applyLook();

    // The size of a file as the chips show it.
    static QString sizeText(std::size_t bytes);

private:
    std::function<void(std::size_t)> remove_;
    ChipRow* chips_;
    QFrame* line_;
    std::vector<OutgoingAttachment> shown_;
};

} // namespace tolvex
