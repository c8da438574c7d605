/*
 * Builds one turn's widgets from top to bottom in the constructor, the optional parts only when
 * the turn has them, through helpers that each return a widget for the column. Label colours are
 * resolved as the labels are made, so a new look needs a new view. Confirm, Cancel and the source
 * rows act on the model through weak pointers and change nothing here: a result shows once a new
 * view is made from the changed turn.
 */
#include "gui/ai/chat_turn_view.h"

#include "app/list_date_text.h"
#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/ai/click_row.h"
#include "gui/ai/link_button.h"
#include "gui/ai/pill_button.h"
#include "gui/ai/spinner.h"
#include "gui/logic/chat_texts.h"
#include "gui/reader/selectable_text.h"
#include "gui/theme/avatar.h"
#include "gui/theme/plain_label.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <utility>

namespace tolvex {

namespace {

QString qText(const std::string& text) {
    return QString::fromStdString(text);
}

// The layout is installed on holder, which then owns it. Zero margins keep the rows flush with the
// column's edges.
QHBoxLayout* bareRow(QWidget* holder, int spacing) {
    auto* const row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

// Formats the blocks already in the document, so it has to come after the text is set.
// LineDistanceHeight adds to the line's own height, so 3 puts three more pixels between lines;
// merging leaves the other block properties alone.
void setLineSpacing(SelectableText& text, double extra) {
    QTextCursor all(text.document());
    all.select(QTextCursor::Document);
    QTextBlockFormat spacing;
    spacing.setLineHeight(extra, QTextBlockFormat::LineDistanceHeight);
    all.mergeBlockFormat(spacing);
}

// The box behind the sources: the surface in a rounded rectangle with a hairline inside its edge.
class SourcesBox final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // A pen of width 1 is centred on its path. With a box 200 wide the path runs from 0.5 to
        // 199.5 and the line covers 0 to 200; without the inset its outer half would be cut off.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        painter.fillPath(shape, resolved(surfaceColor(ThemeSettings::shared()), this));
        painter.setPen(QPen(resolved(hairlineColor, this), 1));
        painter.drawPath(shape);
    }
};

} // namespace

// The body reads turn_, since the parameter has been moved from. The order of the blocks below is
// the order on screen.
ChatTurnView::ChatTurnView(std::shared_ptr<AppModel> model, AppModel::AskTurn turn, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), turn_(std::move(turn)) {
    setObjectName(QStringLiteral("chatTurn"));
    auto* const column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(questionRow());
    for (const AppModel::AskTurn::Step& step : turn_.steps) {
        column->addWidget(stepRow(step));
    }
    if (turn_.working) {
        column->addWidget(workingRow(qText(*turn_.working)));
    }
    if (turn_.error) {
        column->addWidget(errorLine(qText(*turn_.error)));
    }
    if (turn_.answer) {
        auto* const answer =
            new SelectableText(qText(*turn_.answer), themeFont(14.5), primaryText(this, 1), this);
        answer->setObjectName(QStringLiteral("answer"));
        setLineSpacing(*answer, 3);
        column->addSpacing(2);
        column->addWidget(answer);
    }
    if (turn_.proposal) {
        using State = AppModel::AskTurn::Proposal::State;
        const QString text = qText(ChatTexts::proposalText(*turn_.proposal, turn_.sources.size()));
        // A pending proposal reads like an answer, in selectable text, and gets its buttons
        // further down. In every other state it is a dimmed line without buttons, and only done
        // has the check mark, so that no other outcome looks like a success.
        if (turn_.proposal->state == State::pending) {
            auto* const proposal = new SelectableText(text, themeFont(14.5), primaryText(this, 1), this);
            proposal->setObjectName(QStringLiteral("proposal"));
            setLineSpacing(*proposal, 3);
            column->addWidget(proposal);
        } else {
            auto* const holder = new QWidget(this);
            holder->setObjectName(QStringLiteral("proposal"));
            QHBoxLayout* const row = bareRow(holder, 6);
            const QColor secondary = primaryText(this, 0.55);
            if (turn_.proposal->state == State::done) {
                row->addWidget(symbolLabel("checkmark.circle.fill", 14, secondary, holder));
            }
            QLabel* const outcome = plainLabel(text, themeFont(13.5), secondary, holder);
            outcome->setObjectName(QStringLiteral("proposalText"));
            outcome->setWordWrap(true);
            row->addWidget(outcome, 1);
            column->addWidget(holder);
        }
    }
    if (!turn_.sources.empty()) {
        column->addWidget(sourcesBox());
    }
    // Added after the sources, so the messages are seen before the choice. For a turn in another
    // state confirm_ and cancel_ stay null.
    if (turn_.proposal && turn_.proposal->state == AppModel::AskTurn::Proposal::State::pending) {
        column->addWidget(proposalButtons());
    }
    if (ChatTexts::showsProvenance(turn_)) {
        column->addWidget(provenanceLine());
    }
}

