/*
 * Shows the model's message list and turns keys, clicks and menu choices into model calls. Data
 * flows one way: model watches run refreshRows, refreshOverlay and mirrorSelection, while input
 * handlers write the new selection to the model and leave the view's marks to mirrorSelection.
 * refreshRows works out keys and heights, hands them to the rows object, has the view lay out and
 * then restores the scroll position, an order the position arithmetic depends on. After a change
 * of rows or view, a queued checkRowsInView asks the model for previews and older mail. Clicks and
 * arrow steps share anchor_, and the undo bar's place follows barShown_.
 */
#include "gui/list/message_list_body.h"

#include "app/app_model.h"
#include "app/list_date_text.h"
#include "app/theme/theme_settings.h"
#include "gui/ai/spinner.h"
#include "gui/list/message_list_rows.h"
#include "gui/list/message_list_scroll.h"
#include "gui/list/message_row_delegate.h"
#include "gui/list/move_targets.h"
#include "gui/list/undo_bar.h"
#include "gui/logic/message_list_selection.h"
#include "gui/logic/message_menu_spec.h"
#include "gui/logic/message_row_content.h"
#include "gui/logic/message_row_layout.h"
#include "gui/logic/snooze_time_label.h"
#include "gui/logic/spring_curve.h"
#include "gui/model_watch.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"
#include "platform/async/spawn.h"
#include "platform/user_defaults.h"
#include "sync/mail_action.h"

#include <QContextMenuEvent>
#include <QItemSelection>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <array>
#include <cmath>
#include <utility>

