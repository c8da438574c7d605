// The left pane of the main window: the smart mailboxes, the accounts with their folders, the outbox
// and the drafts on this computer, then New Message, the settings link and the button that hides the
// pane. Reads the model and writes the user's choices back to it; keeps only which accounts are open,
// for as long as it lives. The rows are built anew whenever what they show changes. Main thread.
#pragma once

#include "gui/logic/sidebar_sections.h"
#include "gui/open_window.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QFrame;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tolvex {

class AppModel;
class RoundIconButton;
class SidebarRow;

class SidebarView final : public QWidget {
    Q_OBJECT

public:
    SidebarView(std::shared_ptr<AppModel> model, OpenWindow openWindow, std::function<void()> collapse,
                QWidget* parent = nullptr);

    const std::set<std::string>& expanded() const { return expanded_; }
    // Opens or closes the account's folder list.
    void toggle(const std::string& address);

    // The rows shown now, top to bottom, and the first whose title is `title` (null when none).
    std::vector<SidebarRow*> rows() const;
    SidebarRow* row(const std::string& title) const;
    // The section headers shown now, as drawn (upper case).
    std::vector<QString> headers() const;
    QPushButton* newMessageButton() const { return newMessage_; }
    QPushButton* settingsLink() const { return settings_; }
    RoundIconButton* hideButton() const { return hide_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyLook();
    void rebuild();
    void rowClicked(const SidebarEntry& entry);
    // While a disclosure toggles: the chevron turns and the folder rows that appear unfold.
    void animateDisclosure(SidebarRow& row);
    void startNewMessage();

    std::shared_ptr<AppModel> model_;
    OpenWindow openWindow_;
    std::function<void()> collapse_;
    std::set<std::string> expanded_;
    // The account whose folders are being opened or closed, during the rebuild that shows it.
    std::optional<std::string> turning_;
    QScrollArea* scroll_;
    QWidget* sections_ = nullptr;
    QPushButton* newMessage_;
    QFrame* divider_;
    QPushButton* settings_;
    RoundIconButton* hide_;
};

} // namespace tolvex
