// The places where views built elsewhere plug into the reader pane: the HTML body, the conversation,
// the attachment strip, the reply bar, and the AI chat, card and menu. Each returns a new widget owned by
// `parent`; until its view exists it returns a placeholder. Main thread.
#pragma once

#include "content/mail_attachment.h"
#include "gui/open_window.h"
#include "store/records/stored_body.h"
#include "store/records/stored_message.h"

#include <memory>
#include <vector>

class QWidget;

namespace tolvex {

class AppModel;

struct ReaderSlots {
    // The HTML form of a single message's loaded body, at `zoom` (the reader's text scale); remote loads
    // are allowed exactly when the body has nothing blocked. For now an empty white card.
    static QWidget* htmlBody(const std::shared_ptr<AppModel>& model, const StoredBody& body, double zoom,
                             QWidget* parent);
    // The open conversation of two or more messages.
    static QWidget* conversation(const std::shared_ptr<AppModel>& model, const OpenWindow& openWindow,
                                 QWidget* parent);
    // The attachments of a single message, under its body.
    static QWidget* attachmentStrip(const std::shared_ptr<AppModel>& model,
                                    const std::vector<MailAttachment>& attachments, QWidget* parent);
    // The inline reply field of the selected message; made anew for every message.
    static QWidget* replyBar(const std::shared_ptr<AppModel>& model, const OpenWindow& openWindow,
                             const StoredMessage& message, QWidget* parent);
    // The Ask AI chat, shown while no message is open.
    static QWidget* chatPane(const std::shared_ptr<AppModel>& model, const OpenWindow& openWindow,
                             QWidget* parent);
    // The AI card of the open message, shown while it or its operation exists.
    static QWidget* aiCard(const std::shared_ptr<AppModel>& model, QWidget* parent);
    // The AI menu of the action bar.
    static QWidget* aiMenu(const std::shared_ptr<AppModel>& model, const OpenWindow& openWindow,
                           QWidget* parent);
};

} // namespace tolvex
