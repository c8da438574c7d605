#pragma once

#include "gui/open_window.h"

#include <QWidget>

#include <map>
#include <memory>
#include <set>
#include <string>

class QCheckBox;
class QVBoxLayout;

namespace tolvex {

class AppModel;
class CommandRow;

// The settings window's Agents pane: what agents connected to the built-in agent server may do, which
// accounts they see, the line that connects Claude Code, the Agent Activity window, and whether scripts
// may use the tolvex command. The switches write the shared settings file at once. Main thread.
class AgentsPane final : public QWidget {
public:
    AgentsPane(std::shared_ptr<AppModel> model, OpenWindow openWindow, QWidget* parent = nullptr);

    QCheckBox* allowRead() const { return allowRead_; }
    QCheckBox* allowChanges() const { return allowChanges_; }
    QCheckBox* allowScripts() const { return allowScripts_; }
    // The "Agents can see" switch of each account shown, by address.
    const std::map<std::string, QCheckBox*>& accountSwitches() const { return accountSwitches_; }
    CommandRow* commandRow() const { return command_; }

private:
    void followAccounts();
    void enableByRead();

    std::shared_ptr<AppModel> model_;
    OpenWindow openWindow_;
    std::set<std::string> hidden_;
    QCheckBox* allowRead_;
    QCheckBox* allowChanges_;
    QCheckBox* allowScripts_;
    QVBoxLayout* accountsColumn_;
    std::map<std::string, QCheckBox*> accountSwitches_;
    CommandRow* command_;
};

} // namespace tolvex
