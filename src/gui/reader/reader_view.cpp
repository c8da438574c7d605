/*
 * Lays out the reader pane as two cards: the upper one holds the chat, a placeholder for several
 * messages or the open message, the lower one the reply bar. refresh() reduces the selection to a
 * Shown value and rebuilds both cards when it changes. Inside an open message the invite, the AI
 * card and the message area each have a slot with its own watch, so a change in one leaves its
 * neighbours standing. showCardContent() must clear the slot pointers and the remembered values
 * before new slots are made. The details popup and the unsubscribe dialog are closed with the
 * content they belong to.
 */
#include "gui/reader/reader_view.h"

#include "app/app_model.h"
#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/ai/spinner.h"
#include "gui/logic/reader_header_text.h"
#include "gui/model_watch.h"
#include "gui/reader/invite_card.h"
#include "gui/reader/message_chips_row.h"
#include "gui/reader/message_details_view.h"
#include "gui/reader/model_reader_actions.h"
#include "gui/reader/reader_header.h"
#include "gui/reader/reader_slots.h"
#include "gui/reader/sender_button.h"
#include "gui/theme/alert_look.h"
#include "gui/theme/card_style.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <utility>

namespace tolvex {

// What the message area shows: a conversation or a single message, and the body it was built from.
struct ReaderView::AreaShown {
    bool conversation = false;
    std::optional<StoredBody> body;
    bool failed = false;
    double scale = 1;
    // This comparison decides whether the message area is rebuilt; whatever the area takes from
    // the model once, at building, has to be a field here or its changes go unnoticed.
    bool operator==(const AreaShown&) const = default;
};

namespace {

constexpr double plainTextSize = 14.5;
constexpr int plainTextWidth = 720;

// The widgets are deleted later, from the event loop, because the call may come from a handler of
// one of them; hide() takes them off the screen at once, before their successors appear. Only
// widgets directly in the layout are reached, so grouped content belongs in a holder widget, not
// in a nested layout.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* const item = layout->takeAt(0)) {
        if (QWidget* const widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

// The margins belong to the holder, so hiding it takes the gap away too and an empty slot costs no
// height. The slot starts hidden and its refresh method shows it. Callers get back to the holder
// through the layout's parentWidget().
QVBoxLayout* slotLayout(QVBoxLayout* column, QWidget* parent, int left, int top, int right) {
    auto* const holder = new QWidget(parent);
    auto* const layout = new QVBoxLayout(holder);
    layout->setContentsMargins(left, top, right, 0);
    layout->setSpacing(0);
    column->addWidget(holder);
    holder->hide();
    return layout;
}

// The plain-text body: selectable, never interpreted as markup, 3 points between lines.
class PlainBody final : public QTextEdit {
public:
    PlainBody(const QString& text, double scale, QWidget* parent) : QTextEdit(parent) {
        setObjectName(QStringLiteral("plainBody"));
        setReadOnly(true);
        setAcceptRichText(false);
        setFrameShape(QFrame::NoFrame);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFont(themeFont(plainTextSize * scale));
        setPlainText(text);
        document()->setDocumentMargin(0);
        setViewportMargins(6, 8, 6, 8);
        // The line spacing is merged after setPlainText(), which replaces the document's blocks
        // and with them their format.
        QTextCursor all(document());
        all.select(QTextCursor::Document);
        QTextBlockFormat spacing;
        spacing.setLineHeight(3, QTextBlockFormat::LineDistanceHeight);
        all.mergeBlockFormat(spacing);
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // 720 for the text plus the viewport margins of 6 on the left and right gives 732. The
        // limit does not grow with scale: larger type gets fewer characters to a line.
        setMaximumWidth(plainTextWidth + 12);
    }

    // Takes the whole of its at most 720 points where the pane has room.
    QSize sizeHint() const override { return {plainTextWidth + 12, QTextEdit::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {80, 40}; }
};

} // namespace

// Copies are passed on, not moved: both values are used twice in one call, and the order in which
// arguments are evaluated is not fixed.
ReaderView::ReaderView(std::shared_ptr<AppModel> model, OpenWindow openWindow, QWidget* parent)
    : ReaderView(model, openWindow, std::make_shared<ModelReaderActions>(model, openWindow), parent) {}

ReaderView::ReaderView(std::shared_ptr<AppModel> model, OpenWindow openWindow,
                       std::shared_ptr<ReaderActions> actions, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), openWindow_(std::move(openWindow)),
      actions_(std::move(actions)), areaShown_(std::make_unique<AreaShown>()) {
    setObjectName(QStringLiteral("readerView"));
    const auto surface = [] { return surfaceColor(ThemeSettings::shared()); };
    readerCard_ = new CardStyle(surface, this);
    auto* const cardLayout = new QVBoxLayout(readerCard_->content());
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(0);
    replyCard_ = new CardStyle(surface, this);
    auto* const replyLayout = new QVBoxLayout(replyCard_->content());
    replyLayout->setContentsMargins(0, 0, 0, 0);
    replyCard_->hide();
    replyCard_->installEventFilter(this);
    ModelWatch::watch(this, [this] { refresh(); });
}

// Left to QWidget's destructor, the popup would close after this class's members are gone, and its
// callback writes showDetails_.
ReaderView::~ReaderView() {
    // The popup goes first: its closing reports to this view.
    delete details_.data();
}

MessageChipsRow* ReaderView::chipsRow() const {
    return static_cast<MessageChipsRow*>(chipsRow_.data());
}

QMessageBox* ReaderView::unsubscribeDialog() const {
    return static_cast<QMessageBox*>(unsubscribeDialog_.data());
}

MessageDetailsView* ReaderView::details() const {
    return static_cast<MessageDetailsView*>(details_.data());
}

// The key is the kind of content and one number: message 42 gives {message, 42}, three selected
// messages {several, 3}, and anything else the default Shown. A change to the open message that
// keeps its id gives an equal key, so the reader and a half-typed reply stay; the parts inside
// follow such changes by their own watches.
void ReaderView::refresh() {
    Shown shown;
    if (const std::optional<StoredMessage> message = model_->selectedMessage()) {
        shown = {Content::message, message->id.value_or(0)};
    } else if (const std::size_t count = model_->selection->size(); count >= 2) {
        shown = {Content::several, static_cast<std::int64_t>(count)};
    }
    // built_ lets the first pass through even when the selection already matches the initial
    // shown_.
    if (built_ && shown == shown_) {
        return;
    }
    built_ = true;
    shown_ = shown;
    showContent(shown);
}

// Replaces the reply bar too; a mere change of colours calls showCardContent() alone, which keeps
// it.
void ReaderView::showContent(const Shown& shown) {
    showCardContent(shown);
    clearLayout(replyCard_->content()->layout());
    replyBar_ = nullptr;
    replyCard_->setVisible(shown.content == Content::message);
    if (shown.content == Content::message) {
        if (const std::optional<StoredMessage> message = model_->selectedMessage()) {
            replyBar_ = ReaderSlots::replyBar(model_, openWindow_, *message, replyCard_->content());
            replyCard_->content()->layout()->addWidget(replyBar_);
        }
    }
    placeCards();
}

void ReaderView::placeCards() {
    // Each card keeps its shadow margin inside its rectangle; the reply card's top margin lies over
    // the reader card's bottom one, so 10 points stay between the cards themselves.
    const int margin = CardStyle::shadowMargin;
    int replyHeight = 0;
    if (!replyCard_->isHidden()) {
        // The reply card gets at most half the pane: in a height of 800 a hint of 500 is cut to
        // 400.
        replyHeight = qMin(replyCard_->sizeHint().height(), height() / 2);
        replyCard_->setGeometry(0, height() - replyHeight, width(), replyHeight);
    }
    // With a height of 800, a reply card of 200 and a shadow margin m, the reader card is 590 + 2m
    // tall. Its visible edge ends at 590 + m, the reply card's begins at 600 + m, and the gap is
    // 10.
    const int readerHeight = replyHeight > 0 ? height() - replyHeight + 2 * margin - 10 : height();
    readerCard_->setGeometry(0, 0, width(), readerHeight);
}

QSize ReaderView::minimumSizeHint() const {
    const QSize reader = readerCard_->minimumSizeHint();
    const int reply = replyCard_->isHidden() ? 0 : replyCard_->minimumSizeHint().height();
    return {reader.width(), reader.height() + reply};
}

QSize ReaderView::sizeHint() const {
    return readerCard_->sizeHint();
}

void ReaderView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeCards();
}

// The reply card's contents announce a new size by a LayoutRequest. This view places its cards by
// hand and has no layout to answer it, so the split is redone here, and the event then goes on to
// the card.
bool ReaderView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == replyCard_ && event->type() == QEvent::LayoutRequest) {
        placeCards();
    }
    return QWidget::eventFilter(watched, event);
}

