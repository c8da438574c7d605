/*
 * Lays out the buttons under the message and passes their actions to the view, which does the
 * work. The two menus are created once and refilled each time they are opened, so they show the
 * current templates and times. refresh() has to be called when the view's state changes; it brings
 * the hint, the enabled state and the Send button's colour up to date.
 */
#include "gui/compose/compose_toolbar.h"

#include "app/app_model.h"
#include "content/local_date_text.h"
#include "gui/compose/compose_view.h"
#include "gui/compose/style_sheet_color.h"
#include "gui/logic/shortcut_text.h"
#include "gui/theme/round_icon_button.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"
#include "gui/theme/tip.h"
#include "gui/theme/tool_button.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>

#include <chrono>

namespace tolvex {

namespace {

constexpr const char* noSMTPHint = "Add an outgoing (SMTP) server to send";

} // namespace

ComposeToolbar::ComposeToolbar(ComposeView& view, QWidget* parent)
    : QWidget(parent), view_(view), templatesMenu_(new QMenu(this)), sendLaterMenu_(new QMenu(this)) {
    RunLoop& loop = view.model().loop();
    auto* const row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);

    attach_ = new ToolButton(
        loop, "paperclip", QStringLiteral("Attach files"), false, true, Tip::Anchor::leading,
        [this] { view_.chooseFiles(); }, this);
    row->addWidget(attach_);

    templates_ = new RoundIconButton(
        loop, "doc.on.doc",
        QStringLiteral("Templates: insert a saved text. {first_name}, {name} and {date} are filled in."),
        false, true, Tip::Anchor::leading, [this] { popUp(buildTemplatesMenu(), templates_); }, this);
    row->addWidget(templates_);
    row->addStretch(1);

    hint_ = new QLabel(this);
    hint_->setObjectName(QStringLiteral("sendHint"));
    hint_->setFont(themeFont(11));
    row->addWidget(hint_);

    sendLater_ = new RoundIconButton(
        loop, "clock", QStringLiteral("Send later (while Tolvex Mail is open)"), false, true,
        Tip::Anchor::trailing, [this] { popUp(buildSendLaterMenu(), sendLater_); }, this);
    row->addWidget(sendLater_);

    send_ = new QPushButton(QStringLiteral("Send"), this);
    send_->setObjectName(QStringLiteral("send"));
    send_->setFont(themeFont(13.5, QFont::DemiBold));
    send_->setFixedHeight(34);
    send_->setCursor(Qt::PointingHandCursor);
    // A click on Send leaves the keyboard focus in the field being edited.
    send_->setFocusPolicy(Qt::NoFocus);
    // The app's own tip, as on the buttons beside it.
    Tip::attach(send_, loop, QString::fromStdString(withShortcut("Send", ShortcutCommand::send)), false,
                Tip::Anchor::trailing);
    // The arrow follows the text.
    send_->setLayoutDirection(Qt::RightToLeft);
    send_->setIcon(SymbolRegistry::pixmap("arrow.up", 12, Qt::white, devicePixelRatioF()));
    send_->setIconSize(QSize(12, 12));
    connect(send_, &QPushButton::clicked, this, [this] { view_.send(); });
    row->addWidget(send_);

    // Qt treats the main Return key and the keypad's Enter as different keys, so each needs its
    // own shortcut. The view as parent ties them to its window, where they work whichever field
    // has the focus.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* const shortcut = new QShortcut(keys, &view_);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // The shortcut does not go through the Send button, so the button's disabled state
            // does not stop it; the check is made here.
            if (view_.canSend()) {
                view_.send();
            }
        });
    }
}

// Gives the preset's title, a middle dot and the abbreviated date. title() is passed on with an
// explicit size, as a view of characters need not end in a null.
QString ComposeToolbar::sendLaterTitle(SnoozePreset preset, Timestamp now) {
    const Timestamp at = wakeDate(preset, now);
    return QString::fromUtf8(title(preset).data(), qsizetype(title(preset).size())) +
           QStringLiteral(" \u00B7 ") +
           QString::fromStdString(
               LocalDateText::abbreviated(std::chrono::time_point_cast<std::chrono::seconds>(at)));
}