QWidget* ChatTurnView::questionRow() {
    auto* const holder = new QWidget(this);
    QHBoxLayout* const row = bareRow(holder, 8);
    // Aligned to the top, the mark stays beside the first line when a long question wraps.
    row->addWidget(symbolLabel("sparkles", 11, accentColor(this), holder), 0, Qt::AlignTop);
    auto* const question =
        new SelectableText(qText(turn_.question), themeFont(14, QFont::Medium), primaryText(this, 1), holder);
    question->setObjectName(QStringLiteral("question"));
    row->addWidget(question, 1);
    return holder;
}

QWidget* ChatTurnView::stepRow(const AppModel::AskTurn::Step& step) {
    auto* const holder = new QWidget(this);
    holder->setObjectName(QStringLiteral("step"));
    QHBoxLayout* const row = bareRow(holder, 8);
    const QColor secondary = primaryText(this, 0.55);
    auto* const mark = symbolLabel("checkmark", 10, secondary, holder);
    // As wide as the spinner's frame in workingRow. With the spacing of 8 the text starts at 22 in
    // both rows, so it does not shift sideways when a step in progress becomes a finished one.
    mark->setFixedSize(14, 10);
    mark->setAlignment(Qt::AlignCenter);
    row->addWidget(mark);
    row->addWidget(plainLabel(qText(step.label), themeFont(13), secondary, holder));
    row->addWidget(plainLabel(qText(step.detail), themeFont(13), primaryText(this, 0.35), holder));
    row->addStretch(1);
    return holder;
}

QWidget* ChatTurnView::workingRow(const QString& text) {
    auto* const holder = new QWidget(this);
    holder->setObjectName(QStringLiteral("working"));
    QHBoxLayout* const row = bareRow(holder, 8);
    auto* const frame = new QWidget(holder);
    frame->setFixedSize(14, 14);
    auto* const spinner = new Spinner(11, frame);
    // Placed by hand, as the frame has no layout: 11 wide at 1, it ends at 12 of the frame's 14.
    spinner->move(1, 1);
    row->addWidget(frame);
    QLabel* const line = plainLabel(text, themeFont(13), primaryText(this, 0.55), holder);
    line->setObjectName(QStringLiteral("workingText"));
    row->addWidget(line);
    row->addStretch(1);
    return holder;
}

QWidget* ChatTurnView::errorLine(const QString& text) {
    auto* const holder = new QWidget(this);
    holder->setObjectName(QStringLiteral("error"));
    QHBoxLayout* const row = bareRow(holder, 6);
    const QColor orange = resolved(warningColor, this);
    row->addWidget(symbolLabel("exclamationmark.triangle", 13, orange, holder), 0, Qt::AlignTop);
    QLabel* const line = plainLabel(text, themeFont(12), orange, holder);
    line->setObjectName(QStringLiteral("errorText"));
    line->setWordWrap(true);
    row->addWidget(line, 1);
    return holder;
}

