/*
 * Asks the server which tab each given message belongs to and saves the answer as categories. Tabs
 * are queried in a fixed order over one UID range, and each message goes to the first tab that
 * claims it.
 */
#include "sync/account_syncer.h"

#include "store/records/mail_category.h"
#include "store/mail_store.h"
#include "sync/session/server_tab.h"
#include "sync/sync_trace.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <utility>

namespace tolvex {

namespace {

// The order in which tabs are asked: a message the server lists under several tabs takes the first.
constexpr std::array<std::pair<ServerTab, MailCategory>, 5> tabOrder{{
    {ServerTab::primary, MailCategory::primary},
    {ServerTab::promotions, MailCategory::promos},
    {ServerTab::updates, MailCategory::updates},
    {ServerTab::social, MailCategory::social},
    {ServerTab::forums, MailCategory::forums},
}};

// Keeps the conversion from wrapping: -5 becomes 0 instead of a huge UID.
std::uint32_t serverUID(std::int64_t uid) {
    return static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(uid, 0, std::numeric_limits<std::uint32_t>::max()));
}

} // namespace

// The session call takes no folder, so the caller must already have this one selected.
std::optional<std::int64_t> AccountSyncer::refreshTabs(const std::string& folder,
                                                       const std::set<std::int64_t>& uids) {
    if (uids.empty())
        return std::nullopt;
    const std::int64_t low = *uids.begin();
    const std::int64_t high = *uids.rbegin();
    const UIDRange range{serverUID(low), serverUID(high)};

    std::set<std::int64_t> remaining = uids;
    std::map<MailCategory, std::set<std::int64_t>> tabs;
    for (const auto& [tab, category] : tabOrder) {
        if (remaining.empty())
            continue;
        const std::optional<std::set<std::uint32_t>> answer = session_->tabUIDs(tab, range);
        // One unanswered tab abandons everything before the store is touched, so no partial result
        // is saved.
        if (!answer)
            return std::nullopt;
        std::set<std::int64_t>& placed = tabs[category];
        for (const std::uint32_t uid : *answer) {
            // The range can cover UIDs nobody asked for. With 4 and 9 wanted, a first answer of 4
            // and 5 places only 4; a second of 4 and 9 places only 9.
            const auto found = remaining.find(static_cast<std::int64_t>(uid));
            if (found == remaining.end())
                continue;
            // Must precede the erase, which invalidates the iterator.
            placed.insert(*found);
            remaining.erase(found);
        }
    }

    SyncTrace::write(
        [&] { return folder + ": tabs read for " + std::to_string(uids.size()) + " message(s)"; });
    return store_->applyServerTabs(accountID_, folder, low, high, tabs);
}

} // namespace tolvex
