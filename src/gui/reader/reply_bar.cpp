/*
 * Builds the inline reply field and keeps its controls in step with the text, the chosen account
 * and the model. The event handlers set a flag, refresh and start a coroutine in ReplyBarTasks;
 * when it finishes it drops the flag, or hands the text over, and updates the bar again. refresh()
 * is the single place that derives what the buttons show from that state, so code that changes the
 * state calls it afterwards. Suggestions take their own path: they are stored first, then
 * showSuggestions() rebuilds the chips from the stored list.
 */
#include "gui/reader/reply_bar.h"

#include "app/app_model.h"
#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/compose/capsule.h"
#include "gui/compose/chip_row.h"
#include "gui/compose/style_sheet_color.h"
#include "gui/logic/shortcut_text.h"
#include "gui/model_watch.h"
#include "gui/theme/focus_ring.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"
#include "gui/theme/tip.h"
#include "gui/theme/tool_button.h"
#include "platform/async/spawn.h"

#include <QAbstractTextDocumentLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tolvex {

// The bar's tasks hold the model strongly and the bar weakly; they write into the bar only while it is
// there.
struct ReplyBarTasks {
    // The parameters are taken by value so that they live in the coroutine's frame; a reference to
    // the caller's temporary text would dangle after the first suspension.
    static Task<void> send(std::shared_ptr<AppModel> model, QPointer<ReplyBar> bar, std::string text,
                           std::optional<std::string> accountID) {
        const bool queued = co_await AppModel::sendInlineReply(model, text, accountID);
        if (!bar) {
            co_return;
        }
        // A reply that was not queued leaves its text in the field, ready for another try.
        if (queued) {
            bar->editor_->clear();
        }
        // Dropped on failure too, or Send would stay disabled for good. clear() has already caused
        // a refresh through textChanged, but with the flag still set, so another one has to follow
        // here.
        bar->sending_ = false;
        bar->refresh();
    }

    static Task<void> suggest(std::shared_ptr<AppModel> model, QPointer<ReplyBar> bar) {
        std::vector<std::string> found = co_await AppModel::suggestReplies(model);
        if (!bar) {
            co_return;
        }
        // Reset before offerSuggestions(), whose refresh then enables the button again and swaps
        // the hourglass for the sparkles. An empty result just hides the row.
        bar->suggesting_ = false;
        bar->offerSuggestions(std::move(found));
    }

    // Creates a reply draft, puts the typed text into it, and opens a compose window on its id.
    // Without a draft nothing opens and the bar keeps its text; if only loading or saving fails,
    // the window still opens and the text stays in the bar as well.
    static Task<void> openInComposer(std::shared_ptr<AppModel> model, QPointer<ReplyBar> bar,
                                     std::string text, OpenWindow openWindow) {
        const std::optional<std::int64_t> draftID =
            co_await AppModel::createDraft(model, ComposeFactory::Kind::reply);
        if (!draftID) {
            co_return;
        }
        // An empty bar has nothing to lose; typed text goes only once the draft holds it.
        bool handedOver = text.empty();
        if (!text.empty()) {
            const std::optional<AccountSyncer::LoadedDraft> loaded =
                co_await AppModel::loadDraft(model, *draftID);
            if (loaded) {
                OutgoingMessage message = loaded->message;
                // The typed text goes in front of what the new draft already holds: "Thanks" and a
                // draft text of "\n\nBye" give "Thanks\n\nBye".
                message.text = text + message.text;
                handedOver = co_await AppModel::saveDraftRecord(model, *draftID, message);
            }
        }
        // What was typed after the press stays in the bar.
        if (bar && handedOver && bar->editor_->toPlainText().toStdString() == text) {
            bar->editor_->clear();
        }
        // Comes after the save, so the draft record already holds the text when the window is
        // asked for. It does not depend on the bar, which may be gone by now.
        if (openWindow) {
            openWindow(QStringLiteral("compose"), *draftID);
        }
    }
};

