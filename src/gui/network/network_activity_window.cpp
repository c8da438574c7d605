/*
 * Shows the store's network ledger in two tables, destinations above recent events, and reads it
 * again while the window is visible. A show event reads at once and starts a chain of single
 * timers on the model's loop, each of which reads and then sets the next; hiding or destroying the
 * window cancels the pending one. Each read replaces the rows of both table models as a whole.
 * Colours are set apart from the data, at construction and when the palette changes.
 */
#include "gui/network/network_activity_window.h"

#include "app/app_model.h"
#include "gui/network/network_destinations_model.h"
#include "gui/network/network_events_model.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"
#include "store/mail_store.h"

#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QTableView>
#include <QVBoxLayout>

#include <utility>

namespace tolvex {

namespace {

constexpr int padding = 16;
constexpr double titleSize = 15;
constexpr double calloutSize = 12;
constexpr double headlineSize = 13;

// A plain list to read: no selection, editing, sorting or focus. The view doesn't own `rows`; both
// are children of the window.
QTableView* table(QAbstractItemModel* rows, QWidget* parent) {
    auto* const view = new QTableView(parent);
    view->setModel(rows);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setSortingEnabled(false);
    view->setFocusPolicy(Qt::NoFocus);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setShowGrid(false);
    view->setAlternatingRowColors(true);
    view->setWordWrap(false);
    view->setFrameShape(QFrame::NoFrame);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setHighlightSections(false);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return view;
}

// Columns of a fixed width keep it; the others share what is left.
void setWidths(QTableView& view, const std::vector<std::pair<int, int>>& fixed) {
    QHeaderView* const header = view.horizontalHeader();
    // Sets the mode of every column, so it must come before the loop, or it would undo the fixed
    // ones. The view needs its model by now, since the sections come from the model's columns.
    header->setSectionResizeMode(QHeaderView::Stretch);
    for (const auto& [column, width] : fixed) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        header->resizeSection(column, width);
    }
}

} // namespace

NetworkActivityWindow::NetworkActivityWindow(std::shared_ptr<AppModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setMinimumSize(720, 480);
    auto* const column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* const header = new QVBoxLayout;
    header->setContentsMargins(padding, padding, padding, padding);
    header->setSpacing(4);
    auto* const title = new QLabel(QStringLiteral("Where tolvex-mail connected"), this);
    title->setFont(themeFont(titleSize, QFont::DemiBold));
    header->addWidget(title);
    description_ =
        new QLabel(QStringLiteral("Your mail servers, plus anything you chose: images you loaded, lists "
                                  "you left, links you opened. Nothing goes to us; there is no "
                                  "tolvex-mail server. Kept for 30 days, encrypted on this computer."),
                   this);
    description_->setFont(themeFont(calloutSize));
    description_->setWordWrap(true);
    header->addWidget(description_);
    column->addLayout(header);

    destinationRows_ = new NetworkDestinationsModel(this);
    destinations_ = table(destinationRows_, this);
    // The view is made from the model, so the model can learn only now which widget to take
    // colours and pixel ratio from.
    destinationRows_->setLook(destinations_);
    destinations_->setObjectName(QStringLiteral("destinations"));
    destinations_->setMinimumHeight(160);
    // The fixed columns take 50 + 110 + 150 = 310. At the minimum width of 720 that leaves 410,
    // about 205 for each of the two others, less any scroll bar.
    setWidths(*destinations_, {{NetworkDestinationsModel::times, 50},
                               {NetworkDestinationsModel::encrypted, 110},
                               {NetworkDestinationsModel::last, 150}});
    column->addWidget(destinations_, 1);

    auto* const divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column->addWidget(divider);

    auto* const recent = new QLabel(QStringLiteral("Recent"), this);
    recent->setFont(themeFont(headlineSize, QFont::DemiBold));
    recent->setContentsMargins(padding, padding, padding, 6);
    column->addWidget(recent);

    eventRows_ = new NetworkEventsModel(this);
    events_ = table(eventRows_, this);
    events_->setObjectName(QStringLiteral("events"));
    setWidths(*events_, {{NetworkEventsModel::when, 90}, {NetworkEventsModel::kind, 140}});
    column->addWidget(events_, 1);
    // Last, as it uses the description label and the destinations table.
    applyLook();
}

// The timer sits in the model's loop, which can outlive the window. A hide during the base class's
// destruction no longer reaches hideEvent() here, so the timer is cancelled now.
NetworkActivityWindow::~NetworkActivityWindow() {
    stopRefreshing();
}

void NetworkActivityWindow::refresh() {
    // Counts calls, including those that find no store or fail to read.
    ++refreshes_;
    std::vector<NetworkDestination> destinations;
    std::vector<NetworkEvent> events;
    // Nothing is reported: the next refresh tries again.
    if (const std::shared_ptr<MailStore> store = model_->store.get()) {
        // Each list has its own try block, so when one read fails the other list is still shown.
        // The local shared pointer keeps the store alive through both.
        try {
            destinations = store->fetchNetworkDestinations();
        } catch (const std::exception&) {
            destinations.clear();
        }
        try {
            events = store->fetchNetworkEvents(eventLimit);
        } catch (const std::exception&) {
            events.clear();
        }
    }
    // Also runs after a failed read: the table goes empty rather than keeping old rows.
    destinationRows_->show(std::move(destinations));
    eventRows_->show(std::move(events));
}

void NetworkActivityWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A set timer means the chain is already running. A second show event without a hide in
    // between would start another chain and overwrite the first one's id, which could then not be
    // cancelled.
    if (!timer_) {
        refresh();
        scheduleRefresh();
    }
}

void NetworkActivityWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    stopRefreshing();
}

void NetworkActivityWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyLook();
    }
}

// Each timer fires once and the next is set after the read, so the interval runs from the end of a
// read: if reading takes 0.2 seconds, reads start about 3.2 seconds apart.
void NetworkActivityWindow::scheduleRefresh() {
    QPointer<NetworkActivityWindow> self(this);
    timer_ = model_->loop().addTimerAfter(refreshInterval, [self] {
        if (self == nullptr) {
            return;
        }
        // This id is spent. Cleared first, so that stopRefreshing() doesn't cancel a timer that
        // has already fired.
        self->timer_.reset();
        self->refresh();
        self->scheduleRefresh();
    });
}

void NetworkActivityWindow::stopRefreshing() {
    // Does nothing without a pending timer, so hiding and then destroying the window may both call
    // it.
    if (timer_) {
        model_->loop().cancelTimer(*timer_);
        timer_.reset();
    }
}

void NetworkActivityWindow::applyLook() {
    // Starts from the label's own palette, so only the text colour changes. Setting it on the
    // label sends no palette change to this window, so changeEvent() isn't entered again.
    QPalette muted = description_->palette();
    muted.setColor(QPalette::WindowText, primaryText(this, 0.55));
    description_->setPalette(muted);
    // The lock symbols are drawn in the look's colours.
    destinations_->viewport()->update();
}

} // namespace tolvex
