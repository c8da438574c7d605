/*
 * Lays out a chat window: a header with the provider line and a button for a new conversation, a
 * stack of three pages, and an input row with an optional account picker. The model watch calls
 * refresh, which chooses the page from the AI setting and the number of turns and rebuilds the
 * picker when the list of addresses changes. The picker writes account_, and the input asks for it
 * through a callback. Colours and the button's icon are set apart from this in applyLook, at
 * construction and on each palette change.
 */
#include "gui/ai/ask_window.h"

#include "app/app_model.h"
#include "app/settings/settings_pane.h"
#include "app/theme/palette.h"
#include "gui/ai/chat_input.h"
#include "gui/ai/chat_transcript.h"
#include "gui/ai/empty_state_view.h"
#include "gui/logic/chat_texts.h"
#include "gui/model_watch.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace tolvex {

namespace {

// Plain text format keeps Qt from reading markup in a string that happens to contain tags.
QLabel* label(const QString& text, const QFont& font, QWidget* parent) {
    auto* const made = new QLabel(text, parent);
    made->setTextFormat(Qt::PlainText);
    made->setFont(font);
    return made;
}

void setTextColor(QWidget* widget, QPalette::ColorRole role, const QColor& color) {
    // Works on a copy of the widget's palette, so roles other than the given one keep their
    // colours.
    QPalette colors = widget->palette();
    colors.setColor(role, color);
    widget->setPalette(colors);
}

} // namespace

// Passes on an empty callback; the Open Settings button tests for that and then does nothing.
AskWindow::AskWindow(std::shared_ptr<AppModel> model, QWidget* parent)
    : AskWindow(std::move(model), OpenWindow(), parent) {}

AskWindow::AskWindow(std::shared_ptr<AppModel> model, OpenWindow openWindow, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), openWindow_(std::move(openWindow)) {
    setObjectName(QStringLiteral("askWindow"));
    setMinimumSize(480, 420);
    auto* const column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* const header = new QHBoxLayout;
    header->setContentsMargins(14, 14, 14, 14);
    auto* const titles = new QVBoxLayout;
    titles->setSpacing(1);
    title_ = label(QStringLiteral("Ask AI"), themeFont(15, QFont::DemiBold), this);
    titles->addWidget(title_);
    provider_ = label(QString(), themeFont(11), this);
    provider_->setObjectName(QStringLiteral("providerLine"));
    titles->addWidget(provider_);
    header->addLayout(titles);
    header->addStretch(1);
    auto* const fresh = new QToolButton(this);
    fresh->setObjectName(QStringLiteral("newConversation"));
    fresh->setAutoRaise(true);
    fresh->setIconSize(QSize(16, 16));
    fresh->setToolTip(QStringLiteral("New conversation"));
    fresh->setAccessibleName(QStringLiteral("New conversation"));
    connect(fresh, &QToolButton::clicked, this, [this] { model_->newConversation(); });
    newConversation_ = fresh;
    header->addWidget(fresh, 0, Qt::AlignVCenter);
    column->addLayout(header);

    divider_ = new QFrame(this);
    divider_->setFrameShape(QFrame::HLine);
    divider_->setFrameShadow(QFrame::Plain);
    divider_->setFixedHeight(1);
    column->addWidget(divider_);

    auto* const content = new QWidget(this);
    // refresh turns a Content value straight into a page index, so the pages must be added in the
    // order of that enum: AI off, transcript, empty.
    contents_ = new QStackedLayout(content);
    offState_ = new EmptyStateView(
        "sparkles", QStringLiteral("AI is off"),
        QStringLiteral(
            "Choose where questions are answered: on this computer, or with a provider of your choice."),
        EmptyStateView::Action{QStringLiteral("Open Settings"),
                               [this] {
                                   if (openWindow_) {
                                       openWindow_(QStringLiteral("settings"),
                                                   static_cast<std::int64_t>(SettingsPane::ai));
                                   }
                               }},
        content);
    contents_->addWidget(offState_);
    transcript_ = new ChatTranscript(model_, content);
    contents_->addWidget(transcript_);
    emptyState_ = new EmptyStateView(
        "sparkles", QStringLiteral("Ask about your mail"),
        QStringLiteral("For example: What's waiting on me today? How much was the last Northwind invoice?\n"
                       "The mail is found on this computer; only those messages are given to the AI."),
        std::nullopt, content);
    contents_->addWidget(emptyState_);
    column->addWidget(content, 1);

    auto* const bottom = new QVBoxLayout;
    bottom->setContentsMargins(12, 12, 12, 12);
    bottom->setSpacing(8);
    ChatInput::Options options;
    options.placeholder = QStringLiteral("Ask about your mail\u2026");
    // Read when the input asks, not copied now, so a later choice in the picker counts without
    // telling the input.
    options.accountID = [this] { return account_; };
    input_ = new ChatInput(model_, options, this);
    bottom->addWidget(input_);
    auto* const row = new QHBoxLayout;
    row->setSpacing(8);
    // A lasting holder for the picker, which is deleted and made again; the row keeps its place
    // for it and its order.
    pickerSlot_ = new QWidget(this);
    auto* const slot = new QHBoxLayout(pickerSlot_);
    slot->setContentsMargins(0, 0, 0, 0);
    row->addWidget(pickerSlot_, 0, Qt::AlignVCenter);
    disclaimer_ =
        label(QStringLiteral("AI can be wrong. Open the listed messages to check."), themeFont(10.5), this);
    disclaimer_->setObjectName(QStringLiteral("disclaimer"));
    // Beside a wide account picker it wraps rather than being cut.
    disclaimer_->setWordWrap(true);
    disclaimer_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(disclaimer_, 1);
    bottom->addLayout(row);
    column->addLayout(bottom);
    // Has to follow the creation of the labels, divider and button, all of which it dereferences.
    // It is also what first gives the button its icon.
    applyLook();
    ModelWatch::watch(this, [this] { refresh(); });
}

void AskWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // applyLook sets palettes on child widgets, not on the window, so it doesn't bring this event
    // about again.
    if (event->type() == QEvent::PaletteChange) {
        applyLook();
    }
}

void AskWindow::applyLook() {
    setTextColor(title_, QPalette::WindowText, primaryText(this, 1));
    setTextColor(provider_, QPalette::WindowText, primaryText(this, 0.55));
    setTextColor(disclaimer_, QPalette::WindowText, primaryText(this, 0.35));
    // A plain QFrame line is drawn in the WindowText colour, hence that role for a divider without
    // text.
    setTextColor(divider_, QPalette::WindowText, resolved(hairlineColor, this));
    newConversation_->setIcon(
        QIcon(SymbolRegistry::pixmap("square.and.pencil", 16, primaryText(this, 0.7), devicePixelRatioF())));
}

void AskWindow::refresh() {
    const AIProviderKind kind = model_->aiConfig->kind;
    const bool hasTurns = !model_->askTurns->empty();
    provider_->setText(QString::fromStdString(ChatTexts::providerLine(kind)));
    // Without turns there is nothing to start over from, so the button is disabled.
    newConversation_->setEnabled(hasTurns);
    // AI off comes first: even with turns in the model, the off page covers the transcript until
    // AI is on again.
    content_ = kind == AIProviderKind::off ? Content::aiOff : hasTurns ? Content::transcript : Content::empty;
    contents_->setCurrentIndex(static_cast<int>(content_));
    std::vector<std::string> addresses;
    for (const AccountConfig& account : model_->accounts.get()) {
        addresses.push_back(account.email);
    }
    // refresh also runs for changes that have nothing to do with accounts. Rebuilding then would
    // delete the combo box and close a list the user has open.
    if (addresses != pickerAddresses_) {
        rebuildPicker(addresses);
    }
}

void AskWindow::rebuildPicker(const std::vector<std::string>& addresses) {
    pickerAddresses_ = addresses;
    // Deleting the widget also takes it out of the slot's layout. The pointer is cleared at once
    // because the early return below makes no new picker.
    delete picker_;
    picker_ = nullptr;
    // With no account or just one there is nothing to choose between, so the slot is hidden and
    // the disclaimer gets the full width.
    if (addresses.size() < 2) {
        pickerSlot_->hide();
        return;
    }
    picker_ = new QComboBox(pickerSlot_);
    picker_->setObjectName(QStringLiteral("accountPicker"));
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Added without item data; the handler below tells this entry from an address by that.
    picker_->addItem(QStringLiteral("All Accounts"));
    int current = 0;
    for (std::size_t index = 0; index < addresses.size(); ++index) {
        picker_->addItem(QString::fromStdString(addresses[index]), QString::fromStdString(addresses[index]));
        if (account_ == addresses[index]) {
            // Entry 0 is All Accounts, so addresses are shifted by one: with two addresses and the
            // second one chosen, index is 1 and current becomes 2.
            current = static_cast<int>(index) + 1;
        }
    }
    picker_->setCurrentIndex(current);
    // Connected after the entries are added and the index is set, so filling the box doesn't run
    // the handler.
    connect(picker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        const QVariant value = picker_->itemData(index);
        // An entry without data gives an invalid QVariant and so no account, which stands for all
        // of them.
        account_ =
            value.isValid() ? std::optional<std::string>(value.toString().toStdString()) : std::nullopt;
    });
    pickerSlot_->layout()->addWidget(picker_);
    pickerSlot_->show();
}

} // namespace tolvex
