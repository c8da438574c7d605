#pragma once

#include "gui/logic/counts_text.h"
#include "gui/open_window.h"
#include "platform/observation_registrar.h"

#include <QList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QHBoxLayout;
class QLabel;
class QScrollArea;

namespace tolvex {

class AppModel;
class InboxTabButton;
class ListSearchField;
class MessageListBody;
class SearchFilterRow;
class SearchShortcut;
class ToolButton;

// The middle pane: the messages of the selected mailbox or the search results. Above the list area it
// stacks the title with its counts line, the search field (a button that opens the search palette), the
// filter row while searching and the inbox tabs. Ctrl+K anywhere in its window opens the palette; when
// the palette closes the list takes keyboard focus. It reads the model and sets its searchText,
// showSearch and inboxTab; it keeps no state beyond what is on screen. Main thread.
class MessageListView final : public QWidget {
public:
    MessageListView(std::shared_ptr<AppModel> model, OpenWindow openWindow, QWidget* parent = nullptr);

    // The root view's collapsed sidebar, and how the list's button brings it back.
    void setSidebarCollapsed(bool collapsed);
    void setExpandSidebar(std::function<void()> expand);

    // The counts line of the model as it is now; `unreadRows`, when given, counts the rows drawn unread.
    static std::string countsText(const AppModel& model, const std::function<std::size_t()>& unreadRows = {});

    // For tests and screenshots.
    QLabel* titleLabel() const { return title_; }
    QLabel* countsLabel() const { return counts_; }
    ToolButton* sidebarButton() const { return sidebarButton_; }
    ListSearchField* searchField() const { return searchField_; }
    SearchFilterRow* filterRow() const { return filterRow_; }
    QWidget* tabStrip() const;
    QList<InboxTabButton*> tabButtons() const { return tabButtons_; }
    MessageListBody* body() const { return body_; }
    SearchShortcut* searchShortcut() const { return shortcut_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void showModel();
    // The counts line's muted colour, from the look in use.
    void applyCountsColour();
    void showTabs();
    void followPalette(ObservationRegistrar::Phase phase);
    void applyPadding();
    // The rows drawn unread: after rows were appended to the list last counted, only those are looked at.
    std::size_t unreadRows();

    std::shared_ptr<AppModel> model_;
    // The last count of unread rows, with the counts of writes of the list and its conversations then.
    struct UnreadTally {
        std::uint64_t messagesWrites = 0;
        std::uint64_t conversationsWrites = 0;
        std::size_t rows = 0;
        std::size_t unread = 0;
    };
    std::optional<UnreadTally> unreadTally_;
    bool sidebarCollapsed_ = false;
    std::function<void()> expandSidebar_;
    bool paletteOpen_ = false;
    ObservationRegistrar::Subscription paletteWatch_;

    QHBoxLayout* header_ = nullptr;
    ToolButton* sidebarButton_ = nullptr;
    QWidget* sidebarSpace_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* counts_ = nullptr;
    ListSearchField* searchField_ = nullptr;
    QWidget* filterBox_ = nullptr;
    SearchFilterRow* filterRow_ = nullptr;
    QScrollArea* tabScroll_ = nullptr;
    QHBoxLayout* tabLayout_ = nullptr;
    QList<InboxTabButton*> tabButtons_;
    MessageListBody* body_ = nullptr;
    SearchShortcut* shortcut_ = nullptr;
};

} // namespace tolvex
