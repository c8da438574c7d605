/*
 * Builds the inbox tab strip from the categories to show, the counts per category and the chosen
 * category. The "All" tab is put last and is selected when no category is chosen.
 */
#include "gui/logic/inbox_tab.h"

namespace tolvex {

std::optional<std::string> InboxTab::badge() const {
    if (count <= 0) {
        return std::nullopt;
    }
    return std::to_string(count);
}

std::vector<InboxTab> InboxTab::strip(const std::vector<MailCategory>& shownTabs,
                                      const std::map<MailCategory, std::int64_t>& tabCounts,
                                      const std::optional<MailCategory>& chosen) {
    std::vector<InboxTab> tabs;
    for (const MailCategory category : shownTabs) {
        InboxTab tab;
        tab.category = category;
        // Qualified, because plain `title` would name the member here.
        tab.title = std::string(tolvex::title(category));
        tab.help =
            "Show " + tab.title +
            " (Gmail accounts: Gmail's own tabs; others: sorted on this computer from headers and sender)";
        const auto count = tabCounts.find(category);
        tab.count = count == tabCounts.end() ? 0 : count->second;
        // An empty `chosen` equals no category.
        tab.selected = chosen == category;
        tabs.push_back(std::move(tab));
    }
    InboxTab all;
    all.title = "All";
    all.help = "Show everything";
    // Sums the map, not the tabs: counts of 2 and 3 with only the first shown give 5.
    for (const auto& [category, count] : tabCounts) {
        all.count += count;
    }
    all.selected = !chosen.has_value();
    tabs.push_back(std::move(all));
    return tabs;
}

} // namespace tolvex