namespace {

// True for an empty text as well, since there too no other character is found.
bool blankText(const std::string& text) {
    return text.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

// Labels draw with WindowText and buttons with ButtonText, so setting both lets one helper serve
// either. It starts from the widget's present palette to leave the other roles alone.
void setForeground(QWidget* widget, const QColor& colour) {
    QPalette colours = widget->palette();
    colours.setColor(QPalette::WindowText, colour);
    colours.setColor(QPalette::ButtonText, colour);
    widget->setPalette(colours);
}

// A filled circle 7 units wide, drawn at the screen's density: with a ratio of 2 the image has 14
// by 14 pixels, while the painter still works in 0 to 7.
QPixmap dot(const QColor& colour, qreal ratio) {
    QPixmap image(QSize(7, 7) * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(0, 0, 7, 7));
    return image;
}

} // namespace

ReplyBar::ReplyBar(std::shared_ptr<AppModel> model, OpenWindow openWindow, StoredMessage message,
                   QWidget* parent)
    : QWidget(parent), model_(std::move(model)), openWindow_(std::move(openWindow)),
      message_(std::move(message)) {
    setObjectName(QStringLiteral("replyBar"));
    RunLoop& loop = model_->loop();
    auto* const column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    suggestionRow_ = new ChipRow(QMargins(14, 12, 14, 0), 6, 12 + 30, this);
    suggestionRow_->setObjectName(QStringLiteral("replySuggestions"));
    suggestionRow_->hide();
    column->addWidget(suggestionRow_);

    auto* const editorBlock = new QHBoxLayout;
    editorBlock->setContentsMargins(11, 14, 11, 10);
    editor_ = new QPlainTextEdit(this);
    editor_->setObjectName(QStringLiteral("replyText"));
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setFont(themeFont(14));
    editor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to the next control instead of typing a tab into the reply.
    editor_->setTabChangesFocus(true);
    // Reads message_, because the parameter of the same content has been moved from by now.
    editor_->setPlaceholderText(QStringLiteral("Reply to ") +
                                QString::fromStdString(senderFirstName(message_)));
    editor_->document()->setDocumentMargin(2);
    editor_->viewport()->setAutoFillBackground(false);
    // Lets eventFilter() see Ctrl+Return before the editor turns it into text.
    editor_->installEventFilter(this);
    // refresh() uses buttons that are created further down, so the constructor must not set any
    // text between this connection and their creation.
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        fitEditor();
        refresh();
    });
    editorBlock->addWidget(editor_);
    // Over the whole card: the field fills it and has no edge of its own.
    FocusRing::attach(this, 18, {}, FocusRing::Reach::within);
    column->addLayout(editorBlock);

    auto* const bottom = new QHBoxLayout;
    bottom->setContentsMargins(10, 0, 10, 10);
    bottom->setSpacing(2);
    attach_ = new ToolButton(
        loop, "paperclip", QStringLiteral("Attach files (opens the full composer)"), false, true,
        Tip::Anchor::leading, [this] { openInComposer(); }, this);
    bottom->addWidget(attach_);
    formatting_ = new ToolButton(
        loop, "textformat", QStringLiteral("Formatting (opens the full composer)"), false, true,
        Tip::Anchor::leading, [this] { openInComposer(); }, this);
    bottom->addWidget(formatting_);

    suggest_ = new QPushButton(QStringLiteral("Suggest"), this);
    suggest_->setObjectName(QStringLiteral("suggest"));
    suggest_->setFlat(true);
    // Like From and Send below, it takes no focus, so a click leaves the cursor in the editor.
    suggest_->setFocusPolicy(Qt::NoFocus);
    suggest_->setFont(themeFont(12.5, QFont::Medium));
    suggest_->setFixedHeight(28);
    suggest_->setIconSize(QSize(13, 13));
    Tip::attach(suggest_, loop,
                QStringLiteral("Three short replies to choose from. Nothing is sent until you press Send."),
                true, Tip::Anchor::leading);
    connect(suggest_, &QPushButton::clicked, this, [this] { requestSuggestions(); });
    bottom->addWidget(suggest_);
    bottom->addSpacing(8);
    bottom->addStretch(1);

    from_ = new QToolButton(this);
    from_->setObjectName(QStringLiteral("sendFrom"));
    from_->setAutoRaise(true);
    from_->setFocusPolicy(Qt::NoFocus);
    from_->setPopupMode(QToolButton::InstantPopup);
    from_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    from_->setFont(themeFont(12));
    from_->setFixedHeight(28);
    from_->setIconSize(QSize(7, 7));
    // The menu lives as long as the button; rebuildFromMenu() only replaces its entries.
    fromMenu_ = new QMenu(from_);
    from_->setMenu(fromMenu_);
    Tip::attach(from_, loop, QStringLiteral("Send from"), true, Tip::Anchor::center);
    bottom->addWidget(from_);
    bottom->addSpacing(4);

    send_ = new QPushButton(this);
    send_->setObjectName(QStringLiteral("sendReply"));
    send_->setFocusPolicy(Qt::NoFocus);
    send_->setCursor(Qt::PointingHandCursor);
    // The button has no text of its own, only labels inside it, so assistive tools need the name
    // from here.
    send_->setAccessibleName(QStringLiteral("Send"));
    auto* const sendRow = new QHBoxLayout(send_);
    sendRow->setContentsMargins(12, 0, 12, 0);
    sendRow->setSpacing(6);
    sendLabel_ = new QLabel(QStringLiteral("Send"), send_);
    sendLabel_->setFont(themeFont(13, QFont::DemiBold));
    const std::string_view keys = shortcutText(ShortcutCommand::send);
    sendKeys_ = new QLabel(QString::fromUtf8(keys.data(), qsizetype(keys.size())), send_);
    sendKeys_->setFont(themeFont(11));
    for (QLabel* const label : {sendLabel_, sendKeys_}) {
        // Without this the labels would take the clicks meant for the button beneath them.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        sendRow->addWidget(label);
    }
    send_->setFixedHeight(30);
    // A push button works out its size from its own text and icon, both empty here, so the width
    // has to come from the row of labels.
    send_->setMinimumWidth(sendRow->sizeHint().width());
    Tip::attach(send_, loop, QString::fromStdString(withShortcut("Send reply", ShortcutCommand::send)), true,
                Tip::Anchor::trailing);
    connect(send_, &QPushButton::clicked, this, [this] { send(); });
    bottom->addWidget(send_);
    column->addLayout(bottom);

    fitEditor();
    applyLook();
    // Stays last: refresh() dereferences the controls made above.
    ModelWatch::watch(this, [this] { refresh(); });
}

