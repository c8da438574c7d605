#include "gui/list/undo_bar.h"

#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/logic/undo_window.h"
#include "gui/theme/theme_colors.h"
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
#include <QPushButton>
#include <QShortcut>
#include <QTextEdit>

#include <algorithm>
#include <chrono>

namespace tolvex {
namespace {

// The focused editable text field's undo, when there is one.
bool undoTyping() {
    QWidget* const focused = QApplication::focusWidget();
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

} // namespace

UndoBar::UndoBar(std::shared_ptr<AppModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), label_(new QLabel(this)),
      button_(new QPushButton(QStringLiteral("Undo"), this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    label_->setTextFormat(Qt::PlainText);
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Clicking Undo leaves the focus where it was (the button always undoes the mail action).
    button_->setFocusPolicy(Qt::NoFocus);
    button_->setFlat(true);
    button_->setCursor(Qt::PointingHandCursor);
    auto* const row = new QHBoxLayout(this);
    row->setContentsMargins(outerPadding + 14, outerPadding + 9, outerPadding + 14, outerPadding + 9);
    row->addWidget(label_, 1);
    row->addWidget(button_);
    connect(button_, &QPushButton::clicked, this, [this] { model_->undo(); });
    auto* const shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { undoFromKeyboard(); });
}

UndoBar::~UndoBar() {
    timer_.cancel();
}

void UndoBar::setOffer(const std::optional<AppModel::UndoOffer>& offer) {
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
    timer_.cancel();
    timer_ = TaskHandle();
    if (offer) {
        const bool send = offer->target.kind == AppModel::UndoOffer::Target::Kind::send;
        const double seconds =
            undoBarWindowSeconds(send, model_->defaults().doubleForKey("undoWindowSeconds"));
        timer_ = spawn(model_->loop(), dismissWhenDue(model_, offer->id, seconds));
    }
}

Task<void> UndoBar::dismissWhenDue(std::weak_ptr<AppModel> model, std::string offerID, double seconds) {
    const auto window =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
    co_await sleepFor(window);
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
    QPainterPath shape;
    shape.addRoundedRect(panel, 10, 10);
    // A translucent panel over the rows (no blur behind it).
    QColor fill = resolved(cardColor, this);
    fill.setAlphaF(0.88F);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(resolved(hairlineColor, this), 0.5));
    painter.drawPath(shape);
}

} // namespace tolvex