void ReaderView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The card's parts take their colours when they are made: a new look makes them anew. The reply bar
    // stays, with what is typed in it.
    if (event->type() == QEvent::PaletteChange && built_) {
        showCardContent(shown_);
    }
}

// The order matters. The popup and the dialog belong to the old content and go first; then the old
// widgets are released, and the pointers and remembered values are cleared before
// makeMessageReader() sets watches that test them.
void ReaderView::showCardContent(const Shown& shown) {
    setShowDetails(false);
    if (QMessageBox* const dialog = unsubscribeDialog()) {
        dialog->reject();
    }
    clearLayout(readerCard_->content()->layout());
    header_ = nullptr;
    inviteCard_ = nullptr;
    aiCard_ = nullptr;
    backRow_ = nullptr;
    inviteSlot_ = aiSlot_ = messageArea_ = attachmentSlot_ = nullptr;
    inviteShown_.reset();
    aiShown_.reset();
    *areaShown_ = AreaShown{};
    // A plain AreaShown{} equals a single message at scale 1 whose body is still loading, and
    // refreshMessageArea() would then return without making the spinner. A scale of -1 matches no
    // real text scale.
    areaShown_->scale = -1;

    switch (shown.content) {
    case Content::chat:
        content_ = ReaderSlots::chatPane(model_, openWindow_, readerCard_->content());
        break;
    case Content::several:
        content_ = makeSeveralSelected(static_cast<std::size_t>(shown.value));
        break;
    case Content::message:
        content_ = makeMessageReader();
        break;
    }
    readerCard_->content()->layout()->addWidget(content_);
}

