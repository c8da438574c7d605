/*
 * Builds a settings pane whose switches save as soon as they are toggled, with no apply step. The
 * three fixed switches are each tied to one stored key, while the account switches are rebuilt
 * from the model's accounts and the stored set of hidden addresses. hidden_ is a copy of that set
 * and is read again after each change, so the boxes show what is stored. The reading switch
 * governs whether the changes switch and the account switches can be used, so enableByRead has to
 * run after either is built.
 */
#include "gui/settings/agents_pane.h"

#include "app/agent_visibility.h"
#include "app/app_model.h"
#include "app/settings/agent_settings.h"
#include "app/settings/shell_commands.h"
#include "gui/model_watch.h"
#include "gui/settings/command_row.h"
#include "gui/settings/settings_form.h"
#include "gui/theme/control_look.h"
#include "gui/theme/theme_fonts.h"
#include "platform/log.h"
#include "platform/user_defaults.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvex {

namespace {

constexpr const char* agentsCaption =
    "Agents such as Claude Code connect through Tolvex Mail's built-in MCP server. They can never send mail "
    "or delete permanently: drafts wait for you, and changes go through the same queue as your own, so you "
    "can move things back. What an agent reads is passed to that agent's AI provider under its terms.";
constexpr const char* connectCaption =
    "Run that once in a terminal to connect Claude Code. Other MCP clients: use the same program with --mcp.";
constexpr const char* scriptsCaption =
    "The tolvex command in your own terminal always works. This also allows it where no terminal is "
    "attached (scripts, scheduled jobs, and any agent that can run commands). It shows all mail: the agent "
    "settings above do not apply to it.";

// Makes a checkbox bound to one stored setting. The key doubles as the object name. The handler
// keeps the key as a pointer and the defaults by reference, so both must outlive the box.
QCheckBox* storedToggle(const QString& title, const char* key, UserDefaults& defaults, QWidget* parent) {
    auto* const box = new QCheckBox(title, parent);
    box->setObjectName(key);
    box->setFont(themeFont(13));
    // Set before the handler is connected, so that loading the value does not write it straight
    // back.
    box->setChecked(defaults.boolForKey(key));
    QObject::connect(box, &QCheckBox::toggled, box, [&defaults, key](bool on) {
        // A failed save is logged here, because an exception must not leave a slot and pass
        // through Qt's signal delivery.
        try {
            defaults.set(key, on);
        } catch (const std::exception& error) {
            Log::warning(std::string("Could not save ") + key + ": " + error.what());
        }
    });
    return box;
}

} // namespace

