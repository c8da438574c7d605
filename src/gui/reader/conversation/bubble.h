// One message of the conversation view: the sender's name in group conversations, the content (a
// progress indicator until the body is loaded, the plain text with its quoted tail folded, or the HTML in
// an HtmlBox), the attachments and the footer line. The user's own messages hug the right edge, others
// the left. Its view state (quoted text unfolded, HTML height) lives as long as the bubble, which the
// conversation keeps per message id. Main thread.
#pragma once

#include "content/mail_attachment.h"
#include "gui/logic/bubble_rules.h"
#include "gui/reader/web/message_web_view.h"
#include "store/records/stored_body.h"
#include "store/records/stored_message.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace tolvex {

class AppModel;
class AttachmentStrip;
class HtmlBox;
class PlainTextBox;

class Bubble final : public QWidget {
public:
    struct Inputs {
        StoredMessage message;
        std::optional<StoredBody> stored;
        bool mine = false;
        bool showSender = false;
        std::vector<MailAttachment> attachments;
        double scale = 1.0;
        bool operator==(const Inputs&) const = default;
    };

    Bubble(std::shared_ptr<AppModel> model, MessageWebView::Opener opener, QWidget* parent = nullptr);

    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return inputs_; }

    BubbleRules::Content content() const { return content_; }
    QLabel* senderLabel() const { return sender_; }
    QLabel* footerLabel() const { return footer_; }
    // Null unless the content is of that kind.
    PlainTextBox* plainTextBox() const { return plain_; }
    HtmlBox* htmlBox() const { return html_; }
    AttachmentStrip* attachmentStrip() const { return strip_; }

private:
    void rebuildContent();

    std::shared_ptr<AppModel> model_;
    MessageWebView::Opener opener_;
    Inputs inputs_;
    bool built_ = false;
    BubbleRules::Content content_ = BubbleRules::Content::loading;
    QVBoxLayout* layout_;
    QLabel* sender_;
    QWidget* contentWidget_ = nullptr;
    PlainTextBox* plain_ = nullptr;
    HtmlBox* html_ = nullptr;
    AttachmentStrip* strip_ = nullptr;
    QLabel* footer_;
};

} // namespace tolvex
