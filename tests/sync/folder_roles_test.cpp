/*
 * Checks how a folder name and its delimiter lead to a guessed role, and how roles convert to
 * their stored text and back. The first test walks a table of names and compares each guess with
 * the role in its row. The second pairs a fixed list of texts with allFolderRoles by index, so a
 * change in the order of the roles fails it as well. The tests share no state.
 */
#include "sync/session/folder_role.h"

#include <gtest/gtest.h>

namespace tolvex {
namespace {

TEST(FolderRoleGuess, Table) {
    const struct {
        const char* name;
        std::optional<std::string> delimiter;
        // A nullopt is a checked result too: the name must not be given a role.
        std::optional<FolderRole> role;
    } cases[] = {
        {"INBOX", "/", FolderRole::inbox},
        {"Inbox", std::nullopt, FolderRole::inbox},
        {"inbox", ".", FolderRole::inbox},
        // Only the whole name makes the inbox.
        {"Archive/Inbox", "/", std::nullopt},
        {"INBOX.Trash", ".", FolderRole::trash},
        {"[Gmail]/Sent Mail", "/", FolderRole::sent},
        {"Sent Messages", std::nullopt, FolderRole::sent},
        {"Sent Items", "/", FolderRole::sent},
        // A dot always separates, whatever the delimiter.
        {"Sent.Old", "/", std::nullopt},
        {"Archive/2023", "/", std::nullopt},
        {"Archives", "/", FolderRole::archive},
        {"Drafts", "/", FolderRole::drafts},
        {"Draft", "/", FolderRole::drafts},
        {"Spam", "/", FolderRole::junk},
        {"Bulk Mail", "/", FolderRole::junk},
        {"Junk E-mail", "/", FolderRole::junk},
        {"Junk Email", "/", FolderRole::junk},
        {"Deleted Items", "/", FolderRole::trash},
        {"Deleted Messages", "/", FolderRole::trash},
        {"Bin", "/", FolderRole::trash},
        {"All Mail", "/", FolderRole::all},
        {"Flagged", "/", std::nullopt},
        {"Starred", "/", std::nullopt},
        // The leaf after a final separator is empty.
        {"Sent/", "/", std::nullopt},
        // The server's own delimiter separates too.
        {"Lists|Trash", "|", FolderRole::trash},
        {"Lists|Trash", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    // EXPECT lets the remaining rows run after a mismatch. "Lists|Trash" stands in two rows, so
    // for that name the printed expected role tells them apart.
    for (const auto& c : cases)
        EXPECT_EQ(guessFolderRole(c.name, c.delimiter), c.role) << c.name;
}

TEST(FolderRoleRaw, RawValuesRoundTripInDeclarationOrder) {
    const char* texts[] = {"inbox", "sent", "drafts", "trash", "junk", "archive", "flagged", "all"};
    // The loop indexes allFolderRoles by positions in texts, so differing lengths must stop the
    // test here.
    ASSERT_EQ(std::size(texts), allFolderRoles.size());
    for (size_t i = 0; i < std::size(texts); ++i) {
        EXPECT_EQ(toRaw(allFolderRoles[i]), texts[i]);
        EXPECT_EQ(fromRaw<FolderRole>(texts[i]), allFolderRoles[i]);
    }
    // Raw text is matched by exact case, unlike the guess above, which takes "Inbox" for the
    // inbox.
    EXPECT_EQ(fromRaw<FolderRole>("Inbox"), std::nullopt);
}

} // namespace
} // namespace tolvex