// Skips leading spaces and stops at the next one: in "  Mia Berg" start is 2 and end is 5, which
// gives "Mia". A source without a space comes back whole, and one of spaces only comes back
// unchanged.
std::string ReplyBar::senderFirstName(const StoredMessage& message) {
    const std::string& source = message.fromName.empty() ? message.fromAddress : message.fromName;
    const std::size_t start = source.find_first_not_of(' ');
    if (start == std::string::npos) {
        return source;
    }
    const std::size_t end = source.find(' ', start);
    return source.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// 1 line gives 2, 3 give 3 and 9 give 4; a longer text scrolls inside the editor.
int ReplyBar::visibleLines(int textLines) {
    return std::clamp(textLines, 2, 4);
}

// The row also holds the button that hides it, so the chips are picked out by object name.
std::vector<QWidget*> ReplyBar::suggestionChips() const {
    std::vector<QWidget*> chips = suggestionRow_->chips();
    std::erase_if(
        chips, [](const QWidget* chip) { return chip->objectName() != QStringLiteral("replySuggestion"); });
    return chips;
}

std::string ReplyBar::sendingAccount() const {
    return fromAccount_.value_or(message_.accountID);
}

void ReplyBar::chooseAccount(const std::string& email) {
    fromAccount_ = email;
    refresh();
}

// Needs a text that is not blank, no reply under way, and a sending account that the model knows
// and that has SMTP settings. refresh() uses the answer to enable Send.
bool ReplyBar::canSend() const {
    if (sending_ || blankText(editor_->toPlainText().toStdString())) {
        return false;
    }
    const std::optional<AccountConfig> account = model_->findAccount(sendingAccount());
    return account && account->smtp.has_value();
}

void ReplyBar::send() {
    // Checked here as well, since Ctrl+Return does not go through the button and so is not stopped
    // when that is disabled.
    if (!canSend()) {
        return;
    }
    // Set before the task starts, so a second press while the first reply is under way finds
    // canSend() false.
    sending_ = true;
    refresh();
    // Passes the choice itself, which is empty when no account was picked, not the fallback from
    // sendingAccount().
    spawn(model_->loop(), ReplyBarTasks::send(model_, QPointer<ReplyBar>(this),
                                              editor_->toPlainText().toStdString(), fromAccount_));
}

void ReplyBar::requestSuggestions() {
    // One request at a time; the task clears the flag.
    if (suggesting_) {
        return;
    }
    suggesting_ = true;
    refresh();
    spawn(model_->loop(), ReplyBarTasks::suggest(model_, QPointer<ReplyBar>(this)));
}

void ReplyBar::openInComposer() {
    spawn(model_->loop(), ReplyBarTasks::openInComposer(model_, QPointer<ReplyBar>(this),
                                                        editor_->toPlainText().toStdString(), openWindow_));
}

void ReplyBar::offerSuggestions(std::vector<std::string> found) {
    suggestions_ = std::move(found);
    showSuggestions();
    refresh();
}

std::string ReplyBar::chipLine(const std::string& suggestion) {
    // Line breaks and the blanks around them become one space, so a reply of two lines reads whole.
    std::string line;
    bool blank = false;
    for (const char c : suggestion) {
        if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
            // Only remembers that a space is due, and only once the line has begun. Leading blanks
            // thus vanish, and trailing ones are never written: " Yes,\r\n  see you \n" becomes
            // "Yes, see you".
            blank = !line.empty();
            continue;
        }
        if (blank) {
            line += ' ';
            blank = false;
        }
        line += c;
    }
    return line;
}

