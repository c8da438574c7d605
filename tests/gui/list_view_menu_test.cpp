// The row menu as data: entries and titles by the message and the mailbox, the snooze times, the
// categories and the move destinations.
#include "gui/logic/message_menu_spec.h"
#include "gui/logic/snooze_time_label.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tolvex {
namespace {

// Dividers become "---", so a comparison covers the grouping as well as the titles, and positions
// count them. Children are not entered; a submenu's titles need a call of their own.
std::vector<std::string> titles(const std::vector<MessageMenuEntry>& entries) {
    std::vector<std::string> made;
    for (const MessageMenuEntry& entry : entries) {
        made.push_back(entry.kind == MessageMenuEntry::Kind::divider ? "---" : entry.title);
    }
    return made;
}

// The result refers into the caller's vector, which must outlive it, so do not pass a temporary.
// The title must be present for the result to be usable.
const MessageMenuEntry& entryTitled(const std::vector<MessageMenuEntry>& entries, const std::string& title) {
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const MessageMenuEntry& entry) { return entry.title == title; });
    EXPECT_NE(found, entries.end()) << title;
    return *found;
}

TEST(ListViewMenu, EntriesFollowTheMessageAndTheMailbox) {
    MessageMenuInputs base;
    base.flagged = false;
    base.seen = true;
    base.category = MailCategory::updates;
    base.selectedFolder = FolderRef::folder("ann@example.org", "INBOX");
    base.moveDestinations = {"Archive", "Trash"};
    EXPECT_EQ(
        titles(messageMenuSpec(base)),
        (std::vector<std::string>{"Reply", "Reply All", "Forward", "---", "Archive", "Move to Trash", "---",
                                  "Snooze", "Flag", "Mark as Unread", "Move to", "---", "Move Sender to"}));

    MessageMenuInputs trash = base;
    trash.deletesPermanently = true;
    trash.flagged = true;
    trash.seen = false;
    const std::vector<std::string> inTrash = titles(messageMenuSpec(trash));
    // Positions count the dividers: "---" is at 3, so "Archive" is 4, the delete entry 5, the next
    // "---" 6, "Snooze" 7, the flag entry 8 and the read entry 9.
    EXPECT_EQ(inTrash[5], "Delete Permanently\u2026");
    EXPECT_EQ(inTrash[8], "Unflag");
    EXPECT_EQ(inTrash[9], "Mark as Read");

    // The mailbox decides first: Waiting offers "Stop Waiting" even for a primary message, and To
    // Reply offers "No Reply Needed" even for a promotion. Elsewhere the category decides, so a
    // primary message gets the entry and an update gets none.
    const struct {
        const char* what;
        std::optional<FolderRef> folder;
        MailCategory category;
        const char* dismiss; // nullptr: no entry
    } dismissals[] = {
        {"Waiting", FolderRef::waiting(), MailCategory::primary, "Stop Waiting"},
        {"To Reply", FolderRef::toReply(), MailCategory::promos, "No Reply Needed"},
        {"a primary message in a folder", FolderRef::folder("a", "INBOX"), MailCategory::primary,
         "No Reply Needed"},
        {"an update in a folder", FolderRef::folder("a", "INBOX"), MailCategory::updates, nullptr},
        {"a primary message in Flagged", FolderRef::flagged(), MailCategory::primary, "No Reply Needed"},
        {"nothing selected", std::nullopt, MailCategory::primary, "No Reply Needed"},
    };
    for (const auto& c : dismissals) {
        MessageMenuInputs inputs = base;
        inputs.selectedFolder = c.folder;
        inputs.category = c.category;
        const std::vector<std::string> shown = titles(messageMenuSpec(inputs));
        // Requires exactly one, so an entry listed twice fails as a missing one does. Both titles
        // are checked in each case, which also rules out the two appearing together.
        const bool stop = std::count(shown.begin(), shown.end(), "Stop Waiting") == 1;
        const bool noReply = std::count(shown.begin(), shown.end(), "No Reply Needed") == 1;
        EXPECT_EQ(stop, c.dismiss != nullptr && std::string(c.dismiss) == "Stop Waiting") << c.what;
        EXPECT_EQ(noReply, c.dismiss != nullptr && std::string(c.dismiss) == "No Reply Needed") << c.what;
    }

    // A message of the user's own: no "Move Sender to" and no divider before it.
    MessageMenuInputs own = base;
    own.fromMe = true;
    const std::vector<std::string> mine = titles(messageMenuSpec(own));
    EXPECT_EQ(mine.back(), "Move to");
    // The ordinary menu has three dividers; leaving out the sender's group takes its divider
    // along, so the menu does not end in one.
    EXPECT_EQ(std::count(mine.begin(), mine.end(), "---"), 2);
}

TEST(ListViewMenu, SnoozeTimesCategoriesAndDestinations) {
    MessageMenuInputs inputs;
    inputs.category = MailCategory::promos;
    // Kept in a variable because the entries looked up below are references into it.
    const std::vector<MessageMenuEntry> menu = messageMenuSpec(inputs);

    const MessageMenuEntry& snooze = entryTitled(menu, "Snooze");
    // Fatal, since the loop below indexes the children by the four names.
    ASSERT_EQ(snooze.children.size(), 4U);
    const std::vector<std::string> names = {"Later today", "Tomorrow", "This weekend", "Next week"};
    for (std::size_t index = 0; index < names.size(); ++index) {
        const MessageMenuEntry& entry = snooze.children[index];
        ASSERT_TRUE(entry.wake);
        // Entry and expectation both count from the `now` held in the inputs, so the result does
        // not depend on when the test runs.
        EXPECT_EQ(*entry.wake, wakeDate(allSnoozePresets[index], inputs.now));
        EXPECT_EQ(entry.title, names[index] + " \u00B7 " + snoozeTimeLabel(*entry.wake, inputs.now));
    }

    const MessageMenuEntry& sender = entryTitled(menu, "Move Sender to");
    EXPECT_EQ(titles(sender.children),
              (std::vector<std::string>{"Primary", "Updates", "Promos", "Social", "Forums"}));
    for (const MessageMenuEntry& entry : sender.children) {
        // Only the category the message already has is disabled: with a promotion, "Promos" is off
        // and the other four are on.
        EXPECT_EQ(entry.enabled, entry.category != MailCategory::promos) << entry.title;
    }

    // Destinations, verbatim and in order; none gives the notice.
    const MessageMenuEntry& move = entryTitled(menu, "Move to");
    // No destinations were set in the inputs, so the submenu holds a single notice instead of
    // being empty.
    ASSERT_EQ(move.children.size(), 1U);
    EXPECT_EQ(move.children[0].kind, MessageMenuEntry::Kind::notice);
    EXPECT_EQ(move.children[0].title, "Select messages from one account");
    // Called directly, without a menu around it. Brackets and slashes must stay as they are:
    // "Work/2026" remains one entry and is not split into levels.
    const std::vector<MessageMenuEntry> folders = moveTargetEntries({"[Gmail]/Spam", "Work/2026", "Archive"});
    EXPECT_EQ(titles(folders), (std::vector<std::string>{"[Gmail]/Spam", "Work/2026", "Archive"}));
    // The folder is carried apart from the title, and both hold the full name.
    EXPECT_EQ(folders[1].folder, "Work/2026");
}

} // namespace
} // namespace tolvex
