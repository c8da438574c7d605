// One button of the inbox tab strip: a category tab, or "All" (no category). Pure; any thread.
#pragma once

#include "store/records/mail_category.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvex {

struct InboxTab {
    // None for "All".
    std::optional<MailCategory> category;
    std::string title;
    std::string help;
    // Unread conversations of the tab; "All" sums every category, shown or not.
    std::int64_t count = 0;
    bool selected = false;

    bool operator==(const InboxTab&) const = default;

    // The badge text; none at 0.
    std::optional<std::string> badge() const;

    // The shown tabs in order, then "All".
    static std::vector<InboxTab> strip(const std::vector<MailCategory>& shownTabs,
                                       const std::map<MailCategory, std::int64_t>& tabCounts,
                                       const std::optional<MailCategory>& chosen);
};

} // namespace tolvex
