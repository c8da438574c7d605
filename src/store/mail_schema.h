// The mail database's schema: twenty named migrations, "v1" to "v20-folder-window", in the order they
// run. Three of them also rewrite the rows stored before them (threads, categories, message references).
#pragma once

#include "store/sql/database_migration.h"

#include <optional>
#include <string>
#include <vector>

namespace tolvex {

struct MailSchema {
    static std::vector<DatabaseMigration> migrations();

    // The text a body's full-text entry held when bodies gained one: the plain text when there is one
    // (even empty), else the HTML with its tags and "&nbsp;" turned into spaces and white space runs
    // collapsed, else the empty text.
    static std::string legacyBodySearchText(const std::optional<std::string>& text,
                                            const std::optional<std::string>& html);
};

} // namespace tolvex