namespace tolvex {
namespace {

// The parameters are taken by value because a coroutine keeps its own copies across the co_await:
// the model and the callback stay usable even if the widget that started the task is gone. No
// window opens when no draft ID comes back or the callback is empty.
Task<void> composeTask(std::shared_ptr<AppModel> model, std::optional<ComposeFactory::Kind> kind,
                       OpenWindow openWindow) {
    Task<std::optional<std::int64_t>> making = AppModel::createDraft(model, kind);
    const std::optional<std::int64_t> draftID = co_await std::move(making);
    if (draftID && openWindow) {
        openWindow(QStringLiteral("compose"), *draftID);
    }
}

// The shortcuts are on by default: a missing value or one that is not a boolean counts as on, so
// just a stored false turns them off. The type check comes before get<bool>(), which throws on
// another JSON type.
bool singleKeyShortcutsOn(const UserDefaults& defaults) {
    const std::optional<nlohmann::json> stored = defaults.value("singleKeyShortcuts");
    return !stored || !stored->is_boolean() || stored->get<bool>();
}

QColor secondaryText(const QWidget* widget) {
    return primaryText(widget, 0.55);
}

} // namespace

// Members are initialised in the order the class declares them, not the order written here. rows_
// must therefore be declared before view_ and delegate_, which receive it, and placeholder_ before
// the labels and the busy spinner that take it as parent.
MessageListBody::MessageListBody(std::shared_ptr<AppModel> model, OpenWindow openWindow, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), openWindow_(std::move(openWindow)),
      rows_(new MessageListRows(this)), view_(new MessageListScroll(rows_, this)),
      delegate_(new MessageRowDelegate(model_, rows_, this)), undoBar_(new UndoBar(model_, this)),
      placeholder_(new QWidget(this)), placeholderIcon_(new QLabel(placeholder_)),
      placeholderTitle_(new QLabel(placeholder_)), placeholderDetail_(new QLabel(placeholder_)),
      placeholderBusy_(new Spinner(20, placeholder_)), spinner_(new QTimer(this)) {
    auto* const layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    view_->setItemDelegate(delegate_);
    rows_->describe = [this](int row) { return describeRow(row); };
    // Translates the Qt event into a ListKeyPress that holds no Qt types. Four keys get a named
    // value; for the others press.key keeps its default and the typed text tells them apart. The
    // returned bool is the handled flag from handleKeyPress.
    view_->onKey = [this](QKeyEvent* event) {
        ListKeyPress press;
        switch (event->key()) {
        case Qt::Key_Down:
            press.key = ListKeyPress::Key::downArrow;
            break;
        case Qt::Key_Up:
            press.key = ListKeyPress::Key::upArrow;
            break;
        case Qt::Key_Backspace:
            press.key = ListKeyPress::Key::backspace;
            break;
        case Qt::Key_Delete:
            press.key = ListKeyPress::Key::forwardDelete;
            break;
        default:
            break;
        }
        press.text = event->text().toStdString();
        const Qt::KeyboardModifiers modifiers = event->modifiers();
        press.shift = modifiers.testFlag(Qt::ShiftModifier);
        press.control = modifiers.testFlag(Qt::ControlModifier);
        press.meta = modifiers.testFlag(Qt::MetaModifier);
        press.alt = modifiers.testFlag(Qt::AltModifier);
        press.autoRepeat = event->isAutoRepeat();
        return handleKeyPress(press);
    };
    view_->onPress = [this](QMouseEvent* event) { press(event); };
    view_->onContextMenu = [this](QContextMenuEvent* event) { openMenu(event); };
    view_->onViewChange = [this] { scheduleViewCheck(); };

    // Placeholders: centred over the list, letting clicks through.
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* const stack = new QVBoxLayout(placeholder_);
    stack->setAlignment(Qt::AlignCenter);
    stack->setSpacing(10);
    for (QLabel* const label : {placeholderIcon_, placeholderTitle_, placeholderDetail_}) {
        label->setAlignment(Qt::AlignCenter);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        stack->addWidget(label, 0, Qt::AlignHCenter);
    }
    // Inserted at position 0 after the loop has added the labels, so the busy spinner sits above
    // the icon and the texts.
    stack->insertWidget(0, placeholderBusy_, 0, Qt::AlignHCenter);
    placeholder_->hide();
    undoBar_->hide();

    // A tick each 80 ms turns the spinner by 30 degrees, so a full turn takes 12 ticks, or 960 ms.
    // The modulo wraps the angle: 330 + 30 becomes 0.
    spinner_->setInterval(80);
    connect(spinner_, &QTimer::timeout, this, [this] {
        delegate_->spinnerAngle = (delegate_->spinnerAngle + 30) % 360;
        if (rows_->hasOlderMailRow()) {
            // The older mail row comes directly after the messages, so its row number equals
            // messageCount(). Updating that one index avoids repainting the whole list on every
            // tick.
            view_->update(rows_->index(rows_->messageCount()));
        }
    });

    // Rows, overlay, repainting and selection are watched separately, so that a change read by one
    // of them need not redo the work of the others. A new selection, for instance, does not
    // measure the rows again.
    ModelWatch::watch(this, [this] { refreshRows(); });
    ModelWatch::watch(this, [this] { refreshOverlay(); });
    // What only the drawing reads: repaint the rows in view.
    ModelWatch::watch(this, [this] {
        (void)model_->selection.get();
        (void)model_->conversationInfo.get();
        (void)model_->logos.get();
        (void)model_->showBrandLogos.get();
        (void)ThemeSettings::shared().accent.get();
        (void)ThemeSettings::shared().accountColors.get();
        // The values read above are thrown away on purpose: the reads are what tie this watch to
        // those properties. Removing one would leave the rows in view drawn with old data after
        // that property changes.
        delegate_->forgetLogos();
        view_->viewport()->update();
    });
    ModelWatch::watch(this, [this] { mirrorSelection(); });
}

// Copies the model's selection into the view's selection model. Neighbouring selected rows are
// joined into one range: with rows 2, 3, 4 and 7 selected, the ranges are 2 to 4 and 7 to 7. The
// loop ends at messageCount(), so the rows below the messages are not marked.
void MessageListBody::mirrorSelection() {
    const std::set<std::int64_t>& selected = model_->selection.get();
    QItemSelection marked;
    const int count = rows_->messageCount();
    for (int row = 0; row < count;) {
        if (!selected.contains(rows_->key(row))) {
            ++row;
            continue;
        }
        const int first = row;
        while (row < count && selected.contains(rows_->key(row))) {
            ++row;
        }
        marked.select(rows_->index(first), rows_->index(row - 1));
    }
    // Replaces the earlier marks as a whole. A selected ID that has no row at the moment is simply
    // not marked and stays in the model's selection, so a later run can mark it once its row
    // arrives.
    view_->selectionModel()->select(marked, QItemSelectionModel::ClearAndSelect);
    // A row selected from elsewhere (the search palette, a notification) is scrolled into view once.
    const std::optional<std::int64_t> single =
        selected.size() == 1 ? std::optional(*selected.begin()) : std::nullopt;
    // revealed_ remembers the single message last scrolled to, so further runs with the same
    // selection do not pull the list back after the user scrolls away. If the message has no row
    // yet, revealed_ stays as it was and the next run tries again. An empty or multiple selection
    // clears it, so picking the same message later reveals it anew.
    if (single != revealed_) {
        const int row = single ? rows_->rowOf(*single) : -1;
        if (row >= 0) {
            // NoUpdate moves the current index without touching the selection that was set just
            // above.
            view_->selectionModel()->setCurrentIndex(rows_->index(row), QItemSelectionModel::NoUpdate);
            view_->scrollTo(rows_->index(row), QAbstractItemView::EnsureVisible);
            revealed_ = single;
        } else if (!single) {
            revealed_ = std::nullopt;
        }
    }
}

// Nothing is deleted by hand: the child widgets and the timer have this object or placeholder_ as
// their Qt parent and are deleted with it.
MessageListBody::~MessageListBody() = default;

// Builds the text that describes a row as one element, for example "Unread, Ann, 3 messages,
// 09:40, Lunch, Has attachments". A row for which the delegate has no message gives an empty
// string.
QString MessageListBody::describeRow(int row) const {
    const StoredMessage* message = delegate_->messageAt(row);
    if (message == nullptr) {
        return {};
    }
    const Conversation* conversation = nullptr;
    // A message without an ID cannot be looked up, so it gets no conversation and does not count
    // as found on the server.
    if (message->id) {
        const auto found = model_->conversationInfo->find(*message->id);
        conversation = found == model_->conversationInfo->end() ? nullptr : &found->second;
    }
    const bool onServer = message->id && model_->foundOnServer->contains(*message->id);
    const std::optional<RowTag> tag = delegate_->tags.rowTag(*message);
    const MessageRowContent content =
        MessageRowContent::make(*message, conversation, onServer, model_->needsPreview(*message),
                                tag.has_value(), ThemeSettings::shared().density.get());
    // The row's texts and labels in reading order, as one element.
    std::vector<std::string> parts;
    if (content.unread) {
        parts.emplace_back("Unread");
    }
    parts.push_back(content.sender);
    if (content.count) {
        parts.push_back(std::to_string(*content.count) + " messages");
    }
    parts.push_back(listDateText(message->date));
    parts.push_back(content.subject);
    if (content.attachment) {
        parts.emplace_back("Has attachments");
    }
    if (content.onServerSymbol || content.onServerChip) {
        parts.emplace_back("On server");
    }
    if (content.preview == MessageRowContent::Preview::snippet) {
        parts.push_back(message->snippet);
    } else if (content.preview == MessageRowContent::Preview::placeholder) {
        parts.emplace_back("Preview loading");
    }
    if (tag) {
        parts.push_back(tag->text);
    }
    if (content.newsletterChip) {
        parts.emplace_back("Newsletter");
    }
    QStringList texts;
    for (const std::string& part : parts) {
        // Empty parts, such as a missing subject, are dropped here so that the joined text has no
        // doubled commas.
        if (!part.empty()) {
            texts.append(QString::fromStdString(part));
        }
    }
    return texts.join(QStringLiteral(", "));
}

void MessageListBody::focusList() {
    view_->setFocus(Qt::OtherFocusReason);
}

// Gives the IDs in list order and leaves out messages that have none. A position in this vector
// can therefore differ from the row number; use rows_->rowOf to get from an ID to its row.
std::vector<std::int64_t> MessageListBody::listedIDs() const {
    std::vector<std::int64_t> ids;
    ids.reserve(model_->messages->size());
    for (const StoredMessage& message : model_->messages.get()) {
        if (message.id) {
            ids.push_back(*message.id);
        }
    }
    return ids;
}

// Leaves 8 pixels below the last row, plus the undo bar's height while there is an offer, so the
// bar does not cover the end of the list. With a bar 40 pixels high the space is 48. refreshRows
// calls this within its watch, so it runs again when the offer changes.
int MessageListBody::bottomSpace() const {
    return 8 + (model_->undoOffer->has_value() ? undoBar_->sizeHint().height() : 0);
}

// After an edit of the list that is the only change since the rows were last made, the kept rows keep
// their keys and heights: only the rows on top and below are measured.
bool MessageListBody::followEdgeEdit(const ListedMessages& listed,
                                     const std::function<int(const StoredMessage&)>& heightOf,
                                     std::vector<std::int64_t>& keys, std::vector<int>& heights) {
    // Returns true when keys and heights have been filled completely. On false they may be partly
    // filled, and the caller must clear them and measure the whole list. Without stamps from an
    // earlier refresh there are no known rows to build on.
    const std::optional<AppModel::EdgeEdit>& edit = model_->listEdgeEdit;
    if (!rowStamps_ || !edit) {
        return false;
    }
    const ObservationRegistrar& registrar = model_->registrar;
    const ObservationRegistrar::PropertyKey listedKey = model_->messages.property();
    const ObservationRegistrar::PropertyKey downloadedKey = model_->downloadedRows.property();
    // The shortcut holds just when the rows were made right before this edit and nothing else they
    // were made from has changed. If the rows were made at write count 7 and the edit went from 7
    // to 8, it applies; if the edit went from 8 to 9, the write before it was missed and the list
    // is measured in full.
    if (rowStamps_->count(registrar, listedKey) != edit->messagesBefore ||
        rowStamps_->count(registrar, downloadedKey) != edit->downloadedBefore ||
        !rowStamps_->unchangedBesides(
            registrar, {{listedKey, edit->messagesAfter}, {downloadedKey, edit->downloadedAfter}})) {
        return false;
    }
    const std::vector<std::int64_t>& before = rows_->keys();
    // The first test keeps the added and appended stretches inside the new list, so the
    // subtraction for below cannot wrap. The second looks at the last removed position alone,
    // which relies on removedAt being in ascending order. Negative keys stand for messages without
    // an ID and are made from the position, so they would be wrong once rows move.
    if (edit->added + edit->appended > listed.size() ||
        (!edit->removedAt.empty() && edit->removedAt.back() >= before.size()) ||
        std::any_of(before.begin(), before.end(), [](std::int64_t key) { return key < 0; })) {
        return false;
    }
    keys.reserve(listed.size());
    heights.reserve(listed.size());
    // Measures the rows in [from, to) and appends them. It gives up at a message without an ID,
    // since its key would depend on the position.
    const auto measure = [&](std::size_t from, std::size_t to) {
        for (std::size_t position = from; position < to; ++position) {
            const StoredMessage& message = listed[position];
            if (!message.id) {
                return false;
            }
            keys.push_back(*message.id);
            heights.push_back(heightOf(message));
        }
        measured_ += to - from;
        return true;
    };
    if (!measure(0, edit->added)) {
        return false;
    }
    // The kept rows, a stretch between two removed ones at a time, up to the length the list was cut to.
    const std::vector<int>& heightsBefore = rows_->heights();
    std::size_t from = 0;
    // The extra pass, with next equal to removedAt.size(), copies the stretch after the last
    // removed row. Take 6 old rows, removedAt {2}, one added row and keptAtMost 4: the first pass
    // copies rows 0 and 1 and sets from to 3. Two places are left, so the second pass copies rows
    // 3 and 4, and row 5 is cut off.
    for (std::size_t next = 0; next <= edit->removedAt.size(); ++next) {
        const std::size_t to = next < edit->removedAt.size() ? edit->removedAt[next] : before.size();
        // keys already holds the added rows, so they are subtracted to count just the kept ones.
        // The outer max on the next line gives an empty stretch when the next removed row comes
        // right after the previous one.
        const std::size_t room = edit->keptAtMost - (keys.size() - edit->added);
        const std::size_t end = std::max(from, std::min(to, from + room));
        keys.insert(keys.end(), before.begin() + static_cast<std::ptrdiff_t>(from),
                    before.begin() + static_cast<std::ptrdiff_t>(end));
        heights.insert(heights.end(), heightsBefore.begin() + static_cast<std::ptrdiff_t>(from),
                       heightsBefore.begin() + static_cast<std::ptrdiff_t>(end));
        // Skips the removed row itself.
        from = std::max(from, to + 1);
    }
    // The added and kept rows must fill the list exactly up to the appended ones. With 7 listed
    // and 2 appended, 5 keys are expected; another count means that the edit does not describe
    // this list, and the caller measures everything.
    const std::size_t below = listed.size() - edit->appended;
    return keys.size() == below && measure(below, listed.size());
}

// Rebuilds keys and heights from the model, applies them to the rows and keeps the scroll
// position. The inputs are read inside stampReads, so the next run can tell through followEdgeEdit
// whether anything besides an edge edit has changed.
void MessageListBody::refreshRows() {
    const ListedMessages* listedRows = nullptr;
    std::array<int, 4> heights{};
    const std::set<std::int64_t>* onServer = nullptr;
    std::optional<AppModel::PreviewNeeds> needsPreview;
    // Everything a row's height depends on besides the row, read once, with the counts of writes it had.
    ObservationRegistrar::ReadStamps stamps = ObservationRegistrar::stampReads([&] {
        const ThemeSettings& theme = ThemeSettings::shared();
        const ListDensity density = theme.density.get();
        const TextSize size = theme.listTextSize.get();
        listedRows = &model_->messages.get();
        const std::size_t accountCount = model_->accounts->size();
        AppModel* const model = model_.get();
        // Must be set before the heights are worked out below, because rowHeight takes it. It is
        // on from two accounts upwards.
        delegate_->ring = accountCount >= 2;
        // The label function holds a plain model pointer, and the context also holds the address
        // of the snoozedUntil value. Both depend on the model staying alive, which model_ sees to
        // while this widget exists.
        delegate_->tags =
            RowTagContext{model_->isSearching(), model_->selectedFolder.get(), accountCount,
                          [model](const std::string& accountID) { return model->accountLabel(accountID); },
                          &model_->snoozedUntil.get()};
        // The few heights a row can have here: with or without the preview line and the chip line.
        for (int variant = 0; variant < 4; ++variant) {
            // Bit 0 of the variant stands for the preview line and bit 1 for the chip line, so
            // entry 3 is a row with both. heightOf builds its index in the same way, and the two
            // must be changed together. Rounding up before adding the gap keeps a row from being
            // cut: 61.2 becomes 62.
            heights[static_cast<std::size_t>(variant)] =
                static_cast<int>(std::ceil(MessageRowLayout::rowHeight(
                    density, size, delegate_->ring, (variant & 1) != 0, (variant & 2) != 0))) +
                MessageRowDelegate::rowGap;
        }
        onServer = &model_->foundOnServer.get();
        needsPreview.emplace(model_->previewNeeds());
    });
    const ListedMessages& listed = *listedRows;
    const auto heightOf = [&](const StoredMessage& message) {
        // The preview line is also reserved while a preview is still needed, so the row keeps its
        // height when the snippet arrives. A message with a snippet and a listUnsubscribe value
        // uses index 1 | 2 = 3; with the latter alone, index 2.
        const bool preview = !message.snippet.empty() ||
                             delegate_->tags.kind(message) != RowTagContext::Kind::none ||
                             (*needsPreview)(message);
        const bool chips =
            (message.id && onServer->contains(*message.id)) || message.listUnsubscribe.has_value();
        return heights[(preview ? 1U : 0U) | (chips ? 2U : 0U)];
    };
    std::vector<std::int64_t> keys;
    std::vector<int> rowHeights;
    measured_ = 0;
    if (!followEdgeEdit(listed, heightOf, keys, rowHeights)) {
        // A failed shortcut can leave some rows behind, so both vectors are emptied before the
        // full pass, and measured_ is set to the full count instead of being added to.
        keys.clear();
        rowHeights.clear();
        measured_ = listed.size();
        keys.reserve(listed.size());
        rowHeights.reserve(listed.size());
        for (std::size_t position = 0; position < listed.size(); ++position) {
            const StoredMessage& message = listed[position];
            // A message without an ID gets a negative key made from its position: position 0 gives
            // -1 and position 4 gives -5. The extra -1 keeps position 0 from yielding key 0, which
            // followEdgeEdit would take for a real ID.
            keys.push_back(message.id ? *message.id : -static_cast<std::int64_t>(position) - 1);
            rowHeights.push_back(heightOf(message));
        }
    }
    // Stored after followEdgeEdit has run, because that compares the stamps of the previous
    // refresh with the present counts. Storing them earlier would replace the state it needs to
    // compare against.
    rowStamps_ = std::move(stamps);
    const bool loadingOlder = model_->loadingOlder.get();
    // An empty list gets the older mail row just while older mail is being loaded; otherwise the
    // placeholder has the space to itself.
    const bool olderMail = model_->hasOlderMail.get() && (!listed.empty() || loadingOlder);
    if (loadingOlder) {
        spinner_->start();
    } else {
        spinner_->stop();
    }

    // Keep the first visible row where it is, unless the list is scrolled to the top.
    QScrollBar* const bar = view_->verticalScrollBar();
    std::optional<std::int64_t> keptKey;
    int keptTop = 0;
    if (bar->value() > bar->minimum()) {
        // Looks for the row at the top edge, halfway across the viewport. Its top is often
        // negative because the row is partly scrolled out, and that offset is kept too.
        const QModelIndex top = view_->indexAt(QPoint(view_->viewport()->width() / 2, 0));
        if (top.isValid() && rows_->kind(top.row()) == MessageListRows::Kind::message) {
            keptKey = rows_->key(top.row());
            keptTop = view_->visualRect(top).top();
        }
    }
    const bool heightsChanged = rows_->apply(keys, std::move(rowHeights), olderMail,
                                             MessageRowDelegate::olderMailHeight(), bottomSpace());
    if (heightsChanged) {
        view_->relayout();
    }
    // The layout has to be done now: visualRect below must give the new positions, not those from
    // before the change.
    view_->layoutNow();
    if (keptKey) {
        const int row = rows_->rowOf(*keptKey);
        if (row >= 0) {
            // Moves the bar by as much as the row has moved. With the bar at 500 and the row's top
            // at -12, a 64 pixel row inserted above puts the top at 52, and 500 + 52 + 12 = 564
            // brings it back to -12. If the kept row has left the list, the bar is not moved here.
            bar->setValue(bar->value() + view_->visualRect(rows_->index(row)).top() - keptTop);
        }
    }
    view_->viewport()->update();
    scheduleViewCheck();
    // Later in this turn, outside the watch: rows that came in may be selected ones.
    QMetaObject::invokeMethod(
        this, [this] { mirrorSelection(); }, Qt::QueuedConnection);
}

// Picks the placeholder by precedence: loading, failed search, search without results, empty
// folder. An empty title hides it, which is the case when messages are listed and nothing is
// loading.
void MessageListBody::refreshOverlay() {
    const bool loading = model_->isListLoading();
    const bool empty = model_->messages->empty();
    const bool searching = model_->isSearching();
    const bool folderSelected = model_->selectedFolder->has_value();
    std::optional<std::string> symbol;
    QString title;
    QString detail;
    if (loading) {
        title = folderSelected ? QStringLiteral("Loading mail\u2026") : QStringLiteral("Connecting\u2026");
    } else if (const std::optional<std::string>& failure = model_->searchFailure.get(); empty && failure) {
        // Tested before the plain search case, so a search that failed is not reported as one that
        // found nothing.
        symbol = "exclamationmark.triangle";
        title = QStringLiteral("Couldn\u2019t Search for \u201C%1\u201D")
                    .arg(QString::fromStdString(model_->trimmedSearchText()));
        detail = QString::fromStdString(*failure);
    } else if (empty && searching) {
        symbol = "magnifyingglass";
        title = QStringLiteral("No Results for \u201C%1\u201D")
                    .arg(QString::fromStdString(model_->trimmedSearchText()));
        detail = QStringLiteral("Check the spelling or try a new search.");
    } else if (empty && folderSelected) {
        symbol = "tray";
        title = QStringLiteral("No Messages");
    }
    placeholderBusy_->setVisible(loading);
    placeholderIcon_->setVisible(symbol.has_value());
    if (symbol) {
        // Drawn for the widget's own pixel ratio, so the icon stays sharp on scaled screens.
        placeholderIcon_->setPixmap(
            SymbolRegistry::pixmap(*symbol, 40, secondaryText(this), devicePixelRatioF()));
    }
    placeholderTitle_->setText(title);
    placeholderTitle_->setFont(loading ? themeFont(12.5) : themeFont(17, QFont::DemiBold));
    QPalette titlePalette = placeholderTitle_->palette();
    titlePalette.setColor(QPalette::WindowText, loading ? secondaryText(this) : primaryText(this, 1));
    placeholderTitle_->setPalette(titlePalette);
    placeholderDetail_->setText(detail);
    placeholderDetail_->setFont(themeFont(13));
    QPalette detailPalette = placeholderDetail_->palette();
    detailPalette.setColor(QPalette::WindowText, secondaryText(this));
    placeholderDetail_->setPalette(detailPalette);
    placeholderDetail_->setVisible(!detail.isEmpty());
    placeholder_->setVisible(!title.isEmpty());

    const std::optional<AppModel::UndoOffer>& offer = model_->undoOffer.get();
    // Read before setOffer replaces the offer; afterwards the two could not be compared. When one
    // offer follows another, the bar's content changes but it does not slide again.
    const bool wasShown = undoBar_->offer().has_value();
    undoBar_->setOffer(offer);
    if (offer.has_value() != wasShown) {
        // In from the bottom edge, and back out; at once while the list is not on screen yet.
        const double target = offer ? 1 : 0;
        if (!isVisible()) {
            barShown_ = target;
            undoBar_->setVisible(offer.has_value());
            placeOverlays();
        } else {
            // The bar is shown before it slides in. On the way out it stays visible until the
            // slide has finished, or the movement could not be seen.
            if (offer) {
                undoBar_->show();
            }
            auto* const slide = new QVariantAnimation(this);
            // The spring of the pane (0.5 s response, 0.85 damping).
            slide->setDuration(static_cast<int>(SpringCurve::settleSeconds * 1000));
            QEasingCurve spring;
            // Qt passes a progress from 0 to 1, while the spring is a function of seconds.
            // Multiplying by settleSeconds, which is also the duration, plays the curve in real
            // time. setCustomType takes a plain function pointer, so the lambda cannot capture
            // anything.
            spring.setCustomType(
                [](qreal progress) { return SpringCurve::at(progress * SpringCurve::settleSeconds); });
            slide->setEasingCurve(spring);
            // Starts from where the bar is now rather than from 0 or 1, so a change in the middle
            // of a slide does not begin with a jump.
            slide->setStartValue(barShown_);
            slide->setEndValue(target);
            connect(slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
                barShown_ = value.toDouble();
                placeOverlays();
            });
            // Asks for the offer at the time the slide ends instead of using target, so a bar that
            // was given a new offer while sliding out is not hidden.
            connect(slide, &QVariantAnimation::finished, this,
                    [this] { undoBar_->setVisible(undoBar_->offer().has_value()); });
            slide->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }
    // Needed without a slide as well, since a new offer can change the bar's size hint.
    placeOverlays();
}

// The overlays are not part of the layout, so their geometry is set by hand. barShown_ is the
// visible share of the bar: in a widget 600 high with a 40 pixel bar, 0 puts its top at 600, just
// out of view, 0.25 at 590 and 1 at 560. The bar is raised last and so lies above the placeholder.
void MessageListBody::placeOverlays() {
    placeholder_->setGeometry(view_->geometry());
    placeholder_->raise();
    const int barHeight = undoBar_->sizeHint().height();
    undoBar_->setGeometry(0, height() - static_cast<int>(std::lround(barHeight * barShown_)), width(),
                          barHeight);
    undoBar_->raise();
}

void MessageListBody::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlays();
}

