/*
 * Shows the recorded actions of AI agents as a scrolling list, or a placeholder when there are
 * none, under a line that states what agents may do. Data goes one way: showing the window or
 * pressing Clear reads the store into the model, and the function registered with ModelWatch
 * rebuilds the rows from the model. The permission line takes its own path, from the settings file
 * through a file watcher. Colours are fixed when widgets are built, so a palette change builds the
 * placeholder and the rows again.
 */
#include "gui/agents/agent_activity_view.h"

#include "app/theme/palette.h"
#include "gui/agents/clamped_label.h"
#include "gui/agents/tabular_label.h"
#include "gui/model_watch.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"
#include "store/mail_store.h"

#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <chrono>

namespace tolvex {

namespace {

// Read here, written by the settings window.
constexpr const char* allowReadKey = "agentsAllowRead";
constexpr const char* allowChangesKey = "agentsAllowChanges";

constexpr double titleSize = 15;
constexpr double bodySize = 13;
constexpr double captionSize = 10;
constexpr int symbolSize = 16;

QColor secondary(const QWidget* widget) {
    return primaryText(widget, 0.55);
}

// The colour is drawn into the pixmap, so the label does not follow later palette changes. The
// fixed size is in logical pixels; the device pixel ratio is passed on to keep the symbol sharp on
// dense screens.
QLabel* symbolLabel(const std::string& name, int size, const QColor& color, QWidget* parent) {
    auto* const label = new QLabel(parent);
    label->setPixmap(SymbolRegistry::pixmap(name, size, color, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

// Built anew by applyLook on each palette change, since the symbol and the muted text take their
// colours here.
QWidget* emptyState(QWidget* parent) {
    auto* const state = new QWidget(parent);
    auto* const column = new QVBoxLayout(state);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(8);
    auto* const symbol = symbolLabel("sparkles", 40, secondary(state), state);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* const heading = new QLabel(QStringLiteral("No agent activity"), state);
    heading->setFont(themeFont(titleSize, QFont::Bold));
    column->addWidget(heading, 0, Qt::AlignHCenter);
    auto* const description = new QLabel(
        QStringLiteral("When an AI agent reads or changes mail through Tolvex Mail, it is listed here."),
        state);
    description->setFont(themeFont(bodySize));
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignHCenter);
    QPalette muted = description->palette();
    muted.setColor(QPalette::WindowText, secondary(state));
    description->setPalette(muted);
    column->addWidget(description, 0, Qt::AlignHCenter);
    return state;
}

// Builds one row: a symbol for read or change, the summary above a detail line, and the time. The
// row's object name is how rows() finds it again, so the two must stay the same.
QWidget* actionRow(const AgentAction& action, QWidget* parent) {
    auto* const row = new QWidget(parent);
    row->setObjectName(QStringLiteral("agentActionRow"));
    auto* const line = new QHBoxLayout(row);
    line->setContentsMargins(14, 2, 14, 2);
    line->setSpacing(10);

    QLabel* const kind = action.changed
                             ? symbolLabel("pencil.circle.fill", symbolSize, resolved(amberColor, row), row)
                             : symbolLabel("eye", symbolSize, secondary(row), row);
    kind->setObjectName(QStringLiteral("kind"));
    kind->setToolTip(action.changed ? QStringLiteral("Changed something") : QStringLiteral("Read only"));
    line->addWidget(kind, 0, Qt::AlignTop);

    auto* const texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* const summary = new ClampedLabel(QString::fromStdString(action.summary), 2, row);
    summary->setObjectName(QStringLiteral("summary"));
    summary->setFont(themeFont(bodySize));
    texts->addWidget(summary);
    QString detail = QString::fromStdString(action.client) + QStringLiteral(" \u00B7 ") +
                     QString::fromStdString(action.tool);
    // The account is added only when the action has one, giving "client · tool · account" instead
    // of "client · tool".
    if (action.accountID) {
        detail += QStringLiteral(" \u00B7 ") + QString::fromStdString(*action.accountID);
    }
    auto* const second = new QLabel(detail, row);
    second->setObjectName(QStringLiteral("detail"));
    second->setFont(themeFont(captionSize));
    QPalette muted = second->palette();
    muted.setColor(QPalette::WindowText, secondary(row));
    second->setPalette(muted);
    texts->addWidget(second);
    // The texts take all the spare width, which keeps the time at the right edge. This call also
    // hands the layout, created without a parent, to the row.
    line->addLayout(texts, 1);

    auto* const time = new TabularLabel(AgentActivityView::timeText(action.at), row);
    time->setObjectName(QStringLiteral("time"));
    time->setFont(themeFont(captionSize));
    time->setColor(secondary(row));
    line->addWidget(time, 0, Qt::AlignTop);
    return row;
}

} // namespace

// The order matters. applyLook needs the permission label and the stack, readSettings needs the
// label, and showActions needs the button, the list and both pages, so the watch on the model is
// set up last.
AgentActivityView::AgentActivityView(std::shared_ptr<AppModel> model, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), defaults_(defaults) {
    setWindowTitle(QString::fromUtf8(title));
    setMinimumSize(560, 360);
    auto* const column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* const header = new QHBoxLayout;
    header->setContentsMargins(14, 14, 14, 14);
    auto* const headings = new QVBoxLayout;
    headings->setSpacing(2);
    auto* const heading = new QLabel(QString::fromUtf8(title), this);
    heading->setFont(themeFont(titleSize, QFont::DemiBold));
    headings->addWidget(heading);
    permission_ = new QLabel(this);
    permission_->setFont(themeFont(captionSize));
    headings->addWidget(permission_);
    header->addLayout(headings);
    header->addStretch(1);
    clear_ = new QPushButton(QStringLiteral("Clear"), this);
    connect(clear_, &QPushButton::clicked, this, [this] { clear(); });
    header->addWidget(clear_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    auto* const divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    stack_ = new QStackedWidget(this);
    auto* const scroll = new QScrollArea(stack_);
    scroll_ = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    // The list takes the width of the viewport, so rows fit without the horizontal scroll bar that
    // is turned off below.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent because setWidget makes the scroll area its owner.
    list_ = new QWidget;
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 6, 0, 6);
    listLayout_->setSpacing(0);
    scroll->setWidget(list_);
    stack_->addWidget(scroll);
    column->addWidget(stack_, 1);
    // Adds the placeholder page. The scroll page is already in the stack and stays current until
    // showActions chooses between them.
    applyLook();

    readSettings();
    watchSettings();
    ModelWatch::watch(this, [this] { showActions(); });
}

// The permission to change counts only together with the one to read: with reading off, the line
// says access is off whatever the other setting is.
QString AgentActivityView::permissionLine(bool allowRead, bool allowChanges) {
    if (!allowRead) {
        return QStringLiteral("Agent access is off.");
    }
    return allowChanges
               ? QStringLiteral("Agents may read and change mail. They cannot send or delete permanently.")
               : QStringLiteral("Agents may read mail. They cannot change, send or delete anything.");
}

// Edits the locale's own patterns, so the order of day, month and year stays local. In US English
// "dddd, MMMM d, yyyy" becomes "MMM d, yyyy" and the time loses its trailing "t", which gives text
// such as "Mar 5, 2024 2:07:09 PM".
QString AgentActivityView::timeText(Timestamp at) {
    const QLocale locale;
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(milliseconds).toLocalTime();
    // The long date without the weekday and with the month's short name; the long time without its zone.
    QString dateFormat = locale.dateFormat(QLocale::LongFormat);
    // Exactly four d's are the full weekday name, removed with the comma or full stop and blanks
    // after it. The day of the month has one or two d's and is not matched.
    dateFormat.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
    dateFormat.replace(QRegularExpression(QStringLiteral("M{4}")), QStringLiteral("MMM"));
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // Takes the zone with its blanks and any parentheses around it, so neither "(t)" nor "tttt"
    // leaves a trace.
    timeFormat.remove(QRegularExpression(QStringLiteral("\\s*\\(?t+\\)?")));
    return locale.toString(moment.date(), dateFormat.trimmed()) + QStringLiteral(" ") +
           locale.toString(moment.time(), timeFormat.trimmed());
}

// Without a store, or when reading fails, the model gets an empty list, so the window shows the
// placeholder and not rows from an earlier read. At most shownLimit actions are fetched. The rows
// themselves are not touched here.
void AgentActivityView::reload() {
    std::vector<AgentAction> actions;
    if (const std::shared_ptr<MailStore> store = model_->store.get()) {
        try {
            actions = store->fetchAgentActions(shownLimit);
        } catch (const std::exception&) {
            actions.clear();
        }
    }
    model_->agentActions = std::move(actions);
}

void AgentActivityView::clear() {
    if (const std::shared_ptr<MailStore> store = model_->store.get()) {
        try {
            store->clearAgentActions();
        } catch (const std::exception&) {
            // The reload shows whatever rows remain.
        }
    }
    // Runs after success and failure alike, and also without a store, so the model never keeps
    // rows that were only assumed to be there or gone.
    reload();
}

bool AgentActivityView::showsEmptyState() const {
    return stack_->currentWidget() == empty_;
}

QList<QWidget*> AgentActivityView::rows() const {
    return list_->findChildren<QWidget*>(QStringLiteral("agentActionRow"), Qt::FindDirectChildrenOnly);
}

// Reads again on every show, so actions recorded while the window was hidden appear.
void AgentActivityView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reload();
}

void AgentActivityView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Sent once the application's palette is in place; only children get palettes of their own here.
    if (event->type() == QEvent::PaletteChange) {
        // The placeholder is replaced before showActions runs, because that picks the current page
        // and must see the new pointer.
        applyLook();
        showActions();
    }
}

void AgentActivityView::applyLook() {
    QPalette muted = permission_->palette();
    muted.setColor(QPalette::WindowText, secondary(this));
    permission_->setPalette(muted);
    // Noted before the delete, because the stack moves to another page when its current one goes
    // away. On the first call there is no placeholder yet.
    const bool wasShown = empty_ != nullptr && stack_->currentWidget() == empty_;
    // Deleting the widget also takes it out of the stack, so pages do not pile up over repeated
    // palette changes.
    delete empty_;
    empty_ = emptyState(stack_);
    stack_->insertWidget(0, empty_);
    if (wasShown) {
        stack_->setCurrentWidget(empty_);
    }
}

void AgentActivityView::showActions() {
    const std::vector<AgentAction>& actions = model_->agentActions.get();
    // Rows are deleted at once and not later, so a following call to rows() finds only new ones.
    // Each takes its layout item with it.
    for (QWidget* const row : rows()) {
        delete row;
    }
    // What is left is the stretch from the previous call. Without this step every rebuild would
    // add one more. The layout gives up ownership of an item it hands out, so it is deleted here.
    while (QLayoutItem* const item = listLayout_->takeAt(0)) {
        delete item;
    }
    for (const AgentAction& action : actions) {
        listLayout_->addWidget(actionRow(action, list_));
    }
    // Takes the free height below the rows, so a short list stays at the top instead of spreading
    // out.
    listLayout_->addStretch(1);
    clear_->setEnabled(!actions.empty());
    stack_->setCurrentWidget(actions.empty() ? empty_ : scroll_);
}

void AgentActivityView::readSettings() {
    permission_->setText(
        permissionLine(defaults_.boolForKey(allowReadKey), defaults_.boolForKey(allowChangesKey)));
}

void AgentActivityView::watchSettings() {
    // The file is replaced on every write, so the folder is watched as well as the file.
    const std::filesystem::path file = defaults_.file();
    const QString folder = QString::fromStdString(file.parent_path().string());
    // A bare file name has no parent folder, and the watcher does not accept an empty path.
    if (!folder.isEmpty()) {
        settingsWatch_.addPath(folder);
    }
    // A settings file that does not exist yet cannot be watched. The folder reports its creation,
    // and the handler below adds it then.
    if (std::filesystem::exists(file)) {
        settingsWatch_.addPath(QString::fromStdString(file.string()));
    }
    // The path is captured by value because the handler outlives this function. The watcher drops
    // a file that is removed or replaced, so the file is added again when it is no longer listed.
    // One write may raise both signals; reading twice only sets the same text again.
    auto changed = [this, file] {
        const QString path = QString::fromStdString(file.string());
        if (!settingsWatch_.files().contains(path) && std::filesystem::exists(file)) {
            settingsWatch_.addPath(path);
        }
        readSettings();
    };
    connect(&settingsWatch_, &QFileSystemWatcher::directoryChanged, this, changed);
    connect(&settingsWatch_, &QFileSystemWatcher::fileChanged, this, changed);
}

} // namespace tolvex
