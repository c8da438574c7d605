/*
 * Shows either a busy line or a finished AI card on a rounded background, and hides itself when
 * the model has neither. The model watch calls refresh, which reduces the model's state to one
 * value, shown_, and calls build when that value or the accent differs from what is on display.
 * build empties the column and makes all child widgets anew, so no child may be kept across a
 * refresh. paintEvent reads the same shown_ to choose the background, which keeps fill and
 * contents in step.
 */
#include "gui/ai/ai_card_view.h"

#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/ai/clear_layout.h"
#include "gui/ai/spinner.h"
#include "gui/logic/chat_texts.h"
#include "gui/model_watch.h"
#include "gui/reader/selectable_text.h"
#include "gui/theme/plain_label.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace tolvex {

namespace {} // namespace

AICardView::AICardView(std::shared_ptr<AppModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), column_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("aiCardView"));
    column_->setContentsMargins(12, 12, 12, 12);
    column_->setSpacing(8);
    ModelWatch::watch(this, [this] { refresh(); });
}

void AICardView::refresh() {
    Shown shown;
    if (const std::optional<std::string>& busy = model_->aiBusy.get()) {
        shown = *busy;
    } else if (const std::optional<AppModel::AICard>& card = model_->aiCard.get()) {
        shown = *card;
    }
    const int accent = static_cast<int>(ThemeSettings::shared().accent.get());
    // accentShown_ is empty until the first refresh, and an empty optional equals no number, so
    // the first call builds even when there is nothing to show; that build is what hides the view.
    // Later calls with the same content and accent stop here and leave the widgets, and any text
    // selected in them, alone.
    if (shown == shown_ && accentShown_ == accent) {
        return;
    }
    // Stored before build, which takes no arguments and reads shown_ itself.
    shown_ = std::move(shown);
    accentShown_ = accent;
    build();
}

void AICardView::build() {
    clearLayout(column_);
    // With nothing to show the whole view is hidden, not just emptied, so a surrounding layout
    // gives it no room.
    setVisible(!std::holds_alternative<std::monostate>(shown_));
    // Colours are worked out here and fixed in the labels and pixmaps made below. That is why a
    // change of accent has to come through build again.
    const QColor secondary = primaryText(this, 0.55);
    if (const auto* const busy = std::get_if<std::string>(&shown_)) {
        auto* const row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(new Spinner(14, this));
        QLabel* const text = plainLabel(QString::fromStdString(*busy), themeFont(12), secondary, this);
        text->setObjectName(QStringLiteral("busyText"));
        row->addWidget(text);
        row->addStretch(1);
        column_->addLayout(row);
    } else if (const auto* const card = std::get_if<AppModel::AICard>(&shown_)) {
        auto* const header = new QHBoxLayout;
        header->setSpacing(6);
        header->addWidget(symbolLabel("sparkles", 14, accentColor(this), this));
        QLabel* const title = plainLabel(QString::fromStdString(ChatTexts::cardTitle(*card)),
                                         themeFont(12, QFont::DemiBold), primaryText(this, 1), this);
        title->setObjectName(QStringLiteral("cardTitle"));
        header->addWidget(title);
        header->addStretch(1);
        auto* const close = new QToolButton(this);
        close->setObjectName(QStringLiteral("closeCard"));
        close->setAutoRaise(true);
        close->setIcon(QIcon(SymbolRegistry::pixmap("xmark", 12, secondary, devicePixelRatioF())));
        close->setToolTip(QStringLiteral("Close"));
        close->setAccessibleName(QStringLiteral("Close"));
        // Only the card goes; a running card task is left alone.
        connect(close, &QToolButton::clicked, this, [weak = std::weak_ptr<AppModel>(model_)] {
            // The handler holds the model weakly, so the connection doesn't keep it alive; once
            // the model is gone a click does nothing.
            if (const std::shared_ptr<AppModel> model = weak.lock()) {
                model->aiCard = std::nullopt;
            }
        });
        header->addWidget(close);
        column_->addLayout(header);

        auto* const text = new SelectableText(QString::fromStdString(card->text), themeFont(13.5),
                                              primaryText(this, 1), this);
        text->setObjectName(QStringLiteral("cardText"));
        column_->addWidget(text);

        auto* const provenance = new QHBoxLayout;
        provenance->setSpacing(4);
        provenance->addWidget(symbolLabel(card->onDevice ? "lock.laptopcomputer" : "arrow.up.forward.app", 11,
                                          secondary, this));
        QLabel* const where = plainLabel(QString::fromStdString(ChatTexts::cardProvenance(*card)),
                                         themeFont(11), secondary, this);
        where->setObjectName(QStringLiteral("provenance"));
        provenance->addWidget(where);
        // Continues the provenance line after a middle dot, so it has to be added before the
        // stretch that pushes the labels to the left.
        if (card->truncated) {
            QLabel* const cut = plainLabel(QStringLiteral("\u00B7 long mail was shortened to fit"),
                                           themeFont(11), secondary, this);
            cut->setObjectName(QStringLiteral("truncated"));
            provenance->addWidget(cut);
        }
        provenance->addStretch(1);
        column_->addLayout(provenance);

        QLabel* const warning =
            plainLabel(QStringLiteral("AI can be wrong. Check details against the message."), themeFont(10.5),
                       primaryText(this, 0.35), this);
        column_->addWidget(warning);
    }
    // Going from busy to card changes the fill even if the size stays the same, so a repaint is
    // asked for.
    update();
}

void AICardView::paintEvent(QPaintEvent*) {
    if (std::holds_alternative<std::monostate>(shown_)) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    QColor fill;
    if (std::holds_alternative<std::string>(shown_)) {
        fill = resolved(chipFillColor, this);
    } else {
        fill = accentTint(this);
        // Scales the tint's own alpha rather than setting a fixed one: a tint of alpha 0.2 is
        // painted at 0.09.
        fill.setAlphaF(fill.alphaF() * 0.45);
    }
    painter.fillPath(shape, fill);
}

} // namespace tolvex
