/*
 * Builds a two-column window once and afterwards replaces only what the right-hand card shows. The
 * constructor lays out the sidebar rows and an empty detail card; showPane fills the card from
 * pane_, the one record of which pane is shown. A row click goes through selectPane, which stores
 * the choice first, and showEvent calls showPane again after rereading the image senders.
 * Callbacks set after construction therefore reach the pane that is built at the next show.
 */
#include "gui/settings/settings_window.h"

#include "app/app_model.h"
#include "app/notification_settings.h"
#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/settings/agents_pane.h"
#include "gui/settings/ai_pane.h"
#include "gui/settings/appearance_pane.h"
#include "gui/settings/general_pane.h"
#include "gui/settings/keys_pane.h"
#include "gui/settings/privacy_pane.h"
#include "gui/settings/sending_pane.h"
#include "gui/settings/settings_form.h"
#include "gui/settings/settings_sidebar_row.h"
#include "gui/settings/terminal_pane.h"
#include "gui/system/canberra_sound_player.h"
#include "gui/system/notification_sounds.h"
#include "gui/theme/card_style.h"
#include "gui/theme/muted_label.h"
#include "gui/theme/round_icon_button.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"
#include "gui/theme/window_background.h"
#include "platform/user_defaults.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWindow>

namespace tolvex {

namespace {

constexpr const char* paneKey = "settingsPane";

QLabel* text(const QString& value, const QFont& font, QWidget* parent) {
    auto* const label = new QLabel(value, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

} // namespace

// Members are initialised in the order they are declared, so model_ is filled before pane_ reads
// the stored choice through it. The parameter is moved from by then: use model_ in the body.
SettingsWindow::SettingsWindow(std::shared_ptr<AppModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)),
      pane_(settingsPaneFromRaw(model_->defaults().stringForKey(paneKey))),
      background_(new WindowBackground(this)) {
    setObjectName("settingsWindow");
    setWindowTitle(QStringLiteral("Settings"));
    // Qt never puts the chrome back, so it is taken away once.
    setWindowFlag(Qt::FramelessWindowHint);
    setFixedSize(780, 560);
    background_->lower();

    auto* const root = new QHBoxLayout(this);
    // The sums take each card to keep shadowMargin free around its visible surface. With a margin
    // of 4, say, the layout margin is 6 and the spacing 2, so the visible gap between the cards is
    // 4 + 2 + 4 = 10.
    root->setContentsMargins(10 - CardStyle::shadowMargin, 10 - CardStyle::shadowMargin,
                             10 - CardStyle::shadowMargin, 10 - CardStyle::shadowMargin);
    root->setSpacing(10 - 2 * CardStyle::shadowMargin);

    auto* const sidebar = new CardStyle([] { return sidebarSurfaceColor(ThemeSettings::shared()); }, this);
    sidebar->setFixedWidth(200 + 2 * CardStyle::shadowMargin);
    auto* const list = new QVBoxLayout(sidebar->content());
    list->setContentsMargins(10, 0, 10, 12);
    list->setSpacing(2);
    // The close button sits in the list's top margin (the window has no title bar).
    auto* const top = new QWidget(sidebar->content());
    top->setFixedHeight(46);
    auto* const topLine = new QHBoxLayout(top);
    topLine->setContentsMargins(0, 6, 0, 0);
    // Inside the lambda the plain name close would mean this button variable, so the window's
    // method needs this->.
    auto* const close = new RoundIconButton(
        model_->loop(), "xmark", QStringLiteral("Close"), false, false, Tip::Anchor::leading,
        [this] { this->close(); }, top);
    close->setObjectName("close");
    topLine->addWidget(close, 0, Qt::AlignLeft | Qt::AlignTop);
    topLine->addStretch(1);
    list->addWidget(top);
    auto* const heading = new MutedLabel(QStringLiteral("SETTINGS"), 0.55, sidebar->content());
    heading->setFont(themeFont(10.5, QFont::DemiBold));
    heading->setContentsMargins(10, 0, 10, 6);
    list->addWidget(heading);
    for (const SettingsPane pane : allSettingsPanes) {
        auto* const row = new SettingsSidebarRow(pane, pane == pane_, sidebar->content());
        connect(row, &QAbstractButton::clicked, this, [this, pane] { selectPane(pane); });
        list->addWidget(row);
        rows_.push_back(row);
    }
    list->addStretch(1);
    root->addWidget(sidebar);

    auto* const detail = new CardStyle([] { return surfaceColor(ThemeSettings::shared()); }, this);
    auto* const column = new QVBoxLayout(detail->content());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* const header = new QWidget(detail->content());
    auto* const headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(24, 20, 24, 6);
    headerColumn->setSpacing(3);
    title_ = text({}, themeFont(17, QFont::DemiBold), header);
    title_->setObjectName("paneTitle");
    subtitle_ = new MutedLabel({}, 0.55, header);
    subtitle_->setFont(themeFont(12.5));
    subtitle_->setObjectName("paneSubtitle");
    headerColumn->addWidget(title_);
    headerColumn->addWidget(subtitle_);
    column->addWidget(header);
    scroll_ = new QScrollArea(detail->content());
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setContentsMargins(4, 0, 4, 0);
    column->addWidget(scroll_, 1);
    root->addWidget(detail, 1);

    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)}) {
        auto* const shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
    // Last, because it writes to rows_, title_, subtitle_ and scroll_, which have to exist by
    // then.
    showPane();
}