// Replaces whatever was typed and removes the chips, but sends nothing: the reply can still be
// edited.
void ReplyBar::useSuggestion(const std::string& suggestion) {
    editor_->setPlainText(QString::fromStdString(suggestion));
    // setPlainText() leaves the cursor at the start.
    editor_->moveCursor(QTextCursor::End);
    suggestions_.clear();
    showSuggestions();
    editor_->setFocus(Qt::OtherFocusReason);
}

bool ReplyBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_ && event->type() == QEvent::KeyPress) {
        const auto* const key = static_cast<QKeyEvent*>(event);
        // Key_Enter is the one on the keypad, which arrives with a keypad modifier too; hence the
        // test for the Ctrl flag rather than for equality.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers().testFlag(Qt::ControlModifier)) {
            // Handled also when nothing can be sent, so it never becomes a line break.
            send();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ReplyBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Sent once the application's palette is in place; only children get palettes of their own here.
    if (event->type() == QEvent::PaletteChange) {
        applyLook();
        // The hide icon is a pixmap with its colour painted in, so it has to be made again for the
        // new palette.
        showSuggestions();
        refresh();
    }
}

void ReplyBar::applyLook() {
    QPalette clear = editor_->palette();
    // Together with the viewport that does not fill itself, this lets the card behind the editor
    // show through.
    clear.setColor(QPalette::Base, Qt::transparent);
    clear.setColor(QPalette::PlaceholderText, primaryText(this, 0.3));
    editor_->setPalette(clear);
    setForeground(from_, primaryText(this, 0.55));
}

