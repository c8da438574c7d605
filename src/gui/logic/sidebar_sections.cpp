/*
 * Builds the sidebar's list from the model as plain values, afresh on each call and with no view
 * state of its own. SidebarSections::of sets the order: mailboxes and accounts are in every
 * result, the outbox and the drafts only when the model has entries for them. The section builders
 * fill rows whose optional fields tell what a click acts on. Open accounts and date formatters are
 * passed in by the caller.
 */
#include "gui/logic/sidebar_sections.h"

#include "app/app_model.h"
#include "sync/account_syncer.h"

#include <algorithm>
#include <map>

namespace tolvex {

namespace {

using Entry = SidebarEntry;

// A mailbox missing from the model's unread map counts as 0, which the row shows as no number at
// all.
std::int64_t unreadOf(const AppModel& model, const FolderRef& ref) {
    const auto& counts = model.unread.get();
    const auto found = counts.find(ref);
    return found == counts.end() ? 0 : found->second;
}

// Fills what the smart mailboxes have in common. countIsUnread keeps its default of false, so a
// caller that wants the count marked as unread sets it afterwards, as the row for all inboxes
// does.
Entry smartRow(const AppModel& model, const FolderRef& ref, std::string symbol, Entry::Tint tint,
               std::string title) {
    Entry row;
    row.kind = Entry::Kind::smartMailbox;
    row.symbol = std::move(symbol);
    row.iconTint = tint;
    row.title = std::move(title);
    row.count = unreadOf(model, ref);
    row.selected = model.selectedFolder.get() == ref;
    row.selects = ref;
    return row;
}

SidebarSection mailboxes(const AppModel& model) {
    SidebarSection section{"Mailboxes", {}};
    Entry all = smartRow(model, FolderRef::allInboxes(), "tray.2.fill", Entry::Tint::accent, "All inboxes");
    all.countIsUnread = true;
    all.prominent = true;
    section.rows.push_back(all);
    section.rows.push_back(smartRow(model, FolderRef::flagged(), "flag.fill", Entry::Tint::flag, "Flagged"));
    Entry toReply = smartRow(model, FolderRef::toReply(), "arrowshape.turn.up.left.fill", Entry::Tint::accent,
                             "To Reply");
    toReply.help = SidebarSections::toReplyHelp;
    section.rows.push_back(toReply);
    // The row is built before it is known to be needed, because its count and selection decide
    // that. With a count of 0 and another mailbox selected it is dropped.
    Entry waiting = smartRow(model, FolderRef::waiting(), "hourglass", Entry::Tint::accent, "Waiting");
    // An empty Waiting mailbox that is open stays until the user leaves it.
    if (waiting.count > 0 || waiting.selected) {
        waiting.help = "You wrote last and nobody has answered for " +
                       std::to_string(model.followUpDaysSetting()) +
                       " days or more (change the days in Settings)";
        section.rows.push_back(waiting);
    }
    return section;
}

// Appends the account's row and, when the account is open, a row for each folder except the inbox.
// The account row selects the inbox and shows its unread count, so a separate inbox row would
// repeat it.
void addAccountBlock(const AppModel& model, const AccountConfig& account, bool open,
                     SidebarSection& section) {
    const std::string& address = account.email;
    const std::optional<FolderRef> inbox = model.inboxFolderRef(address);
    Entry row;
    row.kind = Entry::Kind::account;
    row.icon = Entry::Icon::account;
    row.title = model.accountLabel(address);
    row.subtitle = model.runtimes->contains(address) ? address : address + " · not connected";
    // Damage to the store outranks the connection state: it replaces the subtitle chosen above, so
    // an account that is not connected shows the damage text as well.
    if (model.storeDamage.get()) {
        row.subtitle = address + " · changes not saved: the mail database is damaged";
    }
    row.count = model.inboxUnreadCount(address);
    row.countIsUnread = true;
    // Testing inbox first keeps an account without one unselected, whatever the current selection
    // is.
    row.selected = inbox && model.selectedFolder.get() == inbox;
    row.disclosure = open ? Entry::Disclosure::open : Entry::Disclosure::closed;
    row.selects = inbox;
    row.account = account;
    row.accountIndex = model.accountIndex(address);
    section.rows.push_back(row);
    if (!open) {
        return;
    }
    // The order is the one accountFolders gives. A folder without a role does not equal the inbox
    // role, so it is listed like the others.
    for (const StoredFolder& folder : model.accountFolders(address)) {
        // The account row stands for the inbox.
        if (folder.role == std::optional<std::string>("inbox")) {
            continue;
        }
        const FolderRef ref = FolderRef::folder(address, folder.name);
        Entry folderRow;
        folderRow.kind = Entry::Kind::folder;
        // The snoozed folder is recognised by its name, before its role is looked at; the symbol
        // of any other folder follows from its role.
        folderRow.symbol = folder.name == AccountSyncer::snoozedFolder
                               ? std::string("clock")
                               : SidebarSections::folderSymbol(folder.role);
        folderRow.title = folder.name;
        folderRow.count = unreadOf(model, ref);
        folderRow.countIsUnread = true;
        folderRow.compact = true;
        folderRow.indented = true;
        folderRow.selected = model.selectedFolder.get() == ref;
        folderRow.selects = ref;
        section.rows.push_back(folderRow);
    }
}

SidebarSection accounts(const AppModel& model, const std::set<std::string>& expanded) {
    SidebarSection section{"Accounts", {}};
    for (const AccountConfig& account : model.accounts.get()) {
        addAccountBlock(model, account, expanded.contains(account.email), section);
    }
    // This row follows the last account, so the section has a row even when there are no accounts.
    Entry add;
    add.kind = Entry::Kind::addAccount;
    add.icon = Entry::Icon::addAccount;
    add.title = "Add account";
    add.titleTint = Entry::Tint::accent;
    section.rows.push_back(add);
    return section;
}

SidebarSection outbox(const AppModel& model, const SidebarSections::Formats& formats) {
    const std::vector<AppModel::ScheduledSummary>& entries = model.scheduled.get();
    // One entry without a retry reason is enough for the title "Scheduled"; "Waiting to send"
    // needs a reason on every entry. An empty list would count as all retrying, but of calls this
    // only when there are entries.
    const bool allRetrying =
        std::all_of(entries.begin(), entries.end(),
                    [](const AppModel::ScheduledSummary& entry) { return entry.retryReason; });
    SidebarSection section{allRetrying ? "Waiting to send" : "Scheduled", {}};
    for (const AppModel::ScheduledSummary& entry : entries) {
        Entry row;
        row.kind = Entry::Kind::outbox;
        row.title = entry.subject;
        row.compact = true;
        // The row holds its own copy of the summary, so a click can still use it after the model's
        // list has changed.
        row.scheduled = entry;
        if (entry.retryReason) {
            row.symbol = "exclamationmark.arrow.circlepath";
            // The field at is the next try for an entry with a retry reason and the planned
            // sending time otherwise. Only the latter is shown with its date.
            row.subtitle = "Not sent yet · next try " + formats.time(entry.at);
            row.help = "To " + entry.to + ". " + *entry.retryReason +
                       " Click to stop trying and edit it as a draft.";
        } else {
            row.symbol = "clock.arrow.circlepath";
            row.subtitle = formats.dateAndTime(entry.at);
            row.help = "To " + entry.to +
                       ". Click to cancel and edit it as a draft. Sent only while Tolvex Mail is open.";
        }
        section.rows.push_back(row);
    }
    return section;
}

SidebarSection drafts(const AppModel& model) {
    SidebarSection section{"Drafts on this computer", {}};
    // With one account its address would add nothing to the help, so the prefix starts at two.
    const bool severalAccounts = model.accounts->size() >= 2;
    for (const AppModel::DraftSummary& entry : model.drafts.get()) {
        Entry row;
        row.kind = Entry::Kind::draft;
        // A note marks a draft that needs attention: it changes the symbol here and takes the
        // place of "Open draft" in the help below. With two accounts and no note, the help is the
        // address, a colon and "Open draft".
        row.symbol = entry.note ? "exclamationmark.triangle" : "doc.text";
        row.title = entry.subject;
        row.compact = true;
        row.help =
            (severalAccounts ? entry.accountEmail + ": " : std::string()) + entry.note.value_or("Open draft");
        row.draftID = entry.id;
        section.rows.push_back(row);
    }
    return section;
}

} // namespace

std::vector<SidebarSection> SidebarSections::of(const AppModel& model, const std::set<std::string>& expanded,
                                                const Formats& formats) {
    std::vector<SidebarSection> sections = {mailboxes(model), accounts(model, expanded)};
    if (!model.scheduled->empty()) {
        sections.push_back(outbox(model, formats));
    }
    if (!model.drafts->empty()) {
        sections.push_back(drafts(model));
    }
    return sections;
}

std::string SidebarSections::folderSymbol(const std::optional<std::string>& role) {
    // Built once, on the first call, and shared by later ones. A missing role and a role not
    // listed here both give "folder", and so does "Sent", since the keys are lower case.
    static const std::map<std::string, std::string> symbols = {
        {"inbox", "tray"},     {"sent", "paperplane"},    {"drafts", "doc"},   {"trash", "trash"},
        {"junk", "xmark.bin"}, {"archive", "archivebox"}, {"flagged", "flag"}, {"all", "tray.2"},
    };
    if (!role) {
        return "folder";
    }
    const auto found = symbols.find(*role);
    return found == symbols.end() ? "folder" : found->second;
}

} // namespace tolvex
