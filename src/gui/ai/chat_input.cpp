/*
 * Lays a frameless text edit and a round button inside a box it paints itself. Return, a click on
 * the button and outside calls all go through send(), which asks canSend() first. Typing and model
 * changes both end in refresh(), which sets the button, the placeholder and the read-only state.
 * The height is handled apart from that: fitField() counts the laid-out lines after a text change
 * or a resize.
 */
#include "gui/ai/chat_input.h"

#include "app/app_model.h"
#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/model_watch.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

#include <utility>

namespace tolvex {

namespace {

// The 26-point accent circle with the arrow; at 30 % while sending is not possible.
class SendButton final : public QAbstractButton {
public:
    explicit SendButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(26, 26);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("Ask"));
        // A click on the button leaves the keyboard focus where it was, so typing can go on in the
        // field.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = accentColor(this);
        if (!isEnabled()) {
            fill.setAlphaF(fill.alphaF() * 0.3);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(QRectF(rect()));
        const QPixmap arrow = SymbolRegistry::pixmap("arrow.up", 13, Qt::white, devicePixelRatioF());
        painter.drawPixmap(QRectF((width() - 13) / 2.0, (height() - 13) / 2.0, 13, 13), arrow, arrow.rect());
    }
};

// Spaces and line breaks alone count as blank. The trimmed copy serves this test only.
bool blank(const QString& text) {
    return text.trimmed().isEmpty();
}

} // namespace

ChatInput::ChatInput(std::shared_ptr<AppModel> model, Options options, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), options_(std::move(options)),
      field_(new QPlainTextEdit(this)), send_(new SendButton(this)) {
    setObjectName(QStringLiteral("chatInput"));
    setCursor(Qt::IBeamCursor);
    auto* const row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(8);
    field_->setObjectName(QStringLiteral("chatField"));
    field_->setFrameShape(QFrame::NoFrame);
    field_->setPlaceholderText(options_.placeholder);
    field_->setFont(themeFont(14));
    field_->setTabChangesFocus(true);
    // fieldHeight() counts only lines and 2 extra pixels; a document margin would take room from
    // the text.
    field_->document()->setDocumentMargin(0);
    field_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    field_->viewport()->setAutoFillBackground(false);
    field_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    field_->installEventFilter(this);
    row->addWidget(field_, 1, Qt::AlignBottom);
    row->addWidget(send_, 0, Qt::AlignBottom);
    connect(send_, &QAbstractButton::clicked, this, [this] { send(); });
    connect(field_, &QPlainTextEdit::textChanged, this, [this] {
        refresh();
        fitField();
    });
    fitField();
    ModelWatch::watch(this, [this] { refresh(); });
}

bool ChatInput::canSend() const {
    if (model_->aiConfig->kind == AIProviderKind::off || model_->askBusy.get()) {
        return false;
    }
    return !blank(field_->toPlainText());
}

void ChatInput::send() {
    if (!canSend()) {
        return;
    }
    const std::string question = field_->toPlainText().toStdString();
    const std::optional<std::string> account = options_.accountID ? options_.accountID() : std::nullopt;
    const std::shared_ptr<AppModel> model = model_;
    // The callback runs from this local copy and comes last; no member is touched after it.
    const std::function<void()> sent = options_.sent;
    if (options_.startsOver) {
        model->newConversation();
    }
    model->askQuestion(question, account);
    // Clearing emits textChanged, which disables the button and shrinks the field to its lowest
    // height.
    field_->clear();
    if (sent) {
        sent();
    }
}

bool ChatInput::focused() const {
    return field_->hasFocus();
}

// With a line spacing of 20 pixels, 4 lines give 20 * 4 + 2 = 82.
int ChatInput::fieldHeight(int lines) const {
    return QFontMetrics(field_->font()).lineSpacing() * lines + 2;
}

// Counts lines as wrapped, not paragraphs: two paragraphs, one of them wrapped onto three lines,
// make 4. A block without lines yet counts as one. Six lines are held to 4, or to 5 when tall, and
// the field scrolls.
void ChatInput::fitField() {
    const int lowest = options_.tall ? 2 : 1;
    const int highest = options_.tall ? 5 : 4;
    int lines = 0;
    const QTextDocument& document = *field_->document();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        lines += qMax(1, block.layout() ? block.layout()->lineCount() : 1);
    }
    field_->setFixedHeight(fieldHeight(qBound(lowest, lines, highest)));
}

void ChatInput::refresh() {
    // Read both, so the watch follows both.
    const bool possible = canSend();
    send_->setEnabled(possible);
    // With AI off nothing typed could be asked: the field says so in place of taking text.
    const bool off = model_->aiConfig->kind == AIProviderKind::off;
    field_->setReadOnly(off);
    // A placeholder shows only in an empty field; text typed before AI went off stays in place.
    field_->setPlaceholderText(off ? QStringLiteral("AI is off. Turn it on in Settings to ask.")
                                   : options_.placeholder);
    update();
}

bool ChatInput::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_) {
        if (event->type() == QEvent::KeyPress) {
            const auto* const key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                !(key->modifiers() & Qt::ShiftModifier)) {
                send();
                // Return is consumed even when send() declines, so a blank or waiting question
                // gains no line break.
                return true;
            }
        } else if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            // This widget draws the border but the focus belongs to the field, so a focus change
            // must ask for a repaint here.
            update();
        } else if (event->type() == QEvent::Resize) {
            // A new width wraps the text differently, which can change the line count.
            fitField();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ChatInput::mousePressEvent(QMouseEvent* event) {
    field_->setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void ChatInput::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool focus = field_->hasFocus();
    const double line = focus ? 1.5 : 1;
    // The pen is centred on the path. Insetting by half its width, 0.75 for the focused 1.5, keeps
    // the whole stroke inside the widget.
    const QRectF shape = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    QPainterPath path;
    path.addRoundedRect(shape, 14, 14);
    painter.fillPath(path, resolved(surfaceColor(ThemeSettings::shared()), this));
    painter.setPen(QPen(focus ? accentColor(this) : resolved(hairlineColor, this), line));
    painter.drawPath(path);
}

} // namespace tolvex
