#include "gui/ai/empty_state_view.h"

#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvex {

EmptyStateView::EmptyStateView(const std::string& systemImage, const QString& title,
                               const QString& description, std::optional<Action> action, QWidget* parent)
    : QWidget(parent), title_(title), description_(description) {
    setObjectName(QStringLiteral("emptyState"));
    auto* const column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);
    column->addStretch(1);
    auto* const symbol = new QLabel(this);
    symbol->setPixmap(SymbolRegistry::pixmap(systemImage, 40, primaryText(this, 0.45), devicePixelRatioF()));
    symbol->setFixedSize(40, 40);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* const heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("title"));
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(themeFont(17, QFont::Bold));
    column->addWidget(heading, 0, Qt::AlignHCenter);
    auto* const text = new QLabel(description, this);
    text->setObjectName(QStringLiteral("description"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    text->setFont(themeFont(13));
    QPalette colors = text->palette();
    colors.setColor(QPalette::WindowText, primaryText(this, 0.55));
    text->setPalette(colors);
    text->setMaximumWidth(400);
    column->addWidget(text, 0, Qt::AlignHCenter);
    if (action) {
        button_ = new QPushButton(action->title, this);
        button_->setObjectName(QStringLiteral("emptyStateAction"));
        connect(button_, &QPushButton::clicked, this, [run = action->run] { run(); });
        column->addSpacing(4);
        column->addWidget(button_, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
}

} // namespace tolvex
