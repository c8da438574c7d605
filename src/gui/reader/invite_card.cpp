/*
 * Builds the card for a calendar invitation once, in the constructor, and later changes only the
 * accent colouring and the row of answers. Two ModelWatch callbacks do that: refreshAccent
 * recolours the symbol and the calendar button, and refreshActions puts in either answer buttons
 * or a line with the answer already given. That answer is looked up in the model under the
 * invitation's uid, while clicks go to the shared ReaderActions.
 */
#include "gui/reader/invite_card.h"

#include "app/app_model.h"
#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/logic/invite_card_text.h"
#include "gui/model_watch.h"
#include "gui/reader/reader_actions.h"
#include "gui/theme/control_look.h"
#include "gui/theme/plain_label.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace tolvex {
namespace {

constexpr double calloutSize = 13;
constexpr double timeSize = 13;
constexpr double captionSize = 11;

QLabel* textLabel(const std::string& text, const QFont& font, const QColor& color, int maxLines,
                  QWidget* parent) {
    auto* const label = new QLabel(parent);
    // Title, place and organizer come from the invitation, so markup in them is shown literally
    // and not rendered.
    label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromStdString(text));
    label->setFont(font);
    label->setWordWrap(maxLines > 1);
    if (maxLines > 1) {
        // Wrapped text is cut off after maxLines: with a line spacing of 15 and two lines, the
        // label gets at most 32 pixels. A single line isn't wrapped and needs no limit.
        label->setMaximumHeight(QFontMetrics(font).lineSpacing() * maxLines + 2);
    }
    QPalette colors = label->palette();
    colors.setColor(QPalette::WindowText, color);
    label->setPalette(colors);
    return label;
}

// A symbol and a text side by side.
QWidget* symbolLine(const std::string& name, const std::string& text, const QFont& font, const QColor& color,
                    int maxLines, QWidget* parent) {
    auto* const line = new QWidget(parent);
    auto* const row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    // Top alignment keeps the symbol beside the first line when the text wraps.
    row->addWidget(symbolLabel(name, 12, color, line), 0, Qt::AlignTop);
    QLabel* const label = textLabel(text, font, color, maxLines, line);
    label->setObjectName(QStringLiteral("text"));
    row->addWidget(label, 1);
    return line;
}

} // namespace

InviteCard::InviteCard(std::shared_ptr<AppModel> model, std::shared_ptr<ReaderActions> actions,
                       CalendarInvite invite, QWidget* parent)
    : QFrame(parent), model_(std::move(model)), actions_(std::move(actions)), invite_(std::move(invite)) {
    setObjectName(QStringLiteral("inviteCard"));
    // Made with no answer, as only the title, time, location and organizer are used here;
    // refreshActions makes its own text with the answer.
    const InviteCardText text = InviteCardText::make(invite_, std::nullopt);
    const QColor secondary = primaryText(this, 0.55);
    auto* const column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto* const titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleSymbol_ = new QLabel(this);
    titleSymbol_->setFixedSize(15, 15);
    titleRow->addWidget(titleSymbol_, 0, Qt::AlignVCenter);
    QLabel* const title =
        textLabel(text.title, themeFont(calloutSize, QFont::DemiBold), primaryText(this, 1), 2, this);
    title->setObjectName(QStringLiteral("inviteTitle"));
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);

    QLabel* const time = textLabel(text.time, themeFont(timeSize), primaryText(this, 1), 1, this);
    time->setObjectName(QStringLiteral("inviteTime"));
    column->addWidget(time);
    // The location and the organizer are optional, and a missing one adds no widget and so leaves
    // no gap in the column.
    if (text.location) {
        QWidget* const location =
            symbolLine("mappin.and.ellipse", *text.location, themeFont(captionSize), secondary, 2, this);
        location->setObjectName(QStringLiteral("inviteLocation"));
        column->addWidget(location);
    }
    if (text.organizerLine) {
        QLabel* const organizer = textLabel(*text.organizerLine, themeFont(captionSize), secondary, 1, this);
        organizer->setObjectName(QStringLiteral("inviteOrganizer"));
        column->addWidget(organizer);
    }

    actionRow_ = new QHBoxLayout;
    actionRow_->setSpacing(8);
    // The stretch pushes the calendar button to the right. Answer widgets are later inserted from
    // index 0, which puts them on the left of it.
    actionRow_->addStretch(1);
    open_ = new QPushButton(QStringLiteral("Open in Calendar"), this);
    open_->setObjectName(QStringLiteral("openInCalendar"));
    open_->setFlat(true);
    open_->setCursor(Qt::PointingHandCursor);
    // The handlers capture the shared pointer and not the card, so the actions stay alive through
    // a click even if it leads to the card being deleted.
    const std::shared_ptr<ReaderActions> shared = actions_;
    QObject::connect(open_, &QPushButton::clicked, open_, [shared] { shared->openInvitationFile(); });
    actionRow_->addWidget(open_);
    column->addLayout(actionRow_);
    // Set up last because the callbacks use actionRow_, open_ and titleSymbol_, which have to
    // exist by the time they run.
    ModelWatch::watch(this, [this] { refreshActions(); });
    ModelWatch::watch(this, [this] { refreshAccent(); });
}

