/*
 * Lays out a button from child widgets in a row and switches it between browsing and searching.
 * setSearch() sets the mode, the text and which of the clear button and the key cap is seen, then
 * applyColours() colours the label and the symbol to match. Those colours are copied into a
 * palette and a pixmap, so a palette change has to run applyColours() again. The fill and the
 * border are drawn in paintEvent(), beneath the children.
 */
#include "gui/list/list_search_field.h"

#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/logic/shortcut_text.h"
#include "gui/search/clear_button.h"
#include "gui/search/key_cap.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <utility>

namespace tolvex {

namespace {

constexpr double textSize = 13;
constexpr int symbolSize = 14;

} // namespace

ListSearchField::ListSearchField(std::function<void()> open, std::function<void()> clear, QWidget* parent)
    : QAbstractButton(parent) {
    setAccessibleName(QStringLiteral("Search"));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* const line = new QHBoxLayout(this);
    line->setContentsMargins(12, 8, 12, 8);
    line->setSpacing(8);
    symbol_ = new QLabel(this);
    symbol_->setFixedSize(symbolSize, symbolSize);
    line->addWidget(symbol_);
    text_ = new QLabel(this);
    // Shows the search text as it was typed; by default a label would render text that looks like
    // markup.
    text_->setTextFormat(Qt::PlainText);
    text_->setFont(themeFont(textSize));
    // With its width ignored, a long search text is cut off instead of widening the field.
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(text_, 1);
    line->addSpacing(4);
    clear_ = new ClearButton(QStringLiteral("Clear search"), this);
    line->addWidget(clear_);
    keyCap_ = new KeyCap(QString::fromUtf8(shortcutText(ShortcutCommand::search)), this);
    line->addWidget(keyCap_);

    // Both callbacks must be set, since calling an empty std::function throws.
    connect(this, &QAbstractButton::clicked, this, [open = std::move(open)] { open(); });
    connect(clear_, &QAbstractButton::clicked, this, [clear = std::move(clear)] { clear(); });
    // Starts out browsing. It comes last because setSearch() uses all the children made above.
    setSearch(std::nullopt);
}

void ListSearchField::setSearch(const std::optional<std::string>& text) {
    // An empty string still counts as searching; only a missing value brings back the prompt and
    // the key cap.
    searching_ = text.has_value();
    text_->setText(searching_ ? QString::fromStdString(*text) : QStringLiteral("Search everything"));
    clear_->setVisible(searching_);
    keyCap_->setVisible(!searching_);
    applyColours();
}

void ListSearchField::applyColours() {
    const QColor secondary = primaryText(this, 0.55);
    QPalette colours = text_->palette();
    colours.setColor(QPalette::WindowText, searching_ ? primaryText(this, 1.0) : secondary);
    text_->setPalette(colours);
    symbol_->setPixmap(SymbolRegistry::pixmap("magnifyingglass", symbolSize, secondary, devicePixelRatioF()));
}

void ListSearchField::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
        // This sets the palette of the label, not of the field, so it does not bring the same
        // event back here.
        applyColours();
    }
    QAbstractButton::changeEvent(event);
}

void ListSearchField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a unit in from each edge, so that the 1 wide border, centred on the path, runs from 0
    // to 1 and stays inside the widget.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(area, 10, 10);
    painter.fillPath(shape, resolved(surfaceColor(ThemeSettings::shared()), this));
    painter.setPen(QPen(hasFocus() ? accentColor(this) : resolved(hairlineColor, this), 1));
    painter.drawPath(shape);
}

} // namespace tolvex
