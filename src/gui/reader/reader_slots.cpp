/*
 * Builds the widgets that fill the reader pane, so that ReaderView works with plain QWidget
 * pointers and needs none of their types. The functions hold no state; each hands its arguments
 * and the parent to a new view. htmlBody() is the one that chooses, between the web card and a
 * plain-text substitute, and linkOpener() gives it and conversation() the same way out to the
 * browser.
 */
#include "gui/reader/reader_slots.h"

#include "app/app_model.h"
#include "gui/ai/ai_card_view.h"
#include "gui/ai/ai_menu.h"
#include "gui/ai/chat_pane.h"
#include "gui/reader/attachments/attachment_strip.h"
#include "gui/reader/conversation/conversation_view.h"
#include "gui/reader/reply_bar.h"
#include "gui/reader/web/message_body_card.h"
#include "gui/reader/web/plain_html_body.h"

#include <QWidget>

namespace tolvex {
namespace {

// Links from message bodies go to the browser through the model, which writes them to the ledger.
MessageWebView::Opener linkOpener(const std::shared_ptr<AppModel>& model) {
    // The opener is handed to views, so it holds the model weakly: it does not prolong the model's
    // life, and a link opened after the model is gone does nothing.
    return [weak = std::weak_ptr<AppModel>(model)](const std::string& url, const std::string& reason) {
        if (const std::shared_ptr<AppModel> shared = weak.lock()) {
            shared->openInBrowser(url, reason);
        }
    };
}

} // namespace

QWidget* ReaderSlots::htmlBody(const std::shared_ptr<AppModel>& model, const StoredBody& body, double zoom,
                               QWidget* parent) {
    // A notice means that the web view cannot be used here; the reader then gets the notice and
    // the text that textOf() makes from the two forms of the body, an absent HTML form being
    // passed as an empty string.
    if (const std::optional<std::string> notice = MessageWebView::unavailableNotice()) {
        return new PlainHtmlBody(QString::fromStdString(*notice),
                                 PlainHtmlBody::textOf(body.text, body.html.value_or(std::string())), zoom,
                                 parent);
    }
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

// ReaderView calls this with a non-empty list and otherwise hides the strip's holder.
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

QWidget* ReaderSlots::chatPane(const std::shared_ptr<AppModel>& model, const OpenWindow& openWindow,
                               QWidget* parent) {
    return new ChatPane(model, openWindow, parent);
}

QWidget* ReaderSlots::aiCard(const std::shared_ptr<AppModel>& model, QWidget* parent) {
    return new AICardView(model, parent);
}

QWidget* ReaderSlots::aiMenu(const std::shared_ptr<AppModel>& model, const OpenWindow& openWindow,
                             QWidget* parent) {
    return new AIMenu(model, openWindow, parent);
}

} // namespace tolvex