// Several changes in one turn lead to a single check. It is queued so that it runs after the
// current change is complete, and not in the middle of a refresh or a scroll.
void MessageListBody::scheduleViewCheck() {
    if (viewCheckScheduled_) {
        return;
    }
    viewCheckScheduled_ = true;
    QMetaObject::invokeMethod(
        this, [this] { checkRowsInView(); }, Qt::QueuedConnection);
}

void MessageListBody::checkRowsInView() {
    // Cleared first, so a change caused by the check itself can schedule another one.
    viewCheckScheduled_ = false;
    view_->layoutNow();
    // The visible rows and one page below them.
    const int page = view_->viewport()->height();
    std::set<std::int64_t> now;
    bool olderMail = false;
    std::vector<StoredMessage> entering;
    const QModelIndex first = view_->indexAt(QPoint(view_->viewport()->width() / 2, 0));
    // When no row is at the top edge, the loop starts at rowCount() and does not run, which leaves
    // the set of rows in view empty.
    for (int row = first.isValid() ? first.row() : rows_->rowCount(); row < rows_->rowCount(); ++row) {
        // Positions are relative to the viewport, so with a page of 600 the loop stops at the
        // first row whose top is at 1200 or more. Rows come in order from top to bottom, so the
        // ones after it need no look.
        if (view_->visualRect(rows_->index(row)).top() >= 2 * page) {
            break;
        }
        switch (rows_->kind(row)) {
        case MessageListRows::Kind::message:
            now.insert(rows_->key(row));
            if (!inView_.contains(rows_->key(row))) {
                if (const StoredMessage* message = delegate_->messageAt(row)) {
                    // Copied, because the requests are made after the loop and should not depend
                    // on pointers into a list that the model may change.
                    entering.push_back(*message);
                }
            }
            break;
        case MessageListRows::Kind::olderMail:
            olderMail = true;
            break;
        case MessageListRows::Kind::bottomSpace:
            break;
        }
    }
    // Older mail is requested when its row comes into view, not on each check while it stays
    // there. The new state is stored before the model is called, so a later check compares against
    // it.
    const bool olderMailEntered = olderMail && !olderMailInView_;
    inView_ = std::move(now);
    olderMailInView_ = olderMail;
    for (const StoredMessage& message : entering) {
        model_->requestPreview(message);
    }
    if (olderMailEntered) {
        model_->loadOlderMail();
    }
}