QWidget* ReaderView::makeSeveralSelected(std::size_t count) {
    auto* const placeholder = new QWidget(readerCard_->content());
    placeholder->setObjectName(QStringLiteral("severalSelected"));
    auto* const column = new QVBoxLayout(placeholder);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(8);
    const QColor secondary = primaryText(placeholder, 0.55);
    auto* const symbol = new QLabel(placeholder);
    symbol->setPixmap(SymbolRegistry::pixmap("envelope.stack", 40, secondary, devicePixelRatioF()));
    symbol->setFixedSize(40, 40);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* const title = new QLabel(placeholder);
    title->setObjectName(QStringLiteral("title"));
    title->setTextFormat(Qt::PlainText);
    title->setText(QString::fromStdString(ReaderHeaderText::selectedTitle(count)));
    title->setFont(themeFont(17, QFont::Bold));
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* const description =
        new QLabel(QStringLiteral("Archive, delete, flag or mark them all at once."), placeholder);
    description->setFont(themeFont(13));
    QPalette muted = description->palette();
    muted.setColor(QPalette::WindowText, secondary);
    description->setPalette(muted);
    column->addWidget(description, 0, Qt::AlignHCenter);
    return placeholder;
}

// Stacks the back row, header, divider, invite slot, AI slot and message area. The slots are left
// empty here and filled by the refresh methods that the watches at the end call.
QWidget* ReaderView::makeMessageReader() {
    auto* const reader = new QWidget(readerCard_->content());
    reader->setObjectName(QStringLiteral("messageReader"));
    auto* const column = new QVBoxLayout(reader);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    backRow_ = new QWidget(reader);
    backRow_->setObjectName(QStringLiteral("backToChat"));
    auto* const backLine = new QHBoxLayout(backRow_);
    backLine->setContentsMargins(20, 12, 20, 0);
    auto* const back = new QPushButton(QStringLiteral("Back to chat"), backRow_);
    back->setFlat(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setFont(themeFont(12.5));
    back->setIcon(
        QIcon(SymbolRegistry::pixmap("chevron.left", 12, primaryText(reader, 0.55), devicePixelRatioF())));
    back->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; }")
                            .arg(primaryText(reader, 0.55).name(QColor::HexArgb)));
    const std::shared_ptr<ReaderActions> actions = actions_;
    QObject::connect(back, &QPushButton::clicked, back, [actions] { actions->clearSelection(); });
    backLine->addWidget(back);
    backLine->addStretch(1);
    column->addWidget(backRow_);
    // A local copy, because backRow_ is null or points to a newer row while the old one waits for
    // deletion; this watch may touch its own row alone.
    QWidget* const backRow = backRow_;
    ModelWatch::watch(backRow_, [this, backRow] { backRow->setVisible(!model_->askTurns->empty()); });

    auto* const headerHolder = new QWidget(reader);
    auto* const headerLayout = new QVBoxLayout(headerHolder);
    headerLayout->setContentsMargins(18, 13, 18, 13);
    // Both callbacks have the same type, so only their order tells them apart: details first,
    // unsubscribing second.
    header_ = new ReaderHeader(
        model_, actions_, openWindow_,
        {[this] { setShowDetails(!showDetails_); }, [this] { setConfirmUnsubscribe(true); }}, headerHolder);
    headerLayout->addWidget(header_);
    column->addWidget(headerHolder);

    auto* const divider = new QFrame(reader);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette line = divider->palette();
    line.setColor(QPalette::Window, resolved(hairlineColor, reader));
    divider->setPalette(line);
    column->addWidget(divider);

    inviteSlot_ = slotLayout(column, reader, 16, 12, 16);
    aiSlot_ = slotLayout(column, reader, 16, 12, 16);
    auto* const area = new QWidget(reader);
    messageArea_ = new QVBoxLayout(area);
    messageArea_->setContentsMargins(0, 0, 0, 0);
    messageArea_->setSpacing(0);
    column->addWidget(area, 1);

    // A replaced reader is deleted later: until then its watches must leave the new one alone.
    QWidget* const invite = inviteSlot_->parentWidget();
    ModelWatch::watch(invite, [this, invite] {
        if (inviteSlot_ && inviteSlot_->parentWidget() == invite) {
            refreshInvite();
        }
    });
    QWidget* const ai = aiSlot_->parentWidget();
    ModelWatch::watch(ai, [this, ai] {
        if (aiSlot_ && aiSlot_->parentWidget() == ai) {
            refreshAICard();
        }
    });
    ModelWatch::watch(area, [this, area] {
        if (messageArea_ && messageArea_->parentWidget() == area) {
            refreshMessageArea();
        }
    });
    return reader;
}

