/*
 * Stacks symbol, title, description and optional button in a column centred by a stretch at each
 * end. The constructor builds the widgets once and ends with applyLook, which changeEvent runs
 * again on a palette change, so that only colours are renewed and never the widgets.
 */
#include "gui/ai/empty_state_view.h"

#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvex {

EmptyStateView::EmptyStateView(const std::string& systemImage, const QString& title,
                               const QString& description, std::optional<Action> action, QWidget* parent)
    : QWidget(parent), systemImage_(systemImage), title_(title), description_(description),
      symbol_(new QLabel(this)), text_(new QLabel(description, this)) {
    setObjectName(QStringLiteral("emptyState"));
    auto* const column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);
    column->addStretch(1);
    symbol_->setFixedSize(40, 40);
    column->addWidget(symbol_, 0, Qt::AlignHCenter);
    auto* const heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("title"));
    // Plain text shows any markup in the string as typed; by default a QLabel would guess the
    // format and might render it.
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(themeFont(17, QFont::Bold));
    column->addWidget(heading, 0, Qt::AlignHCenter);
    text_->setObjectName(QStringLiteral("description"));
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignHCenter);
    text_->setFont(themeFont(13));
    text_->setMaximumWidth(400);
    text_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Centred by stretches, not by an alignment: an aligned wrapping label is given the height of the
    // column's width and loses its last lines.
    auto* const centred = new QHBoxLayout;
    centred->addStretch(1);
    // The shares are 1, 4 and 1: a column 600 wide inside its margins gives the text 400. Beyond
    // that the maximum width holds and the side stretches take the rest.
    centred->addWidget(text_, 4);
    centred->addStretch(1);
    column->addLayout(centred);
    if (action) {
        button_ = new QPushButton(action->title, this);
        button_->setObjectName(QStringLiteral("emptyStateAction"));
        // The function is copied into the connection, since action is gone when the constructor
        // returns.
        connect(button_, &QPushButton::clicked, this, [run = action->run] { run(); });
        column->addSpacing(4);
        column->addWidget(button_, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    applyLook();
}

void EmptyStateView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyLook();
    }
}

void EmptyStateView::applyLook() {
    // The colour is drawn into the pixmap, so a new look needs a new one. The title is not set
    // here, as it keeps the palette's own text colour.
    symbol_->setPixmap(
        SymbolRegistry::pixmap(systemImage_, 40, primaryText(this, 0.45), devicePixelRatioF()));
    QPalette colors = text_->palette();
    colors.setColor(QPalette::WindowText, primaryText(this, 0.55));
    // Changes the label's palette, not this view's, so changeEvent is not set off again.
    text_->setPalette(colors);
}

} // namespace tolvex