QWidget* ChatTurnView::sourcesBox() {
    auto* const box = new SourcesBox(this);
    box->setObjectName(QStringLiteral("sources"));
    auto* const column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (std::size_t index = 0; index < turn_.sources.size(); ++index) {
        // A divider goes before each row but the first, so three sources get two and none touches
        // the box's edge.
        if (index > 0) {
            auto* const divider = new QFrame(box);
            divider->setFixedHeight(1);
            // The line is nothing but the frame's own background: filled from the palette's Window
            // colour, one pixel high.
            divider->setAutoFillBackground(true);
            QPalette colors = divider->palette();
            colors.setColor(QPalette::Window, resolved(hairlineColor, this));
            divider->setPalette(colors);
            column->addWidget(divider);
        }
        QWidget* const row = sourceRow(turn_.sources[index]);
        // sourceRow makes the row a child of this view; here it moves into the box whose layout
        // places it.
        row->setParent(box);
        column->addWidget(row);
        sourceRows_.push_back(row);
    }
    return box;
}

QWidget* ChatTurnView::sourceRow(const StoredMessage& message) {
    // The click handler holds the model weakly and the message by copy. It thus adds no owner to
    // the model, does nothing once the model is gone, and does not depend on the reference passed
    // in.
    const std::weak_ptr<AppModel> weak = model_;
    auto* const holder = new ClickRow(
        [weak, message] {
            if (const std::shared_ptr<AppModel> model = weak.lock()) {
                openSource(*model, message);
            }
        },
        this);
    holder->setObjectName(QStringLiteral("sourceRow"));
    auto* const row = new QHBoxLayout(holder);
    row->setContentsMargins(12, 9, 12, 9);
    row->setSpacing(10);
    std::optional<QColor> ring;
    // The ring tells accounts apart, so with a single account it is left out. The account's index
    // is handed to accountColor as the fallback.
    if (model_->accounts->size() >= 2) {
        const auto fallback = static_cast<std::int64_t>(model_->accountIndex(message.accountID));
        ring = resolved(accountColor(ThemeSettings::shared(), message.accountID, fallback), this);
    }
    row->addWidget(new Avatar(message.fromName, message.fromAddress, 32, ring, std::nullopt, holder));
    auto* const texts = new QVBoxLayout;
    texts->setSpacing(1);
    QLabel* const sender = plainLabel(qText(ChatTexts::senderOf(message)), themeFont(13, QFont::DemiBold),
                                      primaryText(this, 1), holder);
    sender->setObjectName(QStringLiteral("sender"));
    texts->addWidget(sender);
    QLabel* const subject =
        plainLabel(qText(ChatTexts::subjectOf(message)), themeFont(12.5), primaryText(this, 0.85), holder);
    subject->setObjectName(QStringLiteral("subject"));
    texts->addWidget(subject);
    // The texts take all the spare width, which puts the date at the right edge.
    row->addLayout(texts, 1);
    row->addWidget(
        plainLabel(qText(listDateText(message.date)), themeFont(11), primaryText(this, 0.55), holder));
    return holder;
}

