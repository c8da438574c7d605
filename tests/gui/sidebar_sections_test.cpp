// The sidebar's rows from the model, as one table of states and the rows they give, and the folder
// symbols by role.
#include "gui/logic/sidebar_sections.h"
#include "gui/sidebar_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace tolvex {
namespace {

using test::SidebarFixture;

// Compares the sidebar's rows as plain text. Each case sets up a fresh model and the set of
// expanded accounts, SidebarSections::of turns them into sections, and summary() writes one line
// per header and row, so that a whole sidebar can be checked against a list of strings. Times come
// from fixed formatters, which keeps clock and time zone out of the result. Row properties that
// the text leaves out, such as the folder a row selects, are checked in a separate test.
const char* const ann = "ann@example.org";
const char* const ben = "ben@example.net";

// One line per header and row: "# Title", then "title [symbol] (subtitle) =count !unread *selected*
// +open/-closed {help}", leaving out what a row does not have.
std::vector<std::string> summary(const std::vector<SidebarSection>& sections) {
    std::vector<std::string> lines;
    for (const SidebarSection& section : sections) {
        lines.push_back("# " + section.title);
        for (const SidebarEntry& row : section.rows) {
            // Two spaces stand for the indent, so "  Archive" is a folder below an account and
            // "Archive" would be a different row.
            std::string line = (row.indented ? "  " : "") + row.title;
            if (!row.symbol.empty()) {
                line += " [" + row.symbol + "]";
            }
            if (row.subtitle) {
                line += " (" + *row.subtitle + ")";
            }
            if (row.count != 0) {
                // The exclamation mark tells unread counts from others: 3 unread messages give
                // "=3!", while 2 waiting threads give "=2".
                line += " =" + std::to_string(row.count) + (row.countIsUnread ? "!" : "");
            }
            if (row.selected) {
                line += " *selected*";
            }
            if (row.disclosure) {
                // The disclosure is optional: rows that cannot be opened add nothing, and
                // "-closed" stands for an account that could be.
                line += row.disclosure == SidebarEntry::Disclosure::open ? " +open" : " -closed";
            }
            // The smart mailboxes' long help is left out to keep the table readable;
            // WhatRowsChooseAndTheirHelp checks it for two of them.
            if (row.help && row.kind != SidebarEntry::Kind::smartMailbox) {
                line += " {" + *row.help + "}";
            }
            lines.push_back(line);
        }
    }
    return lines;
}

// The first function gives the time alone and the second the date with it. Their differing results
// show which one a row used: a retry reads "next try 9:41", a planned send "27 Dec, 9:41".
SidebarSections::Formats formats() {
    return {[](Timestamp) { return std::string("9:41"); },
            [](Timestamp) { return std::string("27 Dec, 9:41"); }};
}

// The id goes into the subject, so scheduled(2, ...) is found as "Plans 2". A retry reason marks a
// send that has failed before; nullopt marks one still waiting for its time.
AppModel::ScheduledSummary scheduled(std::int64_t id, std::optional<std::string> retryReason) {
    AppModel::ScheduledSummary made;
    made.id = id;
    made.accountID = ann;
    made.subject = "Plans " + std::to_string(id);
    made.to = "kim@example.com";
    made.retryReason = std::move(retryReason);
    return made;
}

// The smart mailboxes as they look with no counts and nothing selected. Cases that change one of
// these rows write the section out in full.
const std::vector<std::string> mailboxes = {"# Mailboxes", "All inboxes [tray.2.fill]", "Flagged [flag.fill]",
                                            "To Reply [arrowshape.turn.up.left.fill]"};

// Takes the first list by value, so the shared constant stays as it is for the next case.
std::vector<std::string> with(std::vector<std::string> lines, const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

TEST(SidebarSections, RowsByModelState) {
    struct Case {
        std::string name;
        // Receives the model's fixture and the set of expanded accounts, which starts empty: an
        // account is closed unless the case adds its address.
        std::function<void(SidebarFixture&, std::set<std::string>&)> setup;
        std::vector<std::string> rows;
    };
    // Picked for the edges of the folder rules. INBOX and "Inbox copy" have the role inbox and get
    // no row; "Old" has the role "Inbox" with a capital, which is not the same role, so it stays
    // as a plain folder. Snoozed gets the clock by its name although its role is archive, and R&D
    // has no role at all.
    const SidebarFixture::Folders annFolders = {{"INBOX", "inbox"},      {"Archive", "archive"},
                                                {"Snoozed", "archive"},  {"R&D", std::nullopt},
                                                {"Inbox copy", "inbox"}, {"Old", "Inbox"}};
    const std::vector<Case> cases = {
        {"no accounts: only the Add account row", [](SidebarFixture&, std::set<std::string>&) {},
         with(mailboxes, {"# Accounts", "Add account"})},
        {"a count of 0 shows none; Waiting only with a count or while selected",
         [](SidebarFixture& fixture, std::set<std::string>&) {
             fixture.setUnread(FolderRef::allInboxes(), 4);
             // A stored count of 0 must look the same as no count, so Flagged has no "=0".
             fixture.setUnread(FolderRef::flagged(), 0);
             fixture.setUnread(FolderRef::waiting(), 2);
         },
         {"# Mailboxes", "All inboxes [tray.2.fill] =4!", "Flagged [flag.fill]",
          "To Reply [arrowshape.turn.up.left.fill]", "Waiting [hourglass] =2", "# Accounts", "Add account"}},
        {"an empty Waiting stays while it is open",
         [](SidebarFixture& fixture, std::set<std::string>&) {
             // No count is set, so the selection alone keeps the row in the list.
             fixture.model->selectedFolder = FolderRef::waiting();
         },
         {"# Mailboxes", "All inboxes [tray.2.fill]", "Flagged [flag.fill]",
          "To Reply [arrowshape.turn.up.left.fill]", "Waiting [hourglass] *selected*", "# Accounts",
          "Add account"}},
        {"open accounts: folders without the inbox role, Snoozed by name, other roles as folders",
         [&](SidebarFixture& fixture, std::set<std::string>& expanded) {
             // The second account has no display name and is never connected: it appears as
             // "Example", its subtitle says so, and being expanded gives it no folder rows.
             fixture.addAccounts({SidebarFixture::account(ann, "Ann"), SidebarFixture::account(ben)});
             fixture.connect(SidebarFixture::account(ann, "Ann"), annFolders);
             // The inbox has no row of its own, so its unread count shows on the account row, as
             // "=3!".
             fixture.setUnread(FolderRef::folder(ann, "INBOX"), 3);
             fixture.setUnread(FolderRef::folder(ann, "R&D"), 1);
             expanded = {ann, ben};
         },
         with(mailboxes, {"# Accounts", "Ann (ann@example.org) =3! +open", "  Archive [archivebox]",
                          "  Snoozed [clock]", "  R&D [folder] =1!", "  Old [folder]",
                          "Example (ben@example.net · not connected) +open", "Add account"})},
        {"an open account with only its inbox shows nothing below; closed shows no folders",
         [](SidebarFixture& fixture, std::set<std::string>& expanded) {
             fixture.addAccounts({SidebarFixture::account(ann, "Ann"), SidebarFixture::account(ben, "Ben")});
             fixture.connect(SidebarFixture::account(ann, "Ann"), {{"INBOX", "inbox"}});
             fixture.connect(SidebarFixture::account(ben, "Ben"), {{"INBOX", "inbox"}, {"Sent", "sent"}});
             // Only the first account is open. The second has a Sent folder that would be listed,
             // and its absence shows that closed accounts hide their folders.
             expanded = {ann};
         },
         with(mailboxes,
              {"# Accounts", "Ann (ann@example.org) +open", "Ben (ben@example.net) -closed", "Add account"})},
        {"the selection carries the account: a same-named folder of another account stays unselected",
         [](SidebarFixture& fixture, std::set<std::string>& expanded) {
             fixture.addAccounts({SidebarFixture::account(ann, "Ann"), SidebarFixture::account(ben, "Ben")});
             fixture.connect(SidebarFixture::account(ann, "Ann"),
                             {{"INBOX", "inbox"}, {"Archive", "archive"}});
             fixture.connect(SidebarFixture::account(ben, "Ben"),
                             {{"INBOX", "inbox"}, {"Archive", "archive"}});
             // Both accounts have an Archive; only the row of the account named in the reference
             // may be marked.
             fixture.model->selectedFolder = FolderRef::folder(ben, "Archive");
             expanded = {ann, ben};
         },
         with(mailboxes,
              {"# Accounts", "Ann (ann@example.org) +open", "  Archive [archivebox]",
               "Ben (ben@example.net) +open", "  Archive [archivebox] *selected*", "Add account"})},
        {"an account row is selected with its inbox; one without an inbox never is",
         [](SidebarFixture& fixture, std::set<std::string>&) {
             fixture.addAccounts({SidebarFixture::account(ann, "Ann"), SidebarFixture::account(ben, "Ben")});
             fixture.connect(SidebarFixture::account(ann, "Ann"), {{"INBOX", "inbox"}});
             // This account's only folder has no role, so there is no inbox for its row to stand
             // for.
             fixture.connect(SidebarFixture::account(ben, "Ben"), {{"Mail", std::nullopt}});
             fixture.model->selectedFolder = FolderRef::folder(ann, "INBOX");
         },
         with(mailboxes, {"# Accounts", "Ann (ann@example.org) *selected* -closed",
                          "Ben (ben@example.net) -closed", "Add account"})},
        {"outbox of failed sends only: Waiting to send",
         [](SidebarFixture& fixture, std::set<std::string>&) {
             // Every entry has a retry reason, so the header speaks of waiting and not of a
             // schedule.
             fixture.model->scheduled =
                 std::vector<AppModel::ScheduledSummary>{scheduled(1, std::string("The server said no."))};
         },
         with(mailboxes, {"# Accounts", "Add account", "# Waiting to send",
                          "Plans 1 [exclamationmark.arrow.circlepath] (Not sent yet · next try 9:41) {To "
                          "kim@example.com. The "
                          "server said no. Click to stop trying and edit it as a draft.}"})},
        {"one scheduled send makes the whole outbox Scheduled",
         [](SidebarFixture& fixture, std::set<std::string>&) {
             // The second entry has no retry reason, which changes the header for both. The rows
             // still differ: the first keeps its reason and next try, the second shows its date.
             fixture.model->scheduled = std::vector<AppModel::ScheduledSummary>{
                 scheduled(1, std::string("The server said no.")), scheduled(2, std::nullopt)};
         },
         with(mailboxes, {"# Accounts", "Add account", "# Scheduled",
                          "Plans 1 [exclamationmark.arrow.circlepath] (Not sent yet · next try 9:41) {To "
                          "kim@example.com. The "
                          "server said no. Click to stop trying and edit it as a draft.}",
                          "Plans 2 [clock.arrow.circlepath] (27 Dec, 9:41) {To kim@example.com. Click to "
                          "cancel and edit it "
                          "as a draft. Sent only while Tolvex Mail is open.}"})},
        {"drafts with one account: only the note or Open draft",
         [](SidebarFixture& fixture, std::set<std::string>&) {
             fixture.addAccounts({SidebarFixture::account(ann, "Ann")});
             // The last field is the note. Without one the help is "Open draft"; with one the note
             // replaces that text and the symbol becomes the warning triangle.
             fixture.model->drafts = std::vector<AppModel::DraftSummary>{
                 {7, ann, "Hello", std::nullopt}, {8, ann, "Returned", std::string("Could not be sent.")}};
         },
         with(mailboxes, {"# Accounts", "Ann (ann@example.org · not connected) -closed", "Add account",
                          "# Drafts on this computer", "Hello [doc.text] {Open draft}",
                          "Returned [exclamationmark.triangle] {Could not be sent.}"})},
        {"drafts with two accounts begin with the address",
         [](SidebarFixture& fixture, std::set<std::string>&) {
             fixture.addAccounts({SidebarFixture::account(ann, "Ann"), SidebarFixture::account(ben, "Ben")});
             // With a second account the help has to say whose draft it is, so the address comes
             // first. Neither account needs to be connected for that.
             fixture.model->drafts = std::vector<AppModel::DraftSummary>{{7, ben, "Hello", std::nullopt}};
         },
         with(mailboxes, {"# Accounts", "Ann (ann@example.org · not connected) -closed",
                          "Ben (ben@example.net · not connected) -closed", "Add account",
                          "# Drafts on this computer", "Hello [doc.text] {ben@example.net: Open draft}"})},
    };
    for (const Case& row : cases) {
        // A new model and a new set for each case, so no count, selection or open account carries
        // over.
        SidebarFixture fixture;
        std::set<std::string> expanded;
        row.setup(fixture, expanded);
        // The case name is added to a failure, as all the cases share this one line.
        EXPECT_EQ(summary(SidebarSections::of(*fixture.model, expanded, formats())), row.rows) << row.name;
    }
}

TEST(SidebarSections, WhatRowsChooseAndTheirHelp) {
    SidebarFixture fixture;
    fixture.addAccounts({SidebarFixture::account(ann, "Ann")});
    fixture.connect(SidebarFixture::account(ann, "Ann"), {{"INBOX", "inbox"}, {"Sent", "sent"}});
    // A count makes the Waiting row appear; without it boxes[3] below would be past the end.
    fixture.setUnread(FolderRef::waiting(), 1);
    // The account is expanded so that its Sent folder comes between the account row and Add
    // account, which the indexes 0 to 2 below rely on.
    const std::vector<SidebarSection> sections = SidebarSections::of(*fixture.model, {ann}, formats());
    // Refers into the sections above, which must stay alive for as long as the rows are used.
    const std::vector<SidebarEntry>& boxes = sections[0].rows;
    EXPECT_EQ(boxes[0].selects, FolderRef::allInboxes());
    EXPECT_TRUE(boxes[0].prominent);
    EXPECT_EQ(boxes[2].help, std::optional<std::string>(SidebarSections::toReplyHelp));
    EXPECT_EQ(boxes[3].help,
              std::optional<std::string>("You wrote last and nobody has answered for 3 days or more "
                                         "(change the days in Settings)"));
    const std::vector<SidebarEntry>& accounts = sections[1].rows;
    // Choosing the account row opens its inbox, which is why the inbox needs no row of its own.
    EXPECT_EQ(accounts[0].selects, FolderRef::folder(ann, "INBOX"));
    EXPECT_EQ(accounts[0].account->email, ann);
    EXPECT_EQ(accounts[1].selects, FolderRef::folder(ann, "Sent"));
    EXPECT_TRUE(accounts[1].compact);
    EXPECT_EQ(accounts[2].kind, SidebarEntry::Kind::addAccount);
    EXPECT_EQ(accounts[2].titleTint, SidebarEntry::Tint::accent);
}

TEST(SidebarSections, FolderSymbolsByExactRole) {
    // Roles match exactly: "inbox" gives the tray, while "Inbox", an empty role, an unknown one
    // and a missing one all fall back to the plain folder.
    const std::vector<std::pair<std::optional<std::string>, std::string>> table = {
        {std::nullopt, "folder"},  {"inbox", "tray"},   {"sent", "paperplane"},
        {"drafts", "doc"},         {"trash", "trash"},  {"junk", "xmark.bin"},
        {"archive", "archivebox"}, {"flagged", "flag"}, {"all", "tray.2"},
        {"Inbox", "folder"},       {"", "folder"},      {"spam", "folder"},
    };
    for (const auto& [role, symbol] : table) {
        EXPECT_EQ(SidebarSections::folderSymbol(role), symbol) << role.value_or("(none)");
    }
}

} // namespace
} // namespace tolvex
