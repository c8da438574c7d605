/*
 * Shows the model's current undo offer and limits how long it stands. setOffer takes the offer,
 * cuts its label to the space there is and, for a new id, replaces the running timer with a fresh
 * task on the model's loop. When the task's time is up it tells the model, not the bar. The button
 * goes straight to the model's undo, while the keyboard first gives a focused text field its turn.
 */
#include "gui/list/undo_bar.h"

#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/ai/pill_button.h"
#include "gui/logic/undo_window.h"
#include "gui/theme/soft_shadow.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"
#include "platform/async/current_task.h"
#include "platform/async/sleep_for.h"
#include "platform/async/spawn.h"
#include "platform/user_defaults.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>

#include <algorithm>
#include <chrono>

namespace tolvex {
namespace {

// The focused editable text field's undo, when there is one.
bool undoTyping() {
    QWidget* const focused = QApplication::focusWidget();
    // A read-only field is passed over, so the key reaches the mail action. An editable one takes
    // the key even when it has nothing left to undo: Ctrl+Z pressed once too often while typing
    // must not bring back mail.
    if (auto* const line = qobject_cast<QLineEdit*>(focused); line != nullptr && !line->isReadOnly()) {
        line->undo();
        return true;
    }
    if (auto* const text = qobject_cast<QTextEdit*>(focused); text != nullptr && !text->isReadOnly()) {
        text->undo();
        return true;
    }
    if (auto* const plain = qobject_cast<QPlainTextEdit*>(focused);
        plain != nullptr && !plain->isReadOnly()) {
        plain->undo();
        return true;
    }
    return false;
}

// The Undo button: the accent's text on its selection tint, a capsule.
PillButton::Look undoLook(const QWidget* bar) {
    PillButton::Look look;
    look.font = themeFont(13, QFont::DemiBold);
    look.fill = [bar] { return accentTint(bar); };
    look.text = [bar] { return accentColor(bar); };
    look.padding = QMargins(14, 4, 14, 4);
    return look;
}

} // namespace

UndoBar::UndoBar(std::shared_ptr<AppModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), label_(new QLabel(this)),
      button_(new PillButton(QStringLiteral("Undo"), undoLook(this), this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    label_->setTextFormat(Qt::PlainText);
    label_->setFont(themeFont(13));
    // Ignored keeps the text's length out of the layout: a long label would otherwise ask for more
    // width instead of being cut, and setting a cut text would change the size the bar asks for.
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Clicking Undo leaves the focus where it was (the button always undoes the mail action).
    button_->setFocusPolicy(Qt::NoFocus);
    auto* const row = new QHBoxLayout(this);
    // The content sits 24 from the left and right edges and 19 from the top and bottom; the first
    // 10 of each belong to the shadow around the panel.
    row->setContentsMargins(outerPadding + 14, outerPadding + 9, outerPadding + 14, outerPadding + 9);
    row->addWidget(label_, 1);
    row->addWidget(button_);
    connect(button_, &QAbstractButton::clicked, this, [this] { model_->undo(); });
    auto* const shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { undoFromKeyboard(); });
}

UndoBar::~UndoBar() {
    // The task never touches the bar, but left running it would still drop the offer after the bar
    // is gone.
    timer_.cancel();
}

void UndoBar::setOffer(const std::optional<AppModel::UndoOffer>& offer) {
    // False only when both offers exist and share an id. Such a repeat may bring a new label, yet
    // the countdown goes on from where it was; restarting it would let frequent updates keep an
    // offer open without end.
    const bool newID = !offer_ || !offer || offer_->id != offer->id;
    offer_ = offer;
    if (offer) {
        // One line, cut at the end; the button keeps its place.
        fullLabel_ = QString::fromStdString(offer->label);
        showLabel();
    }
    if (!newID) {
        return;
    }
    // The old task goes first, so at most one countdown belongs to the bar.
    timer_.cancel();
    timer_ = TaskHandle();
    if (offer) {
        const bool send = offer->target.kind == AppModel::UndoOffer::Target::Kind::send;
        const double seconds =
            undoBarWindowSeconds(send, model_->defaults().doubleForKey("undoWindowSeconds"));
        timer_ = spawn(model_->loop(), dismissWhenDue(model_, offer->id, seconds));
    }
}

// Static, with every argument taken by value: the coroutine outlives the call that starts it, so
// it must own what it reads after the sleep. The weak pointer lets the model go while the task
// waits.
Task<void> UndoBar::dismissWhenDue(std::weak_ptr<AppModel> model, std::string offerID, double seconds) {
    const auto window =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
    co_await sleepFor(window);
    // A cancelled task can get here too, and must leave the offer alone.
    if (isTaskCancelled()) {
        co_return;
    }
    if (const std::shared_ptr<AppModel> alive = model.lock()) {
        alive->dismissUndoOffer(offerID);
    }
}

void UndoBar::undoFromKeyboard() {
    if (!undoTyping()) {
        model_->undo();
    }
}

void UndoBar::showLabel() {
    // Cut from the full label, not from the text now shown, so widening the bar brings back words
    // that a narrow one had hidden.
    label_->setText(
        label_->fontMetrics().elidedText(fullLabel_, Qt::ElideRight, std::max(0, label_->width())));
}

void UndoBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    showLabel();
}

void UndoBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF panel = QRectF(rect()).adjusted(outerPadding, outerPadding, -outerPadding, -outerPadding);
    // Raised over the rows: a soft shadow in the outer padding, an opaque panel and a hairline.
    constexpr int blur = 8;
    const bool dark = isDarkLook(palette());
    // The shadow image starts 8 left of the panel and 6 above it, shifted 2 down so that the light
    // seems to come from above. Both offsets stay within the outer padding of 10; a larger blur
    // needs more padding or its edge is clipped.
    painter.drawPixmap(QPointF(panel.left() - blur, panel.top() - blur + 2),
                       softShadow(panel.size().toSize(), 10, blur, dark ? 0.5 : 0.16));
    QPainterPath shape;
    shape.addRoundedRect(panel, 10, 10);
    painter.fillPath(shape, resolved(dark ? fieldFillColor : cardColor, this));
    painter.setPen(QPen(resolved(hairlineColor, this), 1));
    painter.drawPath(shape);
}

} // namespace tolvex