void MessageListBody::press(QMouseEvent* event) {
    const QModelIndex index = view_->indexAt(event->position().toPoint());
    if (!index.isValid() || event->button() != Qt::LeftButton) {
        return;
    }
    switch (rows_->kind(index.row())) {
    case MessageListRows::Kind::message: {
        const StoredMessage* message = delegate_->messageAt(index.row());
        // A message without an ID cannot be part of the selection, which is a set of IDs, so
        // pressing its row does nothing.
        if (message == nullptr || !message->id) {
            return;
        }
        focusList();
        handleClick(*message->id, event->modifiers().testFlag(Qt::ControlModifier),
                    event->modifiers().testFlag(Qt::ShiftModifier));
        break;
    }
    case MessageListRows::Kind::olderMail:
        // Pressing the row asks for older mail by hand, and is ignored while a load is under way.
        if (!model_->loadingOlder.get()) {
            model_->loadOlderMail();
        }
        break;
    case MessageListRows::Kind::bottomSpace:
        break;
    }
}

// The anchor from the last click or arrow step goes in and the new one is kept, so a later shift
// click or extending step continues from it. Writing the selection to the model is enough, as the
// watch on mirrorSelection updates the marks.
void MessageListBody::handleClick(std::int64_t rowID, bool command, bool shift) {
    const SelectionChange change = MessageListSelection::handleClick(listedIDs(), model_->selection.get(),
                                                                     anchor_, rowID, command, shift);
    anchor_ = change.anchor;
    model_->selection = change.selection;
}

