/*
 * Builds a row of a small symbol and a wrapping label, then hands ModelWatch one closure that
 * fills both. The closure reads the provider kind for the wording and tints the symbol with the
 * accent colour.
 */
#include "gui/ai/chat_footnote.h"

#include "app/app_model.h"
#include "gui/logic/chat_texts.h"
#include "gui/model_watch.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QHBoxLayout>
#include <QLabel>

#include <utility>

namespace tolvex {

ChatFootnote::ChatFootnote(std::shared_ptr<AppModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), text_(new QLabel(this)) {
    setObjectName(QStringLiteral("chatFootnote"));
    auto* const row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    auto* const symbol = new QLabel(this);
    symbol->setFixedSize(11, 11);
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    // Plain text shows the line literally, so characters that look like markup are not
    // interpreted.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setFont(themeFont(11));
    QPalette colors = text_->palette();
    colors.setColor(QPalette::WindowText, primaryText(this, 0.55));
    text_->setPalette(colors);
    row->addWidget(text_, 1);
    // The captured symbol is a child of this widget, which also owns the watch.
    ModelWatch::watch(this, [this, symbol] {
        text_->setText(QString::fromStdString(ChatTexts::footnote(model_->aiConfig->kind)));
        symbol->setPixmap(SymbolRegistry::pixmap("sparkles", 11, accentColor(this), devicePixelRatioF()));
    });
}

QString ChatFootnote::text() const {
    return text_->text();
}

} // namespace tolvex