QWidget* ChatTurnView::proposalButtons() {
    auto* const holder = new QWidget(this);
    QHBoxLayout* const row = bareRow(holder, 8);
    const std::weak_ptr<AppModel> weak = model_;
    // The handlers carry a copy of the id, by which the model finds the turn, and no pointer to
    // this view.
    const std::string id = turn_.id;
    PillButton::Look confirmLook;
    confirmLook.font = themeFont(13, QFont::DemiBold);
    // The look takes functions rather than colours, so each call resolves the colour against
    // holder as it then is. holder is the button's parent and exists as long as the button can
    // ask.
    confirmLook.fill = [holder] { return accentColor(holder); };
    confirmLook.text = [] { return QColor(Qt::white); };
    confirmLook.padding = QMargins(14, 6, 14, 6);
    confirm_ = new PillButton(qText(ChatTexts::actionTitle(turn_.proposal->action)), confirmLook, holder);
    confirm_->setObjectName(QStringLiteral("confirmProposal"));
    // With holder as the context, the connection ends when holder is destroyed.
    connect(confirm_, &QAbstractButton::clicked, holder, [weak, id] {
        if (const std::shared_ptr<AppModel> model = weak.lock()) {
            model->confirmProposal(id);
        }
    });
    row->addWidget(confirm_);
    PillButton::Look cancelLook;
    cancelLook.font = themeFont(13);
    cancelLook.fill = [holder] { return resolved(chipFillColor, holder); };
    cancelLook.text = [holder] { return primaryText(holder, 1); };
    cancelLook.padding = QMargins(14, 6, 14, 6);
    cancel_ = new PillButton(QStringLiteral("Cancel"), cancelLook, holder);
    cancel_->setObjectName(QStringLiteral("cancelProposal"));
    connect(cancel_, &QAbstractButton::clicked, holder, [weak, id] {
        if (const std::shared_ptr<AppModel> model = weak.lock()) {
            model->cancelProposal(id);
        }
    });
    row->addWidget(cancel_);
    row->addStretch(1);
    return holder;
}

// Reads *turn_.answer for the Copy button, so it may be called only for a turn that has an answer.
QWidget* ChatTurnView::provenanceLine() {
    auto* const holder = new QWidget(this);
    holder->setObjectName(QStringLiteral("provenanceLine"));
    QHBoxLayout* const row = bareRow(holder, 4);
    const QColor tertiary = primaryText(this, 0.4);
    row->addWidget(
        symbolLabel(turn_.onDevice ? "lock.laptopcomputer" : "arrow.up.forward.app", 11, tertiary, holder));
    QLabel* const text =
        plainLabel(qText(ChatTexts::provenanceText(turn_.sent, turn_.onDevice, turn_.destination)),
                   themeFont(11), tertiary, holder);
    text->setObjectName(QStringLiteral("provenance"));
    row->addWidget(text);
    if (turn_.truncated) {
        QLabel* const cut = plainLabel(QStringLiteral("\u00B7 some mail was left out or shortened"),
                                       themeFont(11), tertiary, holder);
        cut->setObjectName(QStringLiteral("truncated"));
        row->addWidget(cut);
    }
    // The stretch keeps the texts at the left and pushes Copy to the right edge.
    row->addStretch(1);
    copy_ = new LinkButton(QStringLiteral("Copy"), themeFont(11), holder);
    copy_->setObjectName(QStringLiteral("copyAnswer"));
    // The answer is converted once and held by value, so copying needs neither the model nor this
    // view.
    connect(copy_, &QAbstractButton::clicked, holder, [answer = qText(*turn_.answer)] {
        QClipboard* const clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(answer);
    });
    row->addWidget(copy_);
    return holder;
}

void ChatTurnView::openSource(AppModel& model, const StoredMessage& message) {
    // Comes first, so that the returns below decide only which window is in front, not whether the
    // message is shown.
    model.showMessage(message);
    const QWidget* const active = QApplication::activeWindow();
    // The Ask AI window is known by its title alone. A click in the main window ends here, as does
    // one while no window of the application is active. If that window's title changes,
    // askWindowTitle has to change with it, or nothing is raised.
    if (active == nullptr || active->windowTitle() != QLatin1String(askWindowTitle)) {
        return;
    }
    for (QWidget* const window : QApplication::topLevelWidgets()) {
        // Popups, tooltips, tool windows and dialogs are top-level widgets too and must not be
        // taken for the main window. The list has no promised order, so among several candidates
        // whichever comes first is raised.
        const bool canBeMain = window->isWindow() && window->isVisible() &&
                               window->windowType() != Qt::Popup && window->windowType() != Qt::ToolTip &&
                               window->windowType() != Qt::Tool && window->windowType() != Qt::Dialog;
        if (canBeMain && window->windowTitle() != QLatin1String(askWindowTitle)) {
            // On Wayland the compositor may refuse the focus; the message is shown either way.
            window->raise();
            window->activateWindow();
            return;
        }
    }
}

} // namespace tolvex