// step is 1 for down and -1 for up. Without a result, both the anchor and the selection stay as
// they are.
void MessageListBody::moveSelection(int step, bool extend) {
    const std::optional<SelectionChange> change =
        MessageListSelection::moveSelection(listedIDs(), model_->selection.get(), anchor_, step, extend);
    if (!change) {
        return;
    }
    anchor_ = change->anchor;
    model_->selection = change->selection;
    // Scrolled here because mirrorSelection reveals a row only when a single message is selected,
    // which does not cover a selection being extended.
    if (change->reveal) {
        const int row = rows_->rowOf(*change->reveal);
        if (row >= 0) {
            view_->scrollTo(rows_->index(row), QAbstractItemView::EnsureVisible);
        }
    }
}

// The command and the handled flag are separate answers: the flag is passed on whether or not a
// command was run.
bool MessageListBody::handleKeyPress(const ListKeyPress& press) {
    const ListKeyResult result =
        listKeyCommand(press, singleKeyShortcutsOn(model_->defaults()), model_->selectedMessages().size());
    if (result.command) {
        run(*result.command);
    }
    return result.handled;
}

void MessageListBody::run(ListCommand command) {
    switch (command) {
    case ListCommand::stepDown:
        moveSelection(1, false);
        break;
    case ListCommand::stepUp:
        moveSelection(-1, false);
        break;
    case ListCommand::extendDown:
        moveSelection(1, true);
        break;
    case ListCommand::extendUp:
        moveSelection(-1, true);
        break;
    case ListCommand::deleteSelection:
        model_->deleteSelection();
        break;
    case ListCommand::archive:
        model_->perform(MailAction::archive());
        break;
    case ListCommand::toggleFlag:
        model_->toggleFlag();
        break;
    case ListCommand::markRead:
        model_->perform(MailAction::markRead(true));
        break;
    case ListCommand::markUnread:
        model_->perform(MailAction::markRead(false));
        break;
    case ListCommand::reply:
        openCompose(ComposeFactory::Kind::reply);
        break;
    case ListCommand::replyAll:
        openCompose(ComposeFactory::Kind::replyAll);
        break;
    case ListCommand::forward:
        openCompose(ComposeFactory::Kind::forward);
        break;
    case ListCommand::newMessage:
        // An empty kind asks for a new message, which openCompose allows without a selected one.
        openCompose(std::nullopt);
        break;
    case ListCommand::openSearch:
        model_->showSearch = true;
        break;
    case ListCommand::undo:
        model_->undo();
        break;
    }
}

