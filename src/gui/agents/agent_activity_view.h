// The Agent Activity window: what outside agents read and changed, newest first, what they may do now,
// and a Clear button for the log. Shows the model's agentActions and follows the two agent settings,
// which it never writes. Main thread.
#pragma once

#include "app/app_model.h"
#include "platform/user_defaults.h"

#include <QFileSystemWatcher>
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace tolvex {

class AgentActivityView final : public QWidget {
public:
    static constexpr const char* windowIdentifier = "agents";
    static constexpr const char* title = "Agent Activity";
    static constexpr int shownLimit = 500;

    AgentActivityView(std::shared_ptr<AppModel> model, UserDefaults& defaults, QWidget* parent = nullptr);

    static QString permissionLine(bool allowRead, bool allowChanges);
    // The abbreviated date and the time with seconds, in the user's locale.
    static QString timeText(Timestamp at);

    // The newest rows of the store's log; an empty list without a store or when the read fails.
    void reload();
    // Empties the log of the store (a failure is ignored), then reloads.
    void clear();

    // For tests and the settings watch: the header line, the button and the rows shown.
    QLabel* permissionLabel() const { return permission_; }
    QPushButton* clearButton() const { return clear_; }
    bool showsEmptyState() const;
    QList<QWidget*> rows() const;

protected:
    void showEvent(QShowEvent* event) override;
    // A change of appearance redraws the symbols and muted texts in the new look.
    void changeEvent(QEvent* event) override;

private:
    void showActions();
    void applyLook();
    void readSettings();
    void watchSettings();

    std::shared_ptr<AppModel> model_;
    UserDefaults& defaults_;
    QFileSystemWatcher settingsWatch_;
    QLabel* permission_ = nullptr;
    QPushButton* clear_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* empty_ = nullptr;
    QWidget* scroll_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
};

} // namespace tolvex
