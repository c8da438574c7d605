// The sidebar's sections and rows from the model: the smart mailboxes, the accounts with the folders of
// the open ones, the outbox and the drafts on this computer. Reads the model on its thread. Qt-free.
#pragma once

#include "gui/logic/sidebar_entry.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvex {

class AppModel;

struct SidebarSection {
    // As written; the sidebar shows it upper-cased.
    std::string title;
    std::vector<SidebarEntry> rows;

    bool operator==(const SidebarSection&) const = default;
};

struct SidebarSections {
    // Date texts in the user's locale: a time alone (short), and an abbreviated date with a short time.
    struct Formats {
        std::function<std::string(Timestamp)> time;
        std::function<std::string(Timestamp)> dateAndTime;
    };

    static constexpr const char* toReplyHelp =
        "Conversations where someone asked you something and you have not answered (last 14 days)";

    // `expanded`: the addresses of the accounts whose folders are open.
    static std::vector<SidebarSection> of(const AppModel& model, const std::set<std::string>& expanded,
                                          const Formats& formats);

    // The symbol of a folder row by its role, compared exactly.
    static std::string folderSymbol(const std::optional<std::string>& role);
};

} // namespace tolvex
