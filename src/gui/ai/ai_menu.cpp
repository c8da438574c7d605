/*
 * Puts a button in front of a menu whose entries depend on whether AI is on. A click pops the menu
 * up, its aboutToShow signal runs populate, and populate reads the model's configuration at that
 * moment, so no entry outlasts a change of settings. The watch keeps just the button's tip and
 * accessible name current, since these are seen without opening the menu.
 */
#include "gui/ai/ai_menu.h"

#include "app/app_model.h"
#include "app/settings/settings_pane.h"
#include "gui/model_watch.h"
#include "gui/theme/tool_button.h"

#include <QHBoxLayout>
#include <QMenu>

#include <utility>

namespace tolvex {

AIMenu::AIMenu(std::shared_ptr<AppModel> model, OpenWindow openWindow, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), openWindow_(std::move(openWindow)), menu_(new QMenu(this)) {
    setObjectName(QStringLiteral("aiMenu"));
    auto* const layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    button_ = new ToolButton(
        model_->loop(), "sparkles", tipText(true), false, false, Tip::Anchor::trailing,
        [this] { menu_->popup(button_->mapToGlobal(QPoint(0, button_->height()))); }, this);
    layout->addWidget(button_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QObject::connect(menu_, &QMenu::aboutToShow, this, [this] { populate(); });
    ModelWatch::watch(this, [this] {
        const QString tip = tipText(model_->aiConfig->kind != AIProviderKind::off);
        button_->tip()->setText(tip);
        button_->setAccessibleName(tip);
    });
}

QString AIMenu::tipText(bool aiOn) {
    return aiOn ? QStringLiteral("AI: summarize or translate")
                : QStringLiteral("AI is off. Turn it on in Settings.");
}

void AIMenu::populate() {
    // QMenu deletes the actions it owns here, and their connections go with them, so repeated
    // openings don't pile up handlers.
    menu_->clear();
    const std::weak_ptr<AppModel> weak = model_;
    if (model_->aiConfig->kind == AIProviderKind::off) {
        // Disabled, so it reads as a note and can't be chosen.
        menu_->addAction(QStringLiteral("AI is off"))->setEnabled(false);
        QObject::connect(menu_->addAction(QStringLiteral("Set Up AI\u2026")), &QAction::triggered, menu_,
                         [open = openWindow_] {
                             // The pane travels as a plain integer, the window's optional value;
                             // the Ask entry below passes none.
                             open(QStringLiteral("settings"), static_cast<std::int64_t>(SettingsPane::ai));
                         });
        return;
    }
    QObject::connect(menu_->addAction(QStringLiteral("Ask AI About My Mail\u2026")), &QAction::triggered,
                     menu_, [open = openWindow_] { open(QStringLiteral("ask"), std::nullopt); });
    menu_->addSeparator();
    QObject::connect(menu_->addAction(QStringLiteral("Summarize Conversation")), &QAction::triggered, menu_,
                     [weak] {
                         // The entries hold the model weakly, so a menu left filled doesn't
                         // prolong its life.
                         if (const std::shared_ptr<AppModel> model = weak.lock()) {
                             model->summarizeConversation();
                         }
                     });
    const QString translate =
        QStringLiteral("Translate to ") + QString::fromStdString(AppModel::currentLanguageName());
    QObject::connect(menu_->addAction(translate), &QAction::triggered, menu_, [weak] {
        if (const std::shared_ptr<AppModel> model = weak.lock()) {
            model->translateSelectedMessage();
        }
    });
}

} // namespace tolvex
