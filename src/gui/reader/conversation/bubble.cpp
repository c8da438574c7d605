/*
 * Turns the inputs of one message into a column of sender line, content, attachments and footer.
 * setInputs compares new inputs with the held ones, refreshes both captions and rebuilds only the
 * parts whose inputs differ. rebuildContent asks BubbleRules what to show and swaps the content
 * widget, except that an HTML box is kept and given new inputs. contentWidget_ owns the place in
 * the layout; plain_ or html_ is a typed pointer to that same widget, so they change together.
 */
#include "gui/reader/conversation/bubble.h"

#include "content/inline_images.h"
#include "content/quoted_text.h"
#include "gui/reader/attachments/attachment_strip.h"
#include "gui/reader/conversation/html_box.h"
#include "gui/reader/conversation/plain_text_box.h"
#include "gui/reader/web/plain_html_body.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace tolvex {

namespace {

constexpr double captionSize = 10;

QLabel* captionLabel(QWidget* parent, QFont::Weight weight) {
    auto* const label = new QLabel(parent);
    // The captions are made from message data, so markup in a name is shown literally and not
    // rendered.
    label->setTextFormat(Qt::PlainText);
    label->setFont(themeFont(captionSize, weight));
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, primaryText(parent, 0.55));
    label->setPalette(colours);
    return label;
}

// What the HTML box shows of the bubble's message.
MessageWebView::Inputs webInputs(const Bubble::Inputs& inputs) {
    // Reads inputs.stored without a check, so it may be called only once a body is there;
    // rebuildContent does so just for HTML content.
    MessageWebView::Inputs web;
    web.html = inputs.stored->html.value_or(std::string());
    web.allowRemote = inputs.stored->remoteBlocked == 0;
    web.inlineImages = InlineImages::collect(inputs.stored->raw);
    web.zoom = inputs.scale;
    return web;
}

} // namespace

Bubble::Bubble(std::shared_ptr<AppModel> model, MessageWebView::Opener opener, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), opener_(std::move(opener)), layout_(new QVBoxLayout(this)),
      sender_(captionLabel(this, QFont::Medium)), footer_(captionLabel(this, QFont::Normal)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(4);
    sender_->setObjectName(QStringLiteral("bubbleSender"));
    sender_->setContentsMargins(4, 0, 4, 0);
    footer_->setObjectName(QStringLiteral("bubbleFooter"));
    footer_->setContentsMargins(4, 0, 4, 0);
    layout_->addWidget(sender_);
    layout_->addWidget(footer_);
}

void Bubble::setInputs(Inputs inputs) {
    // built_ covers the first call: inputs equal to the defaults would match the untouched inputs_
    // and leave the bubble without content.
    if (built_ && inputs == inputs_) {
        return;
    }
    // Both flags are worked out before inputs_ is overwritten, as the old values are gone after
    // the move. A change of mine sets both, because the side and the colours depend on it.
    const bool contentChanged = !built_ || inputs.stored != inputs_.stored || inputs.mine != inputs_.mine ||
                                inputs.scale != inputs_.scale;
    const bool attachmentsChanged =
        !built_ || inputs.attachments != inputs_.attachments || inputs.mine != inputs_.mine;
    inputs_ = std::move(inputs);
    built_ = true;
    const Qt::Alignment side = inputs_.mine ? Qt::AlignRight : Qt::AlignLeft;

    sender_->setText(QString::fromStdString(BubbleRules::senderLine(inputs_.message)));
    sender_->setVisible(inputs_.showSender && !inputs_.mine);
    layout_->setAlignment(sender_, side);
    footer_->setText(QString::fromStdString(BubbleRules::footer(inputs_.message, inputs_.mine)));
    layout_->setAlignment(footer_, side);

    if (contentChanged) {
        rebuildContent();
    }
    if (attachmentsChanged) {
        // Deleting the strip also takes it out of the layout, so a new one can go in directly
        // above the footer. A message without an id, or with no attachments, gets none.
        delete strip_;
        strip_ = nullptr;
        if (inputs_.message.id && !inputs_.attachments.empty()) {
            strip_ = new AttachmentStrip(model_, inputs_.attachments, side, this);
            layout_->insertWidget(layout_->indexOf(footer_), strip_);
        }
    }
}

void Bubble::rebuildContent() {
    const BubbleRules::Content next = BubbleRules::content(inputs_.stored);
    const Qt::Alignment side = inputs_.mine ? Qt::AlignRight : Qt::AlignLeft;
    // An HTML box stays (with its web view and height) while the body stays HTML.
    if (next == BubbleRules::Content::html && html_ != nullptr) {
        content_ = next;
        html_->setInputs(webInputs(inputs_));
        return;
    }
    // Null on the first call, which delete allows. plain_ and html_ may point to this widget, so
    // all three are reset before a new one is made.
    delete contentWidget_;
    contentWidget_ = nullptr;
    plain_ = nullptr;
    html_ = nullptr;
    content_ = next;
    switch (next) {
    case BubbleRules::Content::loading: {
        auto* const progress = new QProgressBar(this);
        progress->setObjectName(QStringLiteral("bubbleLoading"));
        // An empty range turns the bar into a busy indicator, as no progress is known.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedSize(48, 6);
        auto* const padded = new QWidget(this);
        auto* const padding = new QVBoxLayout(padded);
        padding->setContentsMargins(12, 12, 12, 12);
        // The layout makes padded the parent of the bar, so deleting contentWidget_ deletes the
        // bar with it.
        padding->addWidget(progress);
        contentWidget_ = padded;
        break;
    }
    case BubbleRules::Content::plainText: {
        // Both dereferences need a stored body that has text, which this case has to stand for.
        const QuotedText::Split split = QuotedText::split(*inputs_.stored->text);
        const std::optional<QString> quoted =
            split.quoted ? std::optional<QString>(QString::fromStdString(*split.quoted)) : std::nullopt;
        plain_ =
            new PlainTextBox(QString::fromStdString(split.body), quoted, inputs_.mine, inputs_.scale, this);
        contentWidget_ = plain_;
        break;
    }
    case BubbleRules::Content::noText:
        plain_ = new PlainTextBox(QString::fromLatin1(BubbleRules::noText), std::nullopt, inputs_.mine,
                                  inputs_.scale, this);
        contentWidget_ = plain_;
        break;
    case BubbleRules::Content::html: {
        // With no web view to be had, the notice and the text form of the body are shown instead.
        // content_ still says html while html_ stays null, so the next content change builds this
        // anew rather than taking the early return above.
        if (const std::optional<std::string> notice = MessageWebView::unavailableNotice()) {
            const QString text =
                PlainHtmlBody::textOf(inputs_.stored->text, inputs_.stored->html.value_or(std::string()));
            plain_ = new PlainTextBox(QStringLiteral("\u26A0 ") + QString::fromStdString(*notice) +
                                          QStringLiteral("\n\n") + text,
                                      std::nullopt, inputs_.mine, inputs_.scale, this);
            contentWidget_ = plain_;
            break;
        }
        html_ = new HtmlBox(opener_, this);
        html_->setInputs(webInputs(inputs_));
        contentWidget_ = html_;
        break;
    }
    }
    // Placed right after the sender, and so above the attachments and the footer, even when the
    // sender line is hidden.
    layout_->insertWidget(layout_->indexOf(sender_) + 1, contentWidget_, 0, side);
}

} // namespace tolvex