void InviteCard::refreshAccent() {
    (void)ThemeSettings::shared().accent.get();
    const QColor accent = accentColor(this);
    const std::string name = InviteCardText::make(invite_, std::nullopt).symbol;
    // The colour is part of the pixmap, so a new accent needs a new pixmap.
    titleSymbol_->setPixmap(SymbolRegistry::pixmap(name, 15, accent, devicePixelRatioF()));
    open_->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; }").arg(accent.name()));
}

void InviteCard::refreshActions() {
    const auto given = model_->inviteAnswers->find(invite_.uid);
    // No entry for the uid means that no answer has been given yet.
    const std::optional<CalendarInvite::Answer> answer =
        given == model_->inviteAnswers->end() ? std::nullopt : std::optional(given->second);
    bool canSend = false;
    // Sending needs a selected message, a known account for it and SMTP settings in that account.
    // If one is missing canSend stays false, and the buttons are shown but disabled.
    if (const std::optional<StoredMessage> message = model_->selectedMessage()) {
        const std::optional<AccountConfig> account = model_->findAccount(message->accountID);
        canSend = account && account->smtp.has_value();
    }
    const auto key = std::make_pair(answer, canSend);
    // The row depends on just these two values, so when both are as before its widgets are kept
    // instead of being replaced on each callback.
    if (shown_ == key) {
        return;
    }
    shown_ = key;
    for (QWidget* const widget : answerWidgets_) {
        actionRow_->removeWidget(widget);
        // Deletion waits for the event loop, because a button may still be inside its own clicked
        // signal when its answer leads here.
        widget->deleteLater();
    }
    // Both lists hold the widgets just given up for deletion, so they are emptied before any of
    // the returns below.
    answerWidgets_.clear();
    answers_.clear();

    const InviteCardText text = InviteCardText::make(invite_, answer);
    // The row then keeps only the calendar button.
    if (!text.answerable) {
        return;
    }
    int at = 0;
    // A given answer takes the place of the buttons, so answers_ stays empty in this case.
    if (text.answered) {
        QWidget* const state = symbolLine("checkmark.circle", *text.answered, themeFont(captionSize),
                                          primaryText(this, 0.55), 1, this);
        state->setObjectName(QStringLiteral("inviteAnswered"));
        actionRow_->insertWidget(at, state);
        answerWidgets_.push_back(state);
        return;
    }
    const std::shared_ptr<ReaderActions> shared = actions_;
    for (const CalendarInvite::Answer choice : allCalendarAnswers) {
        auto* const button = new QPushButton(
            QString::fromUtf8(buttonTitle(choice).data(), static_cast<int>(buttonTitle(choice).size())),
            this);
        button->setEnabled(canSend);
        applyControlLook(*button);
        QObject::connect(button, &QPushButton::clicked, button,
                         [shared, choice] { shared->answerInvite(choice); });
        // Counting up keeps the order of allCalendarAnswers: the first button goes to index 0 and
        // the next to 1, with the stretch and the calendar button moving along behind them.
        actionRow_->insertWidget(at++, button);
        answerWidgets_.push_back(button);
        // answers_ holds just the buttons, whereas answerWidgets_ can also hold the line that
        // states the answer.
        answers_.push_back(button);
    }
}

void InviteCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    // The fill colour is resolved on each paint, so a repaint is enough to pick up a changed
    // theme.
    painter.fillPath(shape, resolved(fieldFillColor, this));
}

} // namespace tolvex