// Replies and forwards need a selected message and are dropped without one. The task gets its own
// copies of the model pointer and the callback, so it does not refer to this widget.
void MessageListBody::openCompose(std::optional<ComposeFactory::Kind> kind) {
    if (kind && !model_->selectedMessage()) {
        return;
    }
    spawn(model_->loop(), composeTask(model_, kind, openWindow_));
}

// The commands work on the model's selection, so a row outside it is made the selection first.
// With 4 and 9 selected, acting on row 9 affects both, while acting on row 12 first changes the
// selection to 12 alone.
void MessageListBody::actOnRow(std::optional<std::int64_t> rowID, const std::function<void()>& action) {
    if (rowID && !model_->selection->contains(*rowID)) {
        model_->selection = std::set<std::int64_t>{*rowID};
    }
    action();
}

std::unique_ptr<QMenu> MessageListBody::contextMenu(int row) {
    const StoredMessage* listed = delegate_->messageAt(row);
    if (listed == nullptr) {
        return nullptr;
    }
    // Copied because the list can change while the menu is being built or is open.
    const StoredMessage message = *listed;
    const std::optional<std::int64_t> rowID = message.id;
    const bool inSelection = rowID && model_->selection->contains(*rowID);
    // Inside the selection the targets are those for the selected messages together; outside it,
    // those for this message. This matches what actOnRow will act on. The selection itself does
    // not change until an entry is chosen.
    const std::vector<StoredFolder> destinations =
        inSelection ? model_->moveDestinations() : model_->moveDestinations(message);

    MessageMenuInputs inputs;
    inputs.flagged = message.flagged;
    inputs.seen = message.seen;
    inputs.category = message.category;
    inputs.fromMe = model_->isFromMe(message);
    inputs.deletesPermanently = model_->deletesPermanently();
    inputs.selectedFolder = model_->selectedFolder.get();
    for (const StoredFolder& folder : destinations) {
        inputs.moveDestinations.push_back(folder.name);
    }

    auto menu = std::make_unique<QMenu>(this);
    const std::weak_ptr<AppModel> weak = model_;
    const auto act = [this, rowID](std::function<void()> operation) { actOnRow(rowID, operation); };
    // Held in a std::function so that it can call itself for submenus. It captures locals by
    // reference, which works because it is not used after contextMenu returns; the handlers
    // connected inside it capture by value for that reason.
    const std::function<void(QMenu&, const std::vector<MessageMenuEntry>&)> build =
        [&](QMenu& into, const std::vector<MessageMenuEntry>& entries) {
            for (const MessageMenuEntry& entry : entries) {
                const QString title = QString::fromStdString(entry.title);
                switch (entry.kind) {
                case MessageMenuEntry::Kind::divider:
                    into.addSeparator();
                    // continue goes on with the next entry of the for loop. Action entries alone
                    // leave the switch through break and reach the code below it.
                    continue;
                case MessageMenuEntry::Kind::notice:
                    into.addAction(title)->setEnabled(false);
                    continue;
                case MessageMenuEntry::Kind::submenu: {
                    QMenu* const sub = into.addMenu(title);
                    // This submenu is recognised by its title and filled from the folders
                    // themselves instead of the entry's children. If the title changes in the menu
                    // spec, it must change here too.
                    if (entry.title == "Move to") {
                        MoveTargets::fill(*sub, model_, destinations, act);
                    } else {
                        build(*sub, entry.children);
                    }
                    continue;
                }
                case MessageMenuEntry::Kind::action:
                    break;
                }
                QAction* const item = into.addAction(title);
                item->setEnabled(entry.enabled);
                // The entries belong to a temporary that is gone once the menu is built, so the
                // handler needs its own copy. The menu is the connection's context, which ends the
                // connection when the menu is deleted.
                const MessageMenuEntry chosen = entry;
                connect(item, &QAction::triggered, menu.get(), [this, act, chosen] {
                    act([this, chosen] {
                        switch (chosen.command) {
                        case MessageMenuEntry::Command::reply:
                            openCompose(ComposeFactory::Kind::reply);
                            break;
                        case MessageMenuEntry::Command::replyAll:
                            openCompose(ComposeFactory::Kind::replyAll);
                            break;
                        case MessageMenuEntry::Command::forward:
                            openCompose(ComposeFactory::Kind::forward);
                            break;
                        case MessageMenuEntry::Command::archive:
                            model_->perform(MailAction::archive());
                            break;
                        case MessageMenuEntry::Command::deleteSelection:
                            model_->deleteSelection();
                            break;
                        case MessageMenuEntry::Command::snooze:
                            // Snooze entries must carry a wake time, just as moveSender entries
                            // must carry a category, since both are dereferenced here without a
                            // test.
                            model_->snooze(*chosen.wake, snoozeTimeLabel(*chosen.wake));
                            break;
                        case MessageMenuEntry::Command::toggleFlag:
                            model_->toggleFlag();
                            break;
                        case MessageMenuEntry::Command::toggleRead:
                            model_->toggleRead();
                            break;
                        case MessageMenuEntry::Command::dismissReplies:
                            model_->dismissFromReplyLists();
                            break;
                        case MessageMenuEntry::Command::moveSender:
                            model_->moveSendersToTab(*chosen.category);
                            break;
                        case MessageMenuEntry::Command::moveTo:
                            model_->perform(MailAction::move(chosen.folder));
                            break;
                        case MessageMenuEntry::Command::none:
                            break;
                        }
                    });
                });
            }
        };
    build(*menu, messageMenuSpec(inputs));
    return menu;
}

void MessageListBody::openMenu(QContextMenuEvent* event) {
    const QModelIndex index = view_->indexAt(event->pos());
    if (!index.isValid() || rows_->kind(index.row()) != MessageListRows::Kind::message) {
        return;
    }
    if (std::unique_ptr<QMenu> menu = contextMenu(index.row())) {
        // exec returns when the menu has closed, so the menu lives while it is in use and is
        // deleted at the end of this block. Being deleted before its Qt parent, it is taken off
        // the parent's list of children and not deleted twice.
        menu->exec(event->globalPos());
    }
}

QString MessageListBody::placeholderTitle() const {
    // isVisibleTo asks whether the placeholder would be visible if this widget were, so the answer
    // is also right while the window is not on screen.
    return placeholder_->isVisibleTo(this) ? placeholderTitle_->text() : QString();
}

QString MessageListBody::placeholderDetail() const {
    // The detail label can be hidden on its own while the title shows, as it is during loading, so
    // both are tested.
    return placeholder_->isVisibleTo(this) && placeholderDetail_->isVisibleTo(this)
               ? placeholderDetail_->text()
               : QString();
}

} // namespace tolvex