// Choosing the pane already shown is not skipped: it is stored again and built afresh.
void SettingsWindow::selectPane(SettingsPane pane) {
    pane_ = pane;
    model_->defaults().set(paneKey, std::string(rawValue(pane)));
    showPane();
}

void SettingsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Read before showPane, because makePane hands this list to the Privacy pane. A later
    // selectPane reuses it until the window is next shown.
    imageSenders_ = PrivacyPane::storedImageSenders(*model_);
    showPane();
}

void SettingsWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The background is a child and paints over its parent, so it is inset to leave the hairline
    // visible: at 780 × 560 it covers 778 × 558 from (1, 1).
    background_->setGeometry(rect().adjusted(edge, edge, -edge, -edge));
}

void SettingsWindow::paintEvent(QPaintEvent*) {
    // The window has no frame of its own: a hairline edges it, as it does a sheet (the shadow under it is
    // the main window's).
    QPainter painter(this);
    painter.setPen(resolved(hairlineColor, this));
    // A one-pixel pen reaches one pixel past the rectangle's width and height; without the -1 the
    // right and bottom lines would fall outside the window.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// Gets the presses that no child accepted. The window system carries on the drag from here, so no
// move or release handling is needed.
void SettingsWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && windowHandle()) {
        windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void SettingsWindow::showPane() {
    // A checkable button toggles before it emits clicked, so a click on the current row would
    // leave it unchecked; setting every row from pane_ restores it.
    for (SettingsSidebarRow* row : rows_) {
        row->setChecked(row->pane() == pane_);
        row->setAccessibleDescription(row->pane() == pane_ ? QStringLiteral("selected") : QString());
        row->update();
    }
    title_->setText(QString::fromStdString(paneTitle(pane_)));
    subtitle_->setText(QString::fromStdString(paneSubtitle(pane_)));
    // Each pane is built afresh from what is stored.
    paneView_ = makePane(pane_);
    // The scroll area takes ownership and deletes the pane it held, so pointers into the old pane
    // end here. The new pane is already constructed at that moment; a SignatureEditorView in it
    // still loads what the old one saves, because it reads its text only when shown.
    scroll_->setWidget(paneView_);
    // The scroll area fills what it is given; the card shows through instead.
    paneView_->setAutoFillBackground(false);
}

QWidget* SettingsWindow::makePane(SettingsPane pane) {
    switch (pane) {
    case SettingsPane::general: {
        // Made on first need and kept, so rebuilding the General pane reuses it and a value set
        // from outside is left alone.
        if (!sounds) {
            sounds = std::make_shared<NotificationSounds>(NotificationSounds::standardFolder,
                                                          std::make_shared<CanberraSoundPlayer>());
        }
        GeneralPane::Ports ports;
        ports.notifier = model_->environment().notifier;
        ports.sounds = sounds;
        // The member is looked up at the click, so a handler set after the pane was built still
        // counts. The fallback needs tolvex:: because the member hides the free function of the
        // same name.
        ports.openNotificationSettings = [this] {
            if (openNotificationSettings) {
                openNotificationSettings();
            } else {
                (void)tolvex::openNotificationSettings();
            }
        };
        return new GeneralPane(model_->loop(), model_->defaults(), std::move(ports));
    }
    case SettingsPane::appearance:
        return new AppearancePane(model_);
    case SettingsPane::shortcuts:
        return new KeysPane(model_->defaults());
    case SettingsPane::sending:
        return new SendingPane(model_);
    case SettingsPane::privacy:
        return new PrivacyPane(model_, imageSenders_);
    case SettingsPane::ai:
        return new AIPane(model_);
    case SettingsPane::agents:
        return new AgentsPane(model_, openWindow);
    case SettingsPane::terminal:
        return new TerminalPane;
    }
    // Reached only for a value that matches no case; an empty form keeps showPane from using a
    // null pointer.
    return new SettingsForm;
}

} // namespace tolvex