// hidden_ is read through model_, since the parameter has been moved from; model_ is declared
// first and so is ready by then.
AgentsPane::AgentsPane(std::shared_ptr<AppModel> model, OpenWindow openWindow, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), openWindow_(std::move(openWindow)),
      hidden_(AgentSettings::hiddenAccounts(model_->defaults())) {
    setObjectName("agentsPane");
    UserDefaults& defaults = model_->defaults();
    auto* const column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* const form = new SettingsForm(this);
    column->addWidget(form);
    QVBoxLayout* const rows = form->addSection();

    allowRead_ = storedToggle(QStringLiteral("Let AI agents on this computer read my mail"),
                              AgentSettings::allowReadKey, defaults, this);
    // Connected after the saving handler, so the value is stored before the other switches are
    // enabled or disabled.
    connect(allowRead_, &QCheckBox::toggled, this, &AgentsPane::enableByRead);
    rows->addWidget(allowRead_);
    allowChanges_ =
        storedToggle(QStringLiteral("Also let them archive, trash, flag, mark read and write drafts"),
                     AgentSettings::allowChangesKey, defaults, this);
    rows->addWidget(allowChanges_);
    // A widget of their own keeps the account switches in this place in the section however often
    // they are rebuilt.
    auto* const accounts = new QWidget(this);
    accountsColumn_ = new QVBoxLayout(accounts);
    accountsColumn_->setContentsMargins(0, 0, 0, 0);
    accountsColumn_->setSpacing(10);
    rows->addWidget(accounts);
    rows->addWidget(SettingsForm::caption(QString::fromUtf8(agentsCaption), this));

    command_ = new CommandRow(
        QString::fromStdString(ShellCommands::connectCommand(ShellCommands::runningExecutable())), this);
    rows->addWidget(command_);
    auto* const activity = new QWidget(this);
    auto* const activityLine = new QHBoxLayout(activity);
    activityLine->setContentsMargins(0, 0, 0, 0);
    activityLine->setSpacing(10);
    activityLine->addWidget(SettingsForm::caption(QString::fromUtf8(connectCaption), activity), 1);
    auto* const open = new QPushButton(QStringLiteral("Agent Activity…"), activity);
    applyControlLook(*open);
    open->setObjectName("agentActivity");
    // Otherwise Return pressed in a dialog could trigger this button.
    open->setAutoDefault(false);
    connect(open, &QPushButton::clicked, this, [this] {
        // The callback may be empty, and calling an empty std::function throws.
        if (openWindow_) {
            openWindow_(QStringLiteral("agents"), std::nullopt);
        }
    });
    activityLine->addWidget(open, 0, Qt::AlignVCenter);
    rows->addWidget(activity);

    allowScripts_ = storedToggle(QStringLiteral("Let scripts use the tolvex command"),
                                 AgentSettings::allowScriptsKey, defaults, this);
    rows->addWidget(allowScripts_);
    rows->addWidget(SettingsForm::caption(QString::fromUtf8(scriptsCaption), this));

    // Comes after the switches and the accounts column are built, because followAccounts uses them
    // and their pointers have no value until then.
    ModelWatch::watch(this, [this] { followAccounts(); });
    enableByRead();
}

void AgentsPane::followAccounts() {
    for (auto& [email, box] : accountSwitches_) {
        // Deleted at once, which also takes the box out of the layout before the new ones are
        // added. This is possible even after a click on that very box, because its handler is
        // queued and runs when the box has finished its own event.
        delete box;
    }
    accountSwitches_.clear();
    for (const std::string& email : AgentSettings::accountSwitches(model_->accounts.get(), hidden_)) {
        // Made without a parent; adding it to the column below gives it to the accounts widget.
        auto* const box = new QCheckBox(QStringLiteral("Agents can see ") + QString::fromStdString(email));
        box->setObjectName("agentsCanSee");
        box->setFont(themeFont(13));
        box->setChecked(!hidden_.contains(email));
        // The address is captured by value, as the loop variable and the map entry are both gone
        // or replaced by the time the handler runs.
        connect(
            box, &QCheckBox::toggled, this,
            [this, email](bool visible) {
                try {
                    // The box says visible and the store keeps hidden, hence the negation.
                    setHiddenFromAgents(model_->defaults(), !visible, email);
                } catch (const std::exception& error) {
                    Log::warning(std::string("Could not save the accounts hidden from agents: ") +
                                 error.what());
                }
                // What is stored now, also when the write failed.
                hidden_ = AgentSettings::hiddenAccounts(model_->defaults());
                // Puts a box back after a failed write: if unticking could not be saved, the
                // address is still missing from hidden_ and the new box comes up ticked.
                followAccounts();
            },
            Qt::QueuedConnection);
        accountsColumn_->addWidget(box);
        accountSwitches_[email] = box;
    }
    // New boxes start out enabled, so the reading switch has to be applied to them again.
    enableByRead();
}

// Disables the dependent switches without changing their ticks or what is stored, so the earlier
// choices return when reading is allowed again. The scripts switch is independent and is left
// alone.
void AgentsPane::enableByRead() {
    const bool reading = allowRead_->isChecked();
    allowChanges_->setEnabled(reading);
    for (auto& [email, box] : accountSwitches_) {
        box->setEnabled(reading);
    }
}

} // namespace tolvex