void ReaderView::refreshInvite() {
    const std::optional<CalendarInvite>& invite = model_->invite.get();
    // showCardContent() empties inviteShown_, so the first call for a new reader passes this test
    // even without an invite; later an equal invite keeps its card.
    if (inviteShown_ && *inviteShown_ == invite) {
        return;
    }
    inviteShown_ = invite;
    clearLayout(inviteSlot_);
    inviteCard_ = nullptr;
    inviteSlot_->parentWidget()->setVisible(invite.has_value());
    if (invite) {
        inviteCard_ = new InviteCard(model_, actions_, *invite, inviteSlot_->parentWidget());
        inviteSlot_->addWidget(inviteCard_);
    }
}

// Only whether a card is due counts. While an operation runs the value is true; if its result is
// in aiCard by the time aiBusy clears, it stays true and the same view lives on. After the reset
// aiShown_ equals neither true nor false, so the first call settles the slot.
void ReaderView::refreshAICard() {
    const bool shown = model_->aiBusy->has_value() || model_->aiCard->has_value();
    if (aiShown_ == shown) {
        return;
    }
    aiShown_ = shown;
    clearLayout(aiSlot_);
    aiCard_ = nullptr;
    aiSlot_->parentWidget()->setVisible(shown);
    if (shown) {
        aiCard_ = ReaderSlots::aiCard(model_, aiSlot_->parentWidget());
        aiSlot_->addWidget(aiCard_);
    }
}

