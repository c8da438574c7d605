/*
 * Builds the address rows and keeps three derived things in step with them: the notes about
 * unreadable entries, the suggestion chips and the From choice. An event filter on To, Cc and Bcc
 * records the focused field in focused_, and that value decides which token is looked up, which
 * field a pick changes and which entry is spared a note. A text change updates the notes and then
 * tells the view; the chips follow on focus changes, refresh() and applyLook(). Widgets coloured
 * through mute() and divider() are remembered so that a change of look can recolour them.
 */
#include "gui/compose/compose_header.h"

#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/compose/capsule.h"
#include "gui/compose/chip_row.h"
#include "gui/logic/recipient_entry.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"
#include "store/mail_store.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

namespace tolvex {

namespace {

constexpr int suggestionLimit = 6;

// Sets two palette roles so that one helper serves both kinds of widget: labels and frames draw
// with WindowText, tool buttons with ButtonText. The other roles keep their values.
void setForeground(QWidget* widget, const QColor& colour) {
    QPalette colours = widget->palette();
    colours.setColor(QPalette::WindowText, colour);
    colours.setColor(QPalette::ButtonText, colour);
    widget->setPalette(colours);
}

// The four-iterator std::equal also compares lengths, so a prefix does not match. The casts are
// needed because std::tolower is undefined for negative char values, which bytes of non-ASCII text
// can be.
bool equalIgnoringCase(const std::string& left, const std::string& right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// Plain text keeps markup characters in a name or address literal. Mouse events pass through the
// label, so a click on the text reaches the chip beneath it.
QLabel* captionLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* const label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setForeground(label, colour);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

// The column layout has to exist before the first addRow(), which appends to layout().
ComposeHeader::ComposeHeader(ComposeView& view, QWidget* parent) : QWidget(parent), view_(view) {
    auto* const column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(divider(this, 0));

    auto* const fromRow = new QWidget(this);
    auto* const fromLine = new QHBoxLayout(fromRow);
    fromLine->setContentsMargins(16, 8, 16, 8);
    fromLine->setSpacing(10);
    auto* const fromLabel = new QLabel(QStringLiteral("From"), fromRow);
    fromLabel->setFont(themeFont(13));
    fromLabel->setFixedWidth(54);
    fromLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    mute(fromLabel, 0.55);
    fromLine->addWidget(fromLabel);
    fromText_ = new QLabel(fromRow);
    fromText_->setObjectName(QStringLiteral("fromText"));
    fromText_->setTextFormat(Qt::PlainText);
    fromText_->setFont(themeFont(14));
    mute(fromText_, 0.55);
    fromLine->addWidget(fromText_);
    fromButton_ = new QToolButton(fromRow);
    fromButton_->setObjectName(QStringLiteral("fromMenu"));
    fromButton_->setFont(themeFont(14));
    fromButton_->setAutoRaise(true);
    fromButton_->setPopupMode(QToolButton::InstantPopup);
    fromButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The chevron follows the text.
    fromButton_->setLayoutDirection(Qt::RightToLeft);
    fromButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    fromButton_->setIcon(
        SymbolRegistry::pixmap("chevron.up.chevron.down", 9, primaryText(this, 0.55), devicePixelRatioF()));
    fromButton_->setIconSize(QSize(9, 9));
    fromButton_->setToolTip(QStringLiteral("Choose the account or address to send from"));
    fromMenu_ = new QMenu(fromButton_);
    fromButton_->setMenu(fromMenu_);
    fromLine->addWidget(fromButton_);
    fromLine->addStretch(1);
    column->addWidget(fromRow);
    column->addWidget(divider(this, 16));

    // addRow() appends in call order, so the order of these calls is the order of the rows on
    // screen.
    to_ = addRow(QStringLiteral("To"), nullptr, &toNote_);
    cc_ = addRow(QStringLiteral("Cc"), nullptr, &ccNote_);
    bcc_ = addRow(QStringLiteral("Bcc"), &bccRow_, &bccNote_);
    subject_ = addRow(QStringLiteral("Subject"), nullptr);
    subject_->setFont(themeFont(14, QFont::Medium));
    to_->setObjectName(QStringLiteral("to"));
    cc_->setObjectName(QStringLiteral("cc"));
    bcc_->setObjectName(QStringLiteral("bcc"));
    subject_->setObjectName(QStringLiteral("subject"));
    // Connected only after all the rows exist, since refreshNotes() reads the three recipient
    // fields and their notes whichever one changed. The subject gets no event filter, so it never
    // becomes the focused field for suggestions.
    for (QLineEdit* const recipients : {to_, cc_, bcc_}) {
        recipients->installEventFilter(this);
        connect(recipients, &QLineEdit::textChanged, this, [this] {
            refreshNotes();
            view_.edited();
        });
    }
    connect(subject_, &QLineEdit::textChanged, this, [this] { view_.edited(); });

    suggestionRow_ = new ChipRow(QMargins(16, 8, 16, 8), 6, 16 + 26, this);
    suggestionRow_->setObjectName(QStringLiteral("suggestions"));
    suggestionRow_->setAccessibleName(QStringLiteral("Suggested recipients"));
    suggestionRow_->hide();
    column->addWidget(suggestionRow_);
}

// The inset is the left margin of a holder widget, while the line inside is what gets coloured and
// remembered. The colour is resolved against the header, not against `parent`.
QWidget* ComposeHeader::divider(QWidget* parent, int inset) {
    auto* const holder = new QWidget(parent);
    auto* const row = new QHBoxLayout(holder);
    row->setContentsMargins(inset, 0, 0, 0);
    auto* const line = new QFrame(holder);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    row->addWidget(line);
    hairlines_.push_back(line);
    setForeground(line, resolved(hairlineColor, this));
    return holder;
}

// Remembers the opacity rather than the colour, because applyLook() has to work the colour out
// again for the new look.
void ComposeHeader::mute(QWidget* widget, double opacity) {
    muted_.emplace_back(widget, opacity);
    setForeground(widget, primaryText(this, opacity));
}

// The remembered widgets are held by QPointer, which turns null when a widget is deleted, hence
// the checks. The From icon is a pixmap with its colour drawn in, so it has to be made again
// instead of recoloured through the palette.
void ComposeHeader::applyLook() {
    for (const auto& [widget, opacity] : muted_) {
        if (widget) {
            setForeground(widget, primaryText(this, opacity));
        }
    }
    for (const QPointer<QWidget>& line : hairlines_) {
        if (line) {
            setForeground(line, resolved(hairlineColor, this));
        }
    }
    for (QLabel* const note : {toNote_, ccNote_, bccNote_}) {
        setForeground(note, resolved(errorColor, this));
    }
    fromButton_->setIcon(
        SymbolRegistry::pixmap("chevron.up.chevron.down", 9, primaryText(this, 0.55), devicePixelRatioF()));
    // The chips are drawn anew in the colours of the look.
    suggestions_.clear();
    // refreshSuggestions() returns early when the lookup equals suggestions_. With the list
    // emptied first, the same suggestions count as new and their chips are rebuilt.
    refreshSuggestions();
}

// Both out-pointers are optional: `rowOut` is for a row that is shown and hidden as a whole,
// `note` for a row that can report unreadable entries. Without a note the field takes the full
// width after the title.
QLineEdit* ComposeHeader::addRow(const QString& label, QWidget** rowOut, QLabel** note) {
    auto* const row = new QWidget(this);
    auto* const rowColumn = new QVBoxLayout(row);
    rowColumn->setContentsMargins(0, 0, 0, 0);
    rowColumn->setSpacing(0);
    auto* const line = new QHBoxLayout;
    line->setContentsMargins(16, 8, 16, 8);
    line->setSpacing(10);
    auto* const title = new QLabel(label, row);
    title->setFont(themeFont(13));
    title->setFixedWidth(54);
    title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    mute(title, 0.55);
    line->addWidget(title);
    auto* const edit = new QLineEdit(row);
    edit->setFrame(false);
    edit->setFont(themeFont(14));
    // A transparent Base lets whatever lies behind the field show through instead of the usual
    // input background.
    QPalette clear = edit->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    edit->setPalette(clear);
    line->addWidget(edit, 1);
    if (note != nullptr) {
        *note = new QLabel(row);
        (*note)->setFont(themeFont(12));
        (*note)->setTextFormat(Qt::PlainText);
        (*note)->setMaximumWidth(340);
        (*note)->hide();
        setForeground(*note, resolved(errorColor, this));
        line->addWidget(*note);
    }
    rowColumn->addLayout(line);
    rowColumn->addWidget(divider(row, 16));
    layout()->addWidget(row);
    if (rowOut != nullptr) {
        *rowOut = row;
    }
    return edit;
}

QLineEdit* ComposeHeader::field(ComposeView::Field which) const {
    switch (which) {
    case ComposeView::Field::to:
        return to_;
    case ComposeView::Field::cc:
        return cc_;
    case ComposeView::Field::bcc:
        return bcc_;
    }
    return to_;
}

// Returns nothing for objects other than the three recipient fields, so eventFilter() passes their
// events on untouched.
std::optional<ComposeView::Field> ComposeHeader::fieldOf(const QObject* object) const {
    if (object == to_) {
        return ComposeView::Field::to;
    }
    if (object == cc_) {
        return ComposeView::Field::cc;
    }
    if (object == bcc_) {
        return ComposeView::Field::bcc;
    }
    return std::nullopt;
}

QLabel* ComposeHeader::unreadableNote(ComposeView::Field which) const {
    switch (which) {
    case ComposeView::Field::to:
        return toNote_;
    case ComposeView::Field::cc:
        return ccNote_;
    case ComposeView::Field::bcc:
        return bccNote_;
    }
    return toNote_;
}

// Example: the unreadable entries are "foo" and "bar", and "bar" is the token being typed. While
// the field has the focus the note reads "Not an address: foo"; once the focus leaves it reads
// "Not addresses: foo, bar".
void ComposeHeader::refreshNotes() {
    for (const ComposeView::Field which :
         {ComposeView::Field::to, ComposeView::Field::cc, ComposeView::Field::bcc}) {
        const QLineEdit* const edit = field(which);
        std::vector<std::string> unreadable = RecipientEntry::unreadable(edit->text().toStdString());
        // The entry under the caret is still being typed.
        if (focused_ == which && !unreadable.empty() &&
            unreadable.back() == RecipientEntry::currentToken(edit->text().toStdString())) {
            unreadable.pop_back();
        }
        QLabel* const note = unreadableNote(which);
        QStringList entries;
        for (const std::string& entry : unreadable) {
            entries << QString::fromStdString(entry);
        }
        const QString text = entries.isEmpty() ? QString()
                             : entries.size() == 1
                                 ? QStringLiteral("Not an address: ") + entries.front()
                                 : QStringLiteral("Not addresses: ") + entries.join(QStringLiteral(", "));
        note->setToolTip(text.isEmpty() ? QString()
                                        : text + QStringLiteral("\nIt is left out of the message."));
        // The label shows the text shortened in the middle to its maximum width, 340 pixels; the
        // tooltip set above carries it in full.
        note->setText(note->fontMetrics().elidedText(text, Qt::ElideMiddle, note->maximumWidth()));
        note->setVisible(!text.isEmpty());
    }
}

std::vector<QWidget*> ComposeHeader::suggestionChips() const {
    return suggestionRow_->chips();
}

std::string ComposeHeader::currentToken() const {
    if (!focused_) {
        return {};
    }
    return RecipientEntry::currentToken(field(*focused_)->text().toStdString());
}

// Works on the focused field, not on the one the chips were looked up for. The two agree because
// each change of focused_ in eventFilter() is followed by refreshSuggestions().
void ComposeHeader::pickSuggestion(const AddressSuggestion& suggestion) {
    if (!focused_) {
        return;
    }
    QLineEdit* const edit = field(*focused_);
    // The new text is computed before setText() runs. That matters for handleTab(), which passes a
    // reference into suggestions_. setText() emits textChanged, so a pick updates the notes and
    // reports an edit just as typing does.
    edit->setText(QString::fromStdString(RecipientEntry::pick(edit->text().toStdString(), suggestion)));
    edit->setCursorPosition(int(edit->text().size()));
}

// False leaves the key to Qt, so Tab moves to the next field as usual when there is nothing to
// pick.
bool ComposeHeader::handleTab(ComposeView::Field which) {
    if (focused_ != which || suggestions_.empty()) {
        return false;
    }
    pickSuggestion(suggestions_.front());
    return true;
}

// Focus events are only observed and still reach the field. The one event swallowed is a Tab that
// picked a suggestion, which keeps the focus where it is for the next address.
bool ComposeHeader::eventFilter(QObject* watched, QEvent* event) {
    const std::optional<ComposeView::Field> which = fieldOf(watched);
    if (which) {
        switch (event->type()) {
        case QEvent::FocusIn:
            // Set before the two refreshes, as both read it. The notes change too: the last entry
            // of this field may now count as being typed.
            focused_ = which;
            refreshSuggestions();
            refreshNotes();
            break;
        case QEvent::FocusOut: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // Focus that only leaves for a menu or another window comes back to the same field.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
                focused_ == which) {
                focused_.reset();
                refreshSuggestions();
                refreshNotes();
            }
            break;
        }
        case QEvent::KeyPress: {
            const auto* const key = static_cast<QKeyEvent*>(event);
            // Tab counts only without modifiers, so combinations such as Ctrl+Tab keep their usual
            // meaning. The keypad flag is masked out because it tells where the key sits, not that
            // a modifier is held.
            if (key->key() == Qt::Key_Tab && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
                handleTab(*which)) {
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ComposeHeader::refresh() {
    bccRow_->setVisible(view_.showBcc());
    refreshFrom();
    refreshSuggestions();
}

// Read-only rather than disabled, so the text can still be selected and copied.
void ComposeHeader::setEditable(bool editable) {
    for (QLineEdit* const edit : {to_, cc_, bcc_, subject_}) {
        edit->setReadOnly(!editable);
    }
}

// Chooses between plain text and a menu. The text comes from the loaded message or, before that,
// from the email of the draft's account; if neither is known it stays empty.
void ComposeHeader::refreshFrom() {
    AppModel& model = view_.model();
    const std::optional<OutgoingMessage>& message = view_.session().message;
    const std::vector<AppModel::Sender> senders = model.senders();
    if (!message || senders.size() < 2) {
        QString text;
        if (message) {
            text = QString::fromStdString(message->from.formatted());
        } else if (const std::optional<std::string> accountID = model.draftAccountID(view_.draftID())) {
            if (const std::optional<AccountConfig> account = model.findAccount(*accountID)) {
                text = QString::fromStdString(account->email);
            }
        }
        fromText_->setText(text);
        fromText_->show();
        fromButton_->hide();
        return;
    }
    fromText_->hide();
    fromButton_->show();
    fromButton_->setText(QString::fromStdString(message->from.formatted()));
    fromButton_->setEnabled(!view_.session().changingSender);

    // The key holds the current address followed by one entry per sender, so two senders give
    // three strings. A different current address therefore rebuilds the menu as well, which moves
    // the check mark.
    std::vector<std::string> key{message->from.address};
    for (const AppModel::Sender& sender : senders) {
        key.push_back(sender.id() + "\n" + sender.address.formatted());
    }
    // Without this return each refresh() would clear and refill the menu, even while the user has
    // it open.
    if (key == fromMenuKey_) {
        return;
    }
    fromMenuKey_ = key;
    fromMenu_->clear();
    for (const AppModel::Sender& sender : senders) {
        QAction* const item = fromMenu_->addAction(QString::fromStdString(sender.address.formatted()));
        item->setCheckable(true);
        item->setChecked(equalIgnoringCase(sender.address.address, message->from.address));
        // The sender is captured by value because `senders` is a local vector that is gone by the
        // time an item is chosen.
        connect(item, &QAction::triggered, this, [this, sender] { view_.changeSender(sender); });
    }
}

// An empty result stands for several cases alike: no focused field, a token not worth looking up,
// no store, or a failed query. The caller then hides the row, and typing goes on without an error.
std::vector<AddressSuggestion> ComposeHeader::lookUpSuggestions() const {
    const std::string token = currentToken();
    if (!focused_ || !RecipientEntry::looksUp(token)) {
        return {};
    }
    AppModel& model = view_.model();
    std::vector<std::string> accountAddresses;
    for (const AccountConfig& account : *model.accounts) {
        accountAddresses.push_back(account.email);
    }
    // The local shared_ptr keeps the store alive for the length of the query.
    const std::shared_ptr<MailStore> store = model.store.get();
    if (!store) {
        return {};
    }
    try {
        return store->suggestAddresses(
            token,
            RecipientEntry::excludedAddresses(to_->text().toStdString(), cc_->text().toStdString(),
                                              bcc_->text().toStdString(), accountAddresses),
            suggestionLimit);
    } catch (const std::exception&) {
        return {};
    }
}

void ComposeHeader::refreshSuggestions() {
    std::vector<AddressSuggestion> found = lookUpSuggestions();
    // An unchanged result keeps the existing chips, so a refresh neither destroys nor recreates
    // widgets needlessly.
    if (found == suggestions_) {
        return;
    }
    suggestions_ = std::move(found);
    suggestionRow_->clear();
    QWidget* const holder = suggestionRow_->holder();
    for (std::size_t index = 0; index < suggestions_.size(); ++index) {
        // A copy, because the click handler below keeps the suggestion after suggestions_ has been
        // replaced.
        const AddressSuggestion suggestion = suggestions_[index];
        // The first chip gets the accent tint and the Tab symbol since it is the one handleTab()
        // picks.
        const bool first = index == 0;
        // The fill is given as a function, whereas the captions below get fixed colours when they
        // are made; that is why applyLook() has the chips rebuilt.
        auto* const chip = new Capsule(
            [holder, first] { return first ? accentTint(holder) : resolved(chipFillColor, holder); }, holder);
        chip->setObjectName(QStringLiteral("suggestionChip"));
        chip->setCursor(Qt::PointingHandCursor);
        // A chip that took the focus on a click would make the field lose it. eventFilter() would
        // then reset focused_, and pickSuggestion() would find no field to change.
        chip->setFocusPolicy(Qt::NoFocus);
        auto* const line = new QHBoxLayout(chip);
        line->setContentsMargins(9, 4, 9, 4);
        line->setSpacing(4);
        const QFont caption = themeFont(11);
        if (suggestion.name && !suggestion.name->empty()) {
            line->addWidget(captionLabel(QString::fromStdString(*suggestion.name),
                                         themeFont(11, QFont::Medium), primaryText(holder, 1), chip));
        }
        line->addWidget(captionLabel(QString::fromStdString(suggestion.address), caption,
                                     primaryText(holder, 0.55), chip));
        if (first) {
            line->addWidget(captionLabel(QStringLiteral("\u21E5"), caption, primaryText(holder, 0.3), chip));
        }
        chip->clicked = [this, suggestion] { pickSuggestion(suggestion); };
        suggestionRow_->add(chip);
    }
    suggestionRow_->setVisible(!suggestions_.empty());
}

} // namespace tolvex
