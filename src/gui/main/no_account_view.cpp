/*
 * Shows a card for a computer without a mail account: a symbol, a message and two buttons. The
 * constructor builds the widgets and then registers two watches, one that turns the model's status
 * into the message and one that recolours the card through applyLook. The view opens nothing
 * itself: Add Account sets a flag on the model, and Settings calls the callback given at
 * construction.
 */
#include "gui/main/no_account_view.h"

#include "app/app_model.h"
#include "app/theme/theme_settings.h"
#include "gui/model_watch.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace tolvex {

namespace {

QLabel* centredLabel(const QString& text, const QFont& font, QWidget* parent) {
    auto* const label = new QLabel(text, parent);
    // Status text from the model ends up in such a label, and the plain format keeps a character
    // such as < from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(font);
    return label;
}

} // namespace

NoAccountView::NoAccountView(std::shared_ptr<AppModel> model, OpenWindow openWindow, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* const layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(14);
    // This stretch and the one at the end share the spare height, which centres the card
    // vertically.
    layout->addStretch(1);

    symbol_ = new QLabel(this);
    symbol_->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol_);
    layout->addWidget(
        centredLabel(QStringLiteral("No account on this computer"), themeFont(20, QFont::DemiBold), this));
    message_ = centredLabel(QString(), themeFont(13), this);
    message_->setWordWrap(true);
    layout->addWidget(message_);

    addAccount_ = new QPushButton(QStringLiteral("Add Account"), this);
    addAccount_->setFont(themeFont(13.5, QFont::DemiBold));
    addAccount_->setFixedHeight(36);
    addAccount_->setCursor(Qt::PointingHandCursor);
    addAccount_->setDefault(true);
    addAccount_->setAutoDefault(true);
    connect(addAccount_, &QPushButton::clicked, this, [this] { model_->showAddAccount = true; });
    layout->addSpacing(4);
    layout->addWidget(addAccount_, 0, Qt::AlignHCenter);

    settings_ = new QPushButton(QStringLiteral("Settings"), this);
    settings_->setFlat(true);
    settings_->setFont(themeFont(12.5));
    settings_->setCursor(Qt::PointingHandCursor);
    settings_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    // The lambda keeps its own callback, since the parameter is gone after construction. With an
    // empty callback the click does nothing.
    connect(settings_, &QPushButton::clicked, this, [openWindow = std::move(openWindow)] {
        if (openWindow) {
            openWindow(QStringLiteral("settings"), std::nullopt);
        }
    });
    layout->addWidget(settings_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    setFocusPolicy(Qt::StrongFocus);

    // The message label was created empty and gets its text only here. The watches come last
    // because their callbacks use the widgets made above.
    ModelWatch::watch(this, [this] { message_->setText(messageFor(model_->status.get())); });
    ModelWatch::watch(this, [this] {
        (void)*ThemeSettings::shared().accent;
        applyLook();
    });
}

void NoAccountView::applyLook() {
    const QColor accent = accentColor(this);
    symbol_->setPixmap(SymbolRegistry::pixmap("envelope.badge.person.crop", 34, accent, devicePixelRatioF()));
    QPalette secondary = message_->palette();
    // One palette copy serves both widgets: the label draws with WindowText, the button with
    // ButtonText.
    secondary.setColor(QPalette::WindowText, primaryText(this, 0.55));
    message_->setPalette(secondary);
    secondary.setColor(QPalette::ButtonText, primaryText(this, 0.55));
    settings_->setPalette(secondary);
    addAccount_->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none;"
                                              " border-radius: 18px; padding: 0 22px; }")
                                   .arg(accent.name()));
}

void NoAccountView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // applyLook sets fixed colours, so a new palette needs them worked out again. It changes the
    // palettes of child widgets only, so it does not bring this event back to the view.
    if (event->type() == QEvent::PaletteChange) {
        applyLook();
    }
}

QString NoAccountView::messageFor(const std::string& status) {
    // The match is on the exact start of the status: "Removed Work" becomes "Removed Work. Nothing
    // on the mail server was changed."
    if (status.starts_with("Removed")) {
        return QString::fromStdString(status) + QStringLiteral(". Nothing on the mail server was changed.");
    }
    return QStringLiteral("Add a mail account to read and send mail here.");
}

void NoAccountView::keyPressEvent(QKeyEvent* event) {
    // The card's default action, wherever the focus is inside it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // click() emits clicked, so the key takes the same path as the mouse.
        addAccount_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tolvex