void ReaderView::refreshMessageArea() {
    // A watch of a message area that is being taken down may still fire once.
    if (!messageArea_) {
        return;
    }
    AreaShown shown;
    shown.conversation = model_->conversation->size() >= 2;
    shown.body = model_->body.get();
    shown.failed = model_->bodyFailed.get();
    shown.scale = scale(ThemeSettings::shared().messageTextSize.get());
    if (shown.conversation && shown.body) {
        // The conversation view follows the bodies itself; only whether one is loaded matters here.
        shown.body = StoredBody{};
    }
    if (shown == *areaShown_) {
        return;
    }
    *areaShown_ = shown;
    clearLayout(messageArea_);
    // The old attachment holder lives until the event loop runs; with this pointer null its watch
    // does nothing.
    attachmentSlot_ = nullptr;
    QWidget* const area = messageArea_->parentWidget();
    const auto requestUnsubscribe = [this] { setConfirmUnsubscribe(true); };

    // A conversation view is made even while no body is loaded; just the chips row waits for one,
    // and its arrival changes AreaShown and rebuilds the area.
    if (shown.conversation) {
        if (shown.body) {
            auto* const holder = new QWidget(area);
            auto* const margins = new QVBoxLayout(holder);
            margins->setContentsMargins(16, 12, 16, 0);
            auto* const chips = new MessageChipsRow(model_, actions_, requestUnsubscribe, holder);
            chipsRow_ = chips;
            margins->addWidget(chips);
            messageArea_->addWidget(holder);
        }
        messageArea_->addWidget(ReaderSlots::conversation(model_, openWindow_, area), 1);
        return;
    }
    // Failure counts only without a body: a body that is there is shown whatever bodyFailed says.
    if (!shown.body && shown.failed) {
        // The load ended: no endless progress; the error itself was reported through the model.
        auto* const failed = new QLabel(QStringLiteral("The message could not be loaded."), area);
        failed->setObjectName(QStringLiteral("bodyFailed"));
        failed->setTextFormat(Qt::PlainText);
        failed->setFont(themeFont(13));
        QPalette colors = failed->palette();
        colors.setColor(QPalette::WindowText, primaryText(this, 0.55));
        failed->setPalette(colors);
        messageArea_->addWidget(failed, 1, Qt::AlignCenter);
        return;
    }
    if (!shown.body) {
        auto* const progress = new Spinner(22, area);
        progress->setObjectName(QStringLiteral("bodyLoading"));
        messageArea_->addWidget(progress, 1, Qt::AlignCenter);
        return;
    }

    auto* const body = new QWidget(area);
    body->setObjectName(QStringLiteral("messageBody"));
    auto* const stack = new QVBoxLayout(body);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(10);
    auto* const chips = new MessageChipsRow(model_, actions_, requestUnsubscribe, body);
    chipsRow_ = chips;
    stack->addWidget(chips);
    // The presence of the HTML form decides, not its length, so a body with both forms takes the
    // HTML one. A body with neither gives an empty plain text.
    if (shown.body->html) {
        stack->addWidget(ReaderSlots::htmlBody(model_, *shown.body, shown.scale, body), 1);
    } else {
        stack->addWidget(new PlainBody(QString::fromStdString(shown.body->text.value_or(std::string())),
                                       shown.scale, body),
                         1, Qt::AlignLeft);
    }
    // Attachments are no part of AreaShown and have their own watch, so a list that arrives late
    // does not remake the body above it.
    auto* const attachments = new QWidget(body);
    attachmentSlot_ = new QVBoxLayout(attachments);
    attachmentSlot_->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(attachments, 0, Qt::AlignLeft);
    ModelWatch::watch(attachments, [this, attachments] {
        if (attachmentSlot_ && attachmentSlot_->parentWidget() == attachments) {
            refreshAttachments();
        }
    });
    messageArea_->addWidget(body, 1);
}