void ReplyBar::mousePressEvent(QMouseEvent* event) {
    // A press on an empty part of the bar counts as a press in the field.
    editor_->setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

// Sets the height from the lines as laid out, so a paragraph that wraps counts more than once.
// With contents margins of 0 the extra is 2 * 2 + 2 = 6; three lines at a spacing of 17.5 then
// need 58.5, rounded up to 59.
void ReplyBar::fitEditor() {
    const QFontMetricsF metrics(editor_->font());
    int lines = 0;
    for (QTextBlock block = editor_->document()->begin(); block.isValid(); block = block.next()) {
        // A block not laid out yet reports no lines, and still counts as one.
        lines += std::max(1, block.layout() != nullptr ? block.layout()->lineCount() : 1);
    }
    const double margins = 2 * editor_->document()->documentMargin() + editor_->contentsMargins().top() +
                           editor_->contentsMargins().bottom() + 2;
    editor_->setFixedHeight(int(std::ceil(visibleLines(lines) * metrics.lineSpacing() + margins)));
}

// Rebuilds the row from suggestions_ and shows it only if there are some; callers change the list
// first.
void ReplyBar::showSuggestions() {
    suggestionRow_->clear();
    QWidget* const holder = suggestionRow_->holder();
    RunLoop& loop = model_->loop();
    for (const std::string& suggestion : suggestions_) {
        auto* const chip = new Capsule([holder] { return accentTint(holder); }, holder);
        chip->setObjectName(QStringLiteral("replySuggestion"));
        chip->setCursor(Qt::PointingHandCursor);
        auto* const line = new QHBoxLayout(chip);
        line->setContentsMargins(11, 6, 11, 6);
        auto* const label = new QLabel(holder);
        // Keeps a suggestion that contains markup from being rendered as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setFont(themeFont(12.5));
        // The chip is cut at 320 pixels; its tip carries the whole suggestion.
        label->setText(QFontMetrics(label->font())
                           .elidedText(QString::fromStdString(chipLine(suggestion)), Qt::ElideRight, 320));
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(label);
        Tip::attach(chip, loop, QString::fromStdString(suggestion), true, Tip::Anchor::leading);
        // Captures a copy, because useSuggestion() clears the list that the loop's reference
        // points into.
        chip->clicked = [this, suggestion] { useSuggestion(suggestion); };
        suggestionRow_->add(chip);
    }
    if (!suggestions_.empty()) {
        auto* const hide = new QToolButton(holder);
        hide->setObjectName(QStringLiteral("hideSuggestions"));
        hide->setAutoRaise(true);
        hide->setFocusPolicy(Qt::NoFocus);
        hide->setIcon(SymbolRegistry::pixmap("xmark", 10, primaryText(holder, 0.55), devicePixelRatioF()));
        hide->setIconSize(QSize(10, 10));
        Tip::attach(hide, loop, QStringLiteral("Hide suggestions"), true, Tip::Anchor::center);
        connect(hide, &QToolButton::clicked, this, [this] {
            suggestions_.clear();
            showSuggestions();
        });
        suggestionRow_->add(hide);
    }
    suggestionRow_->setVisible(!suggestions_.empty());
}

void ReplyBar::rebuildFromMenu() {
    fromMenu_->clear();
    for (const AccountConfig& account : *model_->accounts) {
        QAction* const item = fromMenu_->addAction(QString::fromStdString(account.email));
        const std::optional<AccountConfig> found = model_->findAccount(account.email);
        // The same condition canSend() puts on the account, so an account without SMTP settings is
        // listed but cannot be picked.
        item->setEnabled(found && found->smtp.has_value());
        connect(item, &QAction::triggered, this, [this, email = account.email] { chooseAccount(email); });
    }
}

// Safe to call from textChanged because it never touches the editor's text, which would call it
// again.
void ReplyBar::refresh() {
    suggest_->setVisible(model_->aiConfig->kind != AIProviderKind::off);
    suggest_->setEnabled(!suggesting_);
    const QColor accent = accentColor(this);
    setForeground(suggest_, accent);
    suggest_->setIcon(
        SymbolRegistry::pixmap(suggesting_ ? "hourglass" : "sparkles", 13, accent, devicePixelRatioF()));

    const std::string sending = sendingAccount();
    std::string label = sending;
    for (const AccountConfig& account : *model_->accounts) {
        if (account.email == sending) {
            label = account.email;
        }
    }
    from_->setText(QString::fromStdString(label));
    const ColorPair colour =
        accountColor(ThemeSettings::shared(), sending, std::int64_t(model_->accountIndex(sending)));
    from_->setIcon(dot(resolved(colour, this), devicePixelRatioF()));
    rebuildFromMenu();

    const bool sendable = canSend();
    send_->setEnabled(sendable);
    QColor fill = accent;
    if (!sendable) {
        fill.setAlphaF(0.35);
    }
    // The selector names QPushButton, so the fill does not reach the labels inside, which get
    // their colours from the palette below.
    send_->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; border: none; border-radius: 10px; }")
            .arg(styleSheetColor(fill)));
    QColor keys = Qt::white;
    keys.setAlphaF(0.7);
    setForeground(sendLabel_, Qt::white);
    setForeground(sendKeys_, keys);
}

} // namespace tolvex
