/*
 * Builds a pane's widgets once in the constructor, then refills them from the application model
 * through showModel, which is registered with a model watch. Clicks and typed text go the other
 * way: they write model properties, and the widgets change when the model is next shown. The
 * counts line has its own path, where a cached tally spares a walk over the whole list after rows
 * were appended. A separate observer of showSearch gives the list the keyboard when the search
 * palette closes.
 */
#include "gui/list/message_list_view.h"

#include "app/app_model.h"
#include "app/theme/theme_settings.h"
#include "gui/list/inbox_tab_button.h"
#include "gui/list/list_search_field.h"
#include "gui/list/message_list_body.h"
#include "gui/list/search_shortcut.h"
#include "gui/logic/inbox_tab.h"
#include "gui/model_watch.h"
#include "gui/search/search_filter_row.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"
#include "gui/theme/tool_button.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <span>
#include <utility>

namespace tolvex {

namespace {

constexpr double titleSize = 19;
constexpr double countsSize = 12;
constexpr int headerSide = 18;
constexpr int sidebarButtonLead = 64;

// The layout makes the box the parent of the content, so hiding the box removes the margins
// together with the content. The tab strip and the filter row rely on this.
QWidget* padded(QWidget* content, const QMargins& margins, QWidget* parent) {
    auto* const box = new QWidget(parent);
    auto* const layout = new QVBoxLayout(box);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    layout->addWidget(content);
    return box;
}

} // namespace

MessageListView::MessageListView(std::shared_ptr<AppModel> model, OpenWindow openWindow, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* const column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // 1. Header line.
    header_ = new QHBoxLayout;
    header_->setSpacing(8);
    sidebarSpace_ = new QWidget(this);
    // The header's own spacing of 8 follows this widget, so 56 + 8 puts the button 64 past the
    // header's left margin.
    sidebarSpace_->setFixedWidth(sidebarButtonLead - 8);
    header_->addWidget(sidebarSpace_);
    sidebarButton_ = new ToolButton(
        model_->loop(), "sidebar.left", QStringLiteral("Show sidebar"), false, false, Tip::Anchor::leading,
        [this] {
            if (expandSidebar_) {
                expandSidebar_();
            }
        },
        this);
    header_->addWidget(sidebarButton_, 0, Qt::AlignVCenter);
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(themeFont(titleSize, QFont::DemiBold));
    // A long folder name is cut at the pane's edge rather than widening the pane.
    title_->setMinimumWidth(1);
    header_->addWidget(title_, 0, Qt::AlignTop);
    counts_ = new QLabel(this);
    counts_->setTextFormat(Qt::PlainText);
    counts_->setFont(themeFont(countsSize));
    // A status longer than the pane is wide goes on to a second line rather than being cut; its first
    // line stays on the title's baseline.
    counts_->setWordWrap(true);
    // The ignored width hint keeps a long status from widening the pane; height-for-width lets the
    // label grow downwards when its text wraps.
    QSizePolicy countsPolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    countsPolicy.setHeightForWidth(true);
    counts_->setSizePolicy(countsPolicy);
    // Both labels are aligned at the top, so the smaller font must be pushed down by the
    // difference of the ascents for the baselines to meet. With ascents of 18 and 11, say, the top
    // margin is 7.
    const double drop = QFontMetricsF(title_->font()).ascent() - QFontMetricsF(counts_->font()).ascent();
    counts_->setContentsMargins(0, std::max(0, qRound(drop)), 0, 0);
    header_->addWidget(counts_, 1, Qt::AlignTop);
    column->addLayout(header_);

    // 2. Search field.
    searchField_ = new ListSearchField([this] { model_->showSearch = true; },
                                       [this] { model_->searchText = std::string(); }, this);
    column->addWidget(padded(searchField_, {14, 0, 14, 10}, this));

    // 3. Filter row while searching, bound to the list's search text.
    filterRow_ = new SearchFilterRow(model_, false, this);
    filterRow_->setTextWriter([this](const std::string& text) { model_->searchText = text; });
    filterBox_ = padded(filterRow_, {0, 0, 0, 10}, this);
    column->addWidget(filterBox_);

    // 4. Inbox tabs.
    tabScroll_ = new QScrollArea(this);
    tabScroll_->setFrameShape(QFrame::NoFrame);
    tabScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabScroll_->setWidgetResizable(true);
    tabScroll_->setFocusPolicy(Qt::NoFocus);
    tabScroll_->viewport()->setAutoFillBackground(false);
    auto* const strip = new QWidget(tabScroll_);
    tabLayout_ = new QHBoxLayout(strip);
    tabLayout_->setContentsMargins(14, 0, 14, 0);
    tabLayout_->setSpacing(4);
    // The stretch stays last, as buttons are inserted by index ahead of it; it takes the spare
    // width and keeps the tabs at the left.
    tabLayout_->addStretch(1);
    tabScroll_->setWidget(strip);
    // The scroll area fills its widget; the strip lies on the pane.
    strip->setAutoFillBackground(false);
    column->addWidget(padded(tabScroll_, {0, 0, 0, 8}, this));

    // 5. The list area.
    body_ = new MessageListBody(model_, std::move(openWindow), this);
    column->addWidget(body_, 1);

    shortcut_ = new SearchShortcut(this, [this] { model_->showSearch = true; });

    applyPadding();
    // Read before the observer is set up, so that the first write is compared with the palette's
    // real state.
    paletteOpen_ = model_->showSearch.get();
    ModelWatch::watch(this, [this] { showModel(); });
    // Every write, not only the ones a redraw would see: an open and close within one loop turn still
    // returns the focus.
    paletteWatch_ =
        model_->showSearch.observe([this](ObservationRegistrar::Phase phase) { followPalette(phase); });
}

void MessageListView::setSidebarCollapsed(bool collapsed) {
    sidebarCollapsed_ = collapsed;
    applyPadding();
}

void MessageListView::setExpandSidebar(std::function<void()> expand) {
    expandSidebar_ = std::move(expand);
}

// This is the padded box around the scroll area, not the inner widget holding the buttons: hiding
// it takes the 8 pixels below the tabs away too.
QWidget* MessageListView::tabStrip() const {
    return tabScroll_->parentWidget();
}

// Being static, it has no tally to use: without a callback it counts the unread rows from the
// start.
std::string MessageListView::countsText(const AppModel& model,
                                        const std::function<std::size_t()>& unreadRows) {
    ListCounts counts;
    counts.searching = model.isSearching();
    counts.listed = model.messages->size();
    counts.serverSearchStatus = model.serverSearchStatus.get();
    counts.status = model.status.get();
    counts.selectedFolder = model.selectedFolder.get();
    counts.accounts = model.accounts->size();
    // A walk over every row: made only when the line shows its result.
    if (showsUnreadRows(counts)) {
        counts.unreadRows =
            unreadRows ? unreadRows() : unreadRowCount(model.messages.get(), model.conversationInfo.get());
    }
    return tolvex::countsText(counts);
}

// Adds the unread rows among the appended ones to the last tally when that is provably enough, and
// counts the whole list otherwise. With 50 rows and 7 unread in the tally, 25 appended rows of
// which 3 are unread give 10.
std::size_t MessageListView::unreadRows() {
    const ListedMessages& rows = model_->messages.get();
    const std::map<std::int64_t, Conversation>& conversations = model_->conversationInfo.get();
    UnreadTally now{model_->registrar.writes(model_->messages.property()),
                    model_->registrar.writes(model_->conversationInfo.property()), rows.size(), 0};
    const std::optional<AppModel::EdgeEdit>& edit = model_->listEdgeEdit;
    // The edit must start at the write counts of the tally and end at the present ones, for both
    // the list and the conversations. A write outside that edit breaks the match and forces a full
    // count, as do rows added on top or removed, which the tail alone would miss.
    const bool onlyAppended =
        unreadTally_ && edit && edit->appended > 0 && edit->added == 0 && edit->removedAt.empty() &&
        edit->messagesBefore == unreadTally_->messagesWrites && edit->messagesAfter == now.messagesWrites &&
        edit->conversationsBefore == unreadTally_->conversationsWrites &&
        edit->conversationsAfter == now.conversationsWrites &&
        unreadTally_->rows + edit->appended == rows.size();
    const std::span<const StoredMessage> listed = rows;
    now.unread = onlyAppended
                     ? unreadTally_->unread + unreadRowCount(listed.last(edit->appended), conversations)
                     : unreadRowCount(listed, conversations);
    // Stored after a full count as well, so that the next append can build on it.
    unreadTally_ = now;
    return now.unread;
}

void MessageListView::applyPadding() {
    header_->setContentsMargins(headerSide, sidebarCollapsed_ ? 14 : 18, headerSide, 10);
    sidebarSpace_->setVisible(sidebarCollapsed_);
    sidebarButton_->setVisible(sidebarCollapsed_);
}

// The muted colour is set on the label's own palette, so it has to be worked out again when the
// look changes. Setting it there sends no palette change back to this widget, so this doesn't
// loop.
void MessageListView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyCountsColour();
    }
}