// Relies on the watch having checked attachmentSlot_. A message without an id, or with no entry in
// the map, gives an empty list and hides the holder; otherwise the strip is built anew on each
// call.
void ReaderView::refreshAttachments() {
    QWidget* const holder = attachmentSlot_->parentWidget();
    std::vector<MailAttachment> list;
    if (const std::optional<StoredMessage> message = model_->selectedMessage(); message && message->id) {
        if (const auto found = model_->attachments->find(*message->id); found != model_->attachments->end()) {
            list = found->second;
        }
    }
    clearLayout(attachmentSlot_);
    holder->setVisible(!list.empty());
    if (!list.empty()) {
        attachmentSlot_->addWidget(ReaderSlots::attachmentStrip(model_, list, holder));
    }
}

// The flag and the dialog move together: a second request while the dialog is up returns early,
// and no second dialog opens.
void ReaderView::setConfirmUnsubscribe(bool shown) {
    if (shown == confirmUnsubscribe_) {
        return;
    }
    confirmUnsubscribe_ = shown;
    if (shown) {
        presentUnsubscribe();
    } else if (QMessageBox* const dialog = unsubscribeDialog()) {
        dialog->reject();
    }
}

void ReaderView::presentUnsubscribe() {
    // The method is read again from the message open now.
    std::optional<UnsubscribeMethod> method;
    if (const std::optional<StoredMessage> message = model_->selectedMessage()) {
        method = UnsubscribeMethod::parse(message->listUnsubscribe, message->listUnsubscribePost);
    }
    auto* const dialog = new QMessageBox(this);
    dialog->setObjectName(QStringLiteral("unsubscribeConfirmation"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(QStringLiteral("Unsubscribe from this list?"));
    dialog->setText(QStringLiteral("Unsubscribe from this list?"));
    dialog->setTextFormat(Qt::PlainText);
    dialog->setInformativeText(method ? QString::fromStdString(method->explanation()) : QString());
    // Without a method the dialog has no explanation and no confirming button, just Cancel.
    if (method) {
        const bool webPage = std::holds_alternative<UnsubscribeMethod::WebPage>(method->value);
        QPushButton* const confirm = dialog->addButton(webPage ? QStringLiteral("Open Unsubscribe Page")
                                                               : QStringLiteral("Unsubscribe"),
                                                       QMessageBox::AcceptRole);
        confirm->setObjectName(QStringLiteral("confirmUnsubscribe"));
        const std::shared_ptr<ReaderActions> actions = actions_;
        QObject::connect(confirm, &QPushButton::clicked, dialog, [actions] { actions->unsubscribe(); });
    }
    dialog->addButton(QMessageBox::Cancel);
    applyAlertLook(*dialog, "newspaper");
    // The signal comes for a confirmed, a cancelled and a rejected dialog alike, including the
    // reject() calls in this class, so the next request can open it again.
    QObject::connect(dialog, &QMessageBox::finished, this, [this] { confirmUnsubscribe_ = false; });
    unsubscribeDialog_ = dialog;
    dialog->open();
}

// The flag follows the popup both ways: this method sets it, and the popup's callback clears it
// when the popup closes by other means, so the next click on the sender opens it again.
void ReaderView::setShowDetails(bool shown) {
    if (shown == showDetails_) {
        return;
    }
    showDetails_ = shown;
    if (!shown) {
        if (details_) {
            details_->close();
        }
        return;
    }
    const std::optional<StoredMessage> message = model_->selectedMessage();
    // Nothing to show or to hang the popup under: the flag goes back, so a later click tries
    // again.
    if (!message || !header_ || !header_->senderButton()) {
        showDetails_ = false;
        return;
    }
    std::optional<Bytes> raw;
    if (const std::optional<StoredBody>& body = model_->body.get()) {
        raw = body->raw;
    }
    const std::string server = model_->receivingServerIdentifier(message->accountID).value_or(std::string());
    auto* const details = new MessageDetailsView(
        *message, raw, server, [this] { showDetails_ = false; }, this);
    details_ = details;
    details->showBelow(*header_->senderButton());
}

} // namespace tolvex
