#include "gui/reader/reader_slots.h"

#include "app/app_model.h"
#include "gui/reader/attachments/attachment_strip.h"
#include "gui/reader/conversation/conversation_view.h"
#include "gui/reader/reply_bar.h"
#include "gui/reader/web/message_body_card.h"

#include <QWidget>

namespace tolvex {
namespace {

// Links from message bodies go to the browser through the model, which writes them to the ledger.
MessageWebView::Opener linkOpener(const std::shared_ptr<AppModel>& model) {
    return [weak = std::weak_ptr<AppModel>(model)](const std::string& url, const std::string& reason) {
        if (const std::shared_ptr<AppModel> shared = weak.lock()) {
            shared->openInBrowser(url, reason);
        }
    };
}

QWidget* placeholder(const char* name, QWidget* parent) {
    auto* const made = new QWidget(parent);
    made->setObjectName(QString::fromLatin1(name));
    return made;
}

} // namespace

QWidget* ReaderSlots::htmlBody(const std::shared_ptr<AppModel>& model, const StoredBody& body, double zoom,
                               QWidget* parent) {
    MessageWebView::Inputs inputs;
    inputs.html = body.html.value_or(std::string());
    inputs.allowRemote = body.remoteBlocked == 0;
    inputs.inlineImages = model->inlineImages.get();
    inputs.zoom = zoom;
    return new MessageBodyCard(linkOpener(model), std::move(inputs), parent);
}

QWidget* ReaderSlots::conversation(const std::shared_ptr<AppModel>& model, const OpenWindow&,
                                   QWidget* parent) {
    return new ConversationView(model, linkOpener(model), parent);
}

QWidget* ReaderSlots::attachmentStrip(const std::shared_ptr<AppModel>& model,
                                      const std::vector<MailAttachment>& attachments, QWidget* parent) {
    auto* const strip = new AttachmentStrip(model, attachments, Qt::AlignLeft, parent);
    strip->setObjectName(QStringLiteral("attachmentStrip"));
    return strip;
}

QWidget* ReaderSlots::replyBar(const std::shared_ptr<AppModel>& model, const OpenWindow& openWindow,
                               const StoredMessage& message, QWidget* parent) {
    return new ReplyBar(model, openWindow, message, parent);
}

QWidget* ReaderSlots::chatPane(const std::shared_ptr<AppModel>&, const OpenWindow&, QWidget* parent) {
    QWidget* const made = placeholder("chatPane", parent);
    made->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return made;
}

QWidget* ReaderSlots::aiCard(const std::shared_ptr<AppModel>&, QWidget* parent) {
    return placeholder("aiCard", parent);
}

QWidget* ReaderSlots::aiMenu(const std::shared_ptr<AppModel>&, const OpenWindow&, QWidget* parent) {
    QWidget* const made = placeholder("aiMenu", parent);
    made->setFixedSize(0, 0);
    return made;
}

} // namespace tolvex
