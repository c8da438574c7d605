/*
 * Turns each key into a change of the interface's own state or a call on the model; nothing is
 * drawn here. handleKey clears the old notice, then routes by mode: help, confirm and search take
 * the key themselves, and in normal mode an open compose screen comes before the quit keys and the
 * commands. The sidebar is rebuilt from the model on each use, so its cursor is only an index into
 * a fresh list. The selected message is a row id kept in the model, and its position is looked up
 * when needed.
 */
#include "tui/terminal_ui.h"

#include "app/app_model.h"
#include "platform/async/spawn.h"
#include "store/text/grapheme_clusters.h"

#include <algorithm>
#include <chrono>

namespace tolvex {
namespace {

// Pasted text has a kind of its own, so pasting a single "q" or "d" never runs a command.
bool isCharacter(const Key& key, std::string_view text) {
    return key.kind == Key::Kind::character && key.text == text;
}

// `text` without its last character (grapheme cluster): a flag or an accent typed as two keys goes
// with one Backspace.
std::string withoutLastCharacter(const std::string& text) {
    std::vector<std::string> characters = GraphemeClusters::split(text);
    if (characters.empty()) {
        return text;
    }
    characters.pop_back();
    std::string rest;
    for (const std::string& character : characters) {
        rest += character;
    }
    return rest;
}

} // namespace

std::shared_ptr<TerminalUI> TerminalUI::make(std::shared_ptr<AppModel> model) {
    // The constructor is private, which rules out std::make_shared. The shared pointer must exist
    // before weak_from_this can give the compose tasks a live reference.
    return std::shared_ptr<TerminalUI>(new TerminalUI(std::move(model)));
}

TerminalUI::TerminalUI(std::shared_ptr<AppModel> model) : model_(std::move(model)) {}

void TerminalUI::start(Task<void> task) {
    spawn(model_->loop(), std::move(task));
}

// The order built here is what `sidebarIndex` counts in, headers included, so moving and opening
// must both read it from this method.
std::vector<TerminalUI::SidebarItem> TerminalUI::sidebarItems() const {
    const AppModel& model = *model_;
    const auto& unread = model.unread.get();
    const auto countOf = [&](const FolderRef& ref) -> std::int64_t {
        const auto entry = unread.find(ref);
        return entry == unread.end() ? 0 : entry->second;
    };
    const auto header = [](std::string title) {
        return SidebarItem{{SidebarItem::Kind::Case::header, {}, {}}, std::move(title), 0, 0};
    };
    const auto folder = [](FolderRef ref, std::string title, std::int64_t count, int indent) {
        return SidebarItem{
            {SidebarItem::Kind::Case::folder, std::move(ref), {}}, std::move(title), count, indent};
    };

    std::vector<SidebarItem> items;
    items.push_back(header("MAILBOXES"));
    items.push_back(folder(FolderRef::allInboxes(), "All inboxes", countOf(FolderRef::allInboxes()), 1));
    // A count of 0 shows no number, so this row never carries one.
    items.push_back(folder(FolderRef::flagged(), "Flagged", 0, 1));
    items.push_back(folder(FolderRef::toReply(), "To Reply", countOf(FolderRef::toReply()), 1));
    // This row comes and goes with its count and shifts those below: the first account is at index
    // 6 without it and at 7 with it.
    if (const std::int64_t waiting = countOf(FolderRef::waiting()); waiting > 0) {
        items.push_back(folder(FolderRef::waiting(), "Waiting", waiting, 1));
    }
    items.push_back(header(""));
    items.push_back(header("ACCOUNTS"));

    const std::vector<AccountConfig>& accounts = model.accounts.get();
    const std::optional<FolderRef>& selected = model.selectedFolder.get();
    for (const AccountConfig& account : accounts) {
        items.push_back(SidebarItem{{SidebarItem::Kind::Case::account, {}, account.email},
                                    model.accountLabel(account.email),
                                    model.inboxUnreadCount(account.email),
                                    1});
        // As long as the account is away, whatever the footer shows meanwhile.
        if (!model.runtimes->contains(account.email)) {
            // Made as a header so that the cursor steps over it.
            items.push_back(header("  not connected"));
        }
        // With several accounts, only the one whose folder is selected is unfolded; a lone account
        // always is.
        const bool showsFolders =
            accounts.size() == 1 || (selected && selected->isFolder() && selected->account == account.email);
        if (!showsFolders) {
            continue;
        }
        for (const StoredFolder& stored : model.accountFolders(account.email)) {
            // The account's own row already opens the inbox.
            if (stored.role == std::optional<std::string>("inbox")) {
                continue;
            }
            FolderRef ref = FolderRef::folder(account.email, stored.name);
            // Counted before the call below, because arguments are evaluated in no fixed order and
            // `ref` might be moved from first.
            const std::int64_t count = countOf(ref);
            items.push_back(folder(std::move(ref), stored.name, count, 2));
        }
    }
    return items;
}

// An account row stands for its inbox, so it is marked when that inbox is the selected folder.
bool TerminalUI::isSelectedItem(const SidebarItem& item) const {
    switch (item.kind.kind) {
    case SidebarItem::Kind::Case::folder:
        return model_->selectedFolder.get() == std::optional<FolderRef>(item.kind.folder);
    case SidebarItem::Kind::Case::account:
        return model_->selectedFolder.get() == model_->inboxFolderRef(item.kind.account);
    case SidebarItem::Kind::Case::header:
        return false;
    }
    return false;
}

// Gives a position only for a single selected message that is in the list; an empty or multiple
// selection gives none.
std::optional<int> TerminalUI::selectedListIndex() const {
    const std::set<std::int64_t>& selection = model_->selection.get();
    if (selection.size() != 1) {
        return std::nullopt;
    }
    const ListedMessages& messages = model_->messages.get();
    const std::int64_t selected = *selection.begin();
    // The list may have changed since the hint was stored, so both its range and the id are
    // checked. A stale hint costs only the full search below.
    if (selectedIndexHint_ < messages.size() && messages[selectedIndexHint_].id == selected) {
        return int(selectedIndexHint_);
    }
    for (std::size_t index = 0; index < messages.size(); ++index) {
        if (messages[index].id == selected) {
            selectedIndexHint_ = index;
            return int(index);
        }
    }
    return std::nullopt;
}

// Skips headers in the direction of travel and leaves the cursor alone when no row is left. From
// "To Reply" at 3, with no "Waiting" row, a step of 1 passes the headers at 4 and 5 and lands on
// 6; from 1, a step of -1 passes 0, runs out and stays at 1. `step` must not be 0, or the loop
// would never leave a header.
void TerminalUI::moveSidebar(int step) {
    const std::vector<SidebarItem> items = sidebarItems();
    const int count = int(items.size());
    int index = sidebarIndex + step;
    while (index >= 0 && index < count && items[std::size_t(index)].isHeader()) {
        index += step;
    }
    if (index < 0 || index >= count) {
        return;
    }
    sidebarIndex = index;
}

void TerminalUI::openSidebarItem() {
    const std::vector<SidebarItem> items = sidebarItems();
    // The list may have become shorter since the cursor was placed.
    if (sidebarIndex < 0 || sidebarIndex >= int(items.size())) {
        return;
    }
    const SidebarItem& item = items[std::size_t(sidebarIndex)];
    switch (item.kind.kind) {
    case SidebarItem::Kind::Case::folder:
        model_->selectedFolder = std::optional<FolderRef>(item.kind.folder);
        break;
    case SidebarItem::Kind::Case::account:
        // An account with no inbox to open leaves the selected folder as it was.
        if (const std::optional<FolderRef> inbox = model_->inboxFolderRef(item.kind.account)) {
            model_->selectedFolder = inbox;
        }
        break;
    case SidebarItem::Kind::Case::header:
        return;
    }
    listTop = 0;
    ensureSelection();
}

// Selecting the same row again changes nothing, so the reader keeps its place; a different row
// starts at the top.
void TerminalUI::selectRow(std::int64_t rowID) {
    if (model_->selection.get() == std::set<std::int64_t>{rowID}) {
        return;
    }
    model_->selection = std::set<std::int64_t>{rowID};
    readerScroll = 0;
}

void TerminalUI::moveSelection(int step) {
    const ListedMessages& messages = model_->messages.get();
    // The clamp below needs at least one row, as its upper bound would otherwise be -1.
    if (messages.empty()) {
        return;
    }
    // With no single selection the count starts at -1: a step down gives 0, and a step up gives
    // -2, clamped to 0, so either picks the first row. At the last of 10 rows, 9 + 1 is clamped
    // back to 9 and selectRow does nothing.
    const int current = selectedListIndex().value_or(-1);
    const int target = std::clamp(current + step, 0, int(messages.size()) - 1);
    if (const std::optional<std::int64_t> id = messages[std::size_t(target)].id) {
        selectRow(*id);
    }
}

// Keeps a single selection that is still listed. Otherwise, also when several messages are
// selected, the first row becomes the only one selected.
void TerminalUI::ensureSelection() {
    if (selectedListIndex()) {
        return;
    }
    const ListedMessages& messages = model_->messages.get();
    if (!messages.empty() && messages.front().id) {
        selectRow(*messages.front().id);
    }
}

// The scroll is reset here as well, because selectRow does so only when the row changes.
void TerminalUI::resetAfterAction() {
    readerScroll = 0;
    ensureSelection();
}

void TerminalUI::selectFirst() {
    const ListedMessages& messages = model_->messages.get();
    if (!messages.empty() && messages.front().id) {
        selectRow(*messages.front().id);
    }
}

void TerminalUI::selectLast() {
    const ListedMessages& messages = model_->messages.get();
    if (!messages.empty() && messages.back().id) {
        selectRow(*messages.back().id);
    }
}

// Only the lower bound is kept here; the end of the text is known when the reader is drawn.
void TerminalUI::scrollReader(int lines) {
    readerScroll = std::max(0, readerScroll + lines);
}

// Replies and forwards need a selected message to start from. A new message skips this check and
// calls openCompose directly, without a kind.
void TerminalUI::startCompose(ComposeFactory::Kind kind) {
    if (!model_->selectedMessage()) {
        notice = "Select a message first";
        return;
    }
    start(openCompose(weak_from_this(), kind));
}

void TerminalUI::withdrawExpiredUndoOffer() {
    const std::optional<AppModel::UndoOffer>& offer = model_->undoOffer.get();
    if (!offer) {
        seenOffer_ = std::nullopt;
        return;
    }
    const Timestamp now = clock ? clock() : currentTimestamp();
    // An offer with a new id starts its own window, and this call only notes the time. With a
    // window of 5 seconds, an offer first seen at 100 goes at the first call from 105 on.
    if (!seenOffer_ || seenOffer_->first != offer->id) {
        seenOffer_ = std::make_pair(offer->id, now);
        return;
    }
    // A held message can be taken back until the outbox flush starts, half a second after its window.
    const double seconds = offer->target.kind == AppModel::UndoOffer::Target::Kind::send
                               ? AppModel::outboxHoldSeconds + 0.5
                               : model_->undoWindowSeconds();
    if (now - seenOffer_->second >= std::chrono::duration<double>(seconds)) {
        // Only the sending notice goes with the offer; any other notice stays until the next key.
        if (notice == sendingNotice) {
            notice = std::nullopt;
        }
        model_->dismissUndoOffer(offer->id);
        seenOffer_ = std::nullopt;
    }
}

bool TerminalUI::handleKey(const Key& key) {
    // While a question, a search or the help is open, the error is kept for when normal mode
    // returns.
    if (model_->lastError.get() && mode.kind == Mode::Kind::normal) {
        model_->lastError = std::nullopt;
    }
    notice = std::nullopt;
    dismissedStatus_ = model_->status.get();

    switch (mode.kind) {
    case Mode::Kind::help:
        // Whichever key closes the help is used up by that, so "q" here doesn't quit.
        mode = Mode::normal();
        return true;
    case Mode::Kind::confirm:
        // Pasted text answers no question.
        if (key.kind == Key::Kind::paste) {
            return true;
        }
        // With a message being written the question belongs to the compose screen, so its "y" must
        // not reach the deletion below.
        if (composing) {
            handleConfirmKey(key);
            return true;
        }
        // Any key but a lower-case "y" counts as no.
        if (isCharacter(key, "y")) {
            model_->perform(MailAction::deletePermanently());
            resetAfterAction();
        }
        // Lowered on both answers, because the delete command reads this flag to decide whether to
        // ask.
        model_->confirmPermanentDelete = false;
        mode = Mode::normal();
        return true;
    case Mode::Kind::search:
        handleSearchKey(key);
        return true;
    case Mode::Kind::normal:
        break;
    }

    // Comes before the quit test, so that "q" can be typed into a message.
    if (composing) {
        handleComposeKey(key);
        return true;
    }
    if (isCharacter(key, "q") || key == Key::ctrl('c')) {
        const std::optional<AppModel::UndoOffer>& offer = model_->undoOffer.get();
        // The first "q" during a waiting send only asks and sets `quitAsked`; a second one
        // straight after skips this branch and quits. A command in between clears the flag below,
        // so the question is asked afresh.
        if (offer && offer->target.kind == AppModel::UndoOffer::Target::Kind::send && !quitAsked) {
            quitAsked = true;
            notice = "A message is waiting out its Undo Send window. Quit anyway? It is sent the next time "
                     "Tolvex Mail runs. (q again to quit)";
            return true;
        }
        return false;
    }
    handleCommand(key);
    loadOlderAtEnd();
    quitAsked = false;
    return true;
}

// Runs after every command, not just movement. In a list of 50 it acts at index 49, and the
// loading check keeps a held key from asking again while a page is on its way.
void TerminalUI::loadOlderAtEnd() {
    const ListedMessages& messages = model_->messages.get();
    const std::optional<int> index = selectedListIndex();
    if (index && *index + 1 == int(messages.size()) && model_->hasOlderMail.get() &&
        !model_->loadingOlder.get()) {
        model_->loadOlderMail();
    }
}

// The mode holds the text being edited and the model gets the whole of it after each change, so
// the two must be set together. Enter leaves the search text in force, Escape empties it, and
// other keys are ignored.
void TerminalUI::handleSearchKey(const Key& key) {
    if (key.kind == Key::Kind::character || key.kind == Key::Kind::paste) {
        const std::string typed =
            mode.text + (key.kind == Key::Kind::paste ? ComposeState::oneLine(key.text) : key.text);
        mode = Mode::search(typed);
        model_->searchText = typed;
    } else if (key.kind == Key::Kind::backspace) {
        const std::string typed = withoutLastCharacter(mode.text);
        mode = Mode::search(typed);
        model_->searchText = typed;
    } else if (key.kind == Key::Kind::enter) {
        mode = Mode::normal();
        focus = Focus::list;
        ensureSelection();
    } else if (key.kind == Key::Kind::escape) {
        mode = Mode::normal();
        model_->searchText = std::string();
    }
}

// Movement and focus keys are tested first and return early; the rest form one chain in which the
// first match wins.
void TerminalUI::handleCommand(const Key& key) {
    using Kind = Key::Kind;
    const bool down = isCharacter(key, "j") || key.kind == Kind::down;
    const bool up = isCharacter(key, "k") || key.kind == Kind::up;
    if (down || up) {
        const int step = down ? 1 : -1;
        switch (focus) {
        case Focus::sidebar:
            moveSidebar(step);
            break;
        case Focus::list:
            moveSelection(step);
            break;
        case Focus::reader:
            scrollReader(step);
            break;
        }
        return;
    }
    if (isCharacter(key, "h") || key.kind == Kind::left) {
        // Left and right stop at the outer panes, while Tab and its reverse go round through all
        // three.
        focus = focus == Focus::reader ? Focus::list : Focus::sidebar;
        return;
    }
    if (isCharacter(key, "l") || key.kind == Kind::right) {
        focus = focus == Focus::sidebar ? Focus::list : Focus::reader;
        return;
    }
    if (key.kind == Kind::tab) {
        focus = focus == Focus::sidebar ? Focus::list : focus == Focus::list ? Focus::reader : Focus::sidebar;
        return;
    }
    if (key.kind == Kind::backTab) {
        focus = focus == Focus::sidebar ? Focus::reader : focus == Focus::list ? Focus::sidebar : Focus::list;
        return;
    }
    if (key.kind == Kind::enter) {
        if (focus == Focus::sidebar) {
            openSidebarItem();
            focus = Focus::list;
        } else if (focus == Focus::list) {
            focus = Focus::reader;
        }
        return;
    }
    if (isCharacter(key, "g") || key.kind == Kind::home) {
        if (focus == Focus::reader) {
            readerScroll = 0;
        } else {
            // From the sidebar this also moves in the message list, not the sidebar cursor.
            selectFirst();
        }
        return;
    }
    if (isCharacter(key, "G") || key.kind == Kind::end) {
        // Unlike the key for the start, this one selects the last message even when the reader has
        // the focus.
        selectLast();
    } else if (isCharacter(key, "J")) {
        // These scroll keys work from any pane, so a message can be read while the list keeps the
        // focus.
        scrollReader(1);
    } else if (isCharacter(key, "K")) {
        scrollReader(-1);
    } else if (isCharacter(key, " ") || key.kind == Kind::pageDown) {
        scrollReader(15);
    } else if (isCharacter(key, "b") || key.kind == Kind::pageUp) {
        scrollReader(-15);
    } else if (key.kind == Kind::escape) {
        // During a search in the reader, the first Escape ends the search and a second one goes
        // back to the list.
        if (model_->isSearching()) {
            model_->searchText = std::string();
        } else if (focus == Focus::reader) {
            focus = Focus::list;
        }
    } else if (isCharacter(key, "/")) {
        // Starts from the search already in force, so it can be extended or corrected.
        mode = Mode::search(model_->searchText.get());
        focus = Focus::list;
    } else if (isCharacter(key, "?")) {
        mode = Mode::help();
    } else if (isCharacter(key, "e")) {
        model_->perform(MailAction::archive());
        resetAfterAction();
    } else if (isCharacter(key, "#") || isCharacter(key, "d")) {
        model_->deleteSelection();
        // The model raises this flag when the deletion needs an answer first. The reset then waits
        // for the "y" in handleKey, as nothing has been deleted yet.
        if (model_->confirmPermanentDelete.get()) {
            const std::size_t selected = model_->selectedMessages().size();
            const std::string what =
                selected == 1 ? std::string("this message") : std::to_string(selected) + " messages";
            mode = Mode::confirm("Delete " + what + " permanently? It cannot be recovered. (y/n)");
        } else {
            resetAfterAction();
        }
    } else if (isCharacter(key, "s")) {
        model_->toggleFlag();
    } else if (isCharacter(key, "u")) {
        model_->toggleRead();
    } else if (isCharacter(key, "z")) {
        model_->undo();
    } else if (isCharacter(key, "r")) {
        startCompose(ComposeFactory::Kind::reply);
    } else if (isCharacter(key, "a")) {
        startCompose(ComposeFactory::Kind::replyAll);
    } else if (isCharacter(key, "f")) {
        startCompose(ComposeFactory::Kind::forward);
    } else if (isCharacter(key, "c")) {
        start(openCompose(weak_from_this(), std::nullopt));
    } else if (isCharacter(key, "i")) {
        // The key has no effect unless the open message has blocked remote content.
        const std::optional<StoredBody>& body = model_->body.get();
        if (body && body->remoteBlocked > 0) {
            notice = "Images are not shown in the terminal; open the message in the app to load them.";
        }
    } else if (key.kind == Kind::character && key.text.size() == 1 && key.text[0] >= '0' &&
               key.text[0] <= '9') {
        if (!model_->showsInboxTabs()) {
            return;
        }
        // 0 clears the tab choice and the other digits count from 1: with four tabs, 3 opens the
        // tab at index 2 and 5 does nothing.
        const int number = key.text[0] - '0';
        if (number == 0) {
            model_->inboxTab = std::optional<MailCategory>();
            ensureSelection();
            return;
        }
        const std::vector<MailCategory>& tabs = model_->shownTabs.get();
        if (int(tabs.size()) >= number) {
            model_->inboxTab = std::optional<MailCategory>(tabs[std::size_t(number - 1)]);
            ensureSelection();
        }
    }
}

} // namespace tolvex