// With no templates the menu holds only the save item, without a separator or a delete submenu.
// Each action captures its template by value, since the local list ends with this call.
QMenu* ComposeToolbar::buildTemplatesMenu() {
    templatesMenu_->clear();
    AppModel& model = view_.model();
    const std::vector<MailTemplate> templates = model.templates.get();
    for (const MailTemplate& saved : templates) {
        QAction* const item = templatesMenu_->addAction(QString::fromStdString(saved.name));
        connect(item, &QAction::triggered, this, [this, saved] { view_.insertTemplate(saved); });
    }
    if (!templates.empty()) {
        templatesMenu_->addSeparator();
    }
    QAction* const save = templatesMenu_->addAction(QStringLiteral("Save This Message as a Template\u2026"));
    connect(save, &QAction::triggered, this, [this] { view_.askTemplateName(); });
    if (!templates.empty()) {
        QMenu* const remove = templatesMenu_->addMenu(QStringLiteral("Delete Template"));
        for (const MailTemplate& saved : templates) {
            QAction* const item = remove->addAction(QString::fromStdString(saved.name));
            item->setIcon(SymbolRegistry::icon("trash"));
            connect(item, &QAction::triggered, this, [this, saved] { view_.model().deleteTemplate(saved); });
        }
    }
    return templatesMenu_;
}

QMenu* ComposeToolbar::buildSendLaterMenu() {
    sendLaterMenu_->clear();
    // Read once, so that all the items and their labels are worked out from the same moment.
    const Timestamp now = view_.model().now();
    for (const SnoozePreset preset : sendLaterPresets) {
        const Timestamp at = wakeDate(preset, now);
        QAction* const item = sendLaterMenu_->addAction(sendLaterTitle(preset, now));
        // The time is fixed when the menu is built. A message is therefore sent at the time the
        // label shows, even if the menu stays open for a while before the choice.
        connect(item, &QAction::triggered, this, [this, at] { view_.send(at); });
    }
    return sendLaterMenu_;
}

// Opens the menu with its corner at the lower left of the button. popup() returns at once, so the
// menu must outlive this call; it does, as a member.
void ComposeToolbar::popUp(QMenu* menu, QWidget* under) {
    menu->popup(under->mapToGlobal(QPoint(0, under->height())));
}

// Two conditions are kept apart: whether this message can be sent now drives the buttons, while
// whether its account can send at all drives the hint. With an account that can send, the hint
// shows the shortcut even while the buttons are off.
void ComposeToolbar::refresh() {
    const bool canSend = view_.canSend();
    const bool accountCanSend = view_.model().canSendDraft(view_.draftID());
    const std::string_view keys = shortcutText(ShortcutCommand::send);
    hint_->setText(accountCanSend ? QString::fromUtf8(keys.data(), qsizetype(keys.size()))
                                  : QString::fromUtf8(noSMTPHint));
    QPalette colours = hint_->palette();
    colours.setColor(QPalette::WindowText, primaryText(this, accountCanSend ? 0.3 : 0.55));
    hint_->setPalette(colours);

    sendLater_->setEnabled(canSend);
    send_->setEnabled(canSend);
    // The style sheet fixes the colours, so the button would not look disabled by itself; lowering
    // the fill's opacity to 0.35 shows it.
    QColor fill = accentColor(this);
    if (!canSend) {
        fill.setAlphaF(0.35);
    }
    // The radius of 17 is half the fixed height of 34, which makes the ends full half circles.
    // Change the two together.
    send_->setStyleSheet(QStringLiteral("QPushButton { color: white; background-color: %1; border: none; "
                                        "border-radius: 17px; padding: 0 16px; }")
                             .arg(styleSheetColor(fill)));
}

} // namespace tolvex