void MessageListView::applyCountsColour() {
    QPalette muted = counts_->palette();
    muted.setColor(QPalette::WindowText, primaryText(counts_, 0.55));
    counts_->setPalette(muted);
}

void MessageListView::showModel() {
    const bool searching = model_->isSearching();
    title_->setText(searching ? QStringLiteral("Search")
                              : QString::fromStdString(model_->folderTitle(model_->selectedFolder.get())));
    counts_->setText(QString::fromStdString(countsText(*model_, [this] { return unreadRows(); })));
    applyCountsColour();

    // No value means that no search is on, which differs from a search whose text is still empty.
    searchField_->setSearch(searching ? std::optional<std::string>(model_->searchText.get()) : std::nullopt);
    filterRow_->setText(model_->searchText.get());
    filterBox_->setVisible(searching);

    const bool tabs = model_->showsInboxTabs();
    tabStrip()->setVisible(tabs);
    if (tabs) {
        showTabs();
    }
    (void)*ThemeSettings::shared().accent;
    update();
}

// Keeps the buttons while the number of tabs stays the same and only gives them new contents; a
// different number rebuilds them all.
void MessageListView::showTabs() {
    const std::vector<InboxTab> tabs =
        InboxTab::strip(model_->shownTabs.get(), model_->tabCounts.get(), model_->inboxTab.get());
    if (static_cast<std::size_t>(tabButtons_.size()) != tabs.size()) {
        for (InboxTabButton* const button : tabButtons_) {
            button->hide();
            // Deletion waits for the event loop, so a button whose click leads to a rebuild
            // outlives its own handler. It is hidden at once because it would otherwise stay on
            // screen until then.
            button->deleteLater();
        }
        tabButtons_.clear();
        for (std::size_t index = 0; index < tabs.size(); ++index) {
            auto* const button = new InboxTabButton(tabs[index], tabLayout_->parentWidget());
            connect(button, &QAbstractButton::clicked, this, [this, button] {
                // The category is read at the click, not captured, because a kept button may since
                // have been given another tab.
                model_->inboxTab = button->tab().category;
                // The check mark follows the model, not the click.
                button->setChecked(button->tab().selected);
            });
            // Inserting by index also puts the new buttons ahead of hidden old ones that still
            // await deletion in the layout.
            tabLayout_->insertWidget(static_cast<int>(index), button);
            tabButtons_.append(button);
        }
    }
    for (std::size_t index = 0; index < tabs.size(); ++index) {
        tabButtons_[static_cast<qsizetype>(index)]->setTab(tabs[index]);
    }
    // The scroll area shows no scroll bars, so it is fixed to the tallest button; without buttons
    // the height is 0.
    int height = 0;
    for (InboxTabButton* const button : tabButtons_) {
        height = std::max(height, button->sizeHint().height());
    }
    tabScroll_->setFixedHeight(height);
}

// Acts only on the step from open to closed, once the new value is in place. Writing false again
// while the palette is closed therefore doesn't pull the focus to the list.
void MessageListView::followPalette(ObservationRegistrar::Phase phase) {
    if (phase != ObservationRegistrar::Phase::didSet) {
        return;
    }
    const bool open = model_->showSearch.get();
    if (paletteOpen_ && !open) {
        // After the write that closes the palette has finished.
        QMetaObject::invokeMethod(
            body_, [body = body_] { body->focusList(); }, Qt::QueuedConnection);
    }
    paletteOpen_ = open;
}

} // namespace tolvex
