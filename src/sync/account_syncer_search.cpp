/*
 * Runs a mail search on the server and answers with local row ids, newest first. Each chosen
 * folder is selected, searched and topped up in the store with the headers it lacks, so that the
 * later steps can work from stored rows. The hits are then read back, tested against the parsed
 * query once more, merged across folders and cut to the limit. A folder that fails is passed over,
 * and its error surfaces only when every folder failed.
 */
#include "sync/account_syncer.h"

#include "platform/ascii_text.h"
#include "store/mail_store.h"
#include "store/text/search_query.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <utility>

namespace tolvex {
namespace {

// The result points into the caller's vector, so it holds only while that vector lives unchanged.
const StoredFolder* firstWithRole(const std::vector<StoredFolder>& folders, const char* role) {
    const auto found = std::find_if(folders.begin(), folders.end(),
                                    [role](const StoredFolder& folder) { return folder.role == role; });
    return found == folders.end() ? nullptr : &*found;
}

// The all-mail folder alone when there is one, else the inbox, archive and sent folders present.
std::vector<std::string> foldersToSearch(const std::vector<StoredFolder>& folders) {
    if (const StoredFolder* all = firstWithRole(folders, "all"))
        return {all->name};
    std::vector<std::string> chosen;
    for (const char* role : {"inbox", "archive", "sent"}) {
        if (const StoredFolder* folder = firstWithRole(folders, role))
            chosen.push_back(folder->name);
    }
    return chosen;
}

struct Hit {
    std::string folder;
    std::int64_t uid = 0;
};

struct Candidate {
    std::int64_t rowID = 0;
    Timestamp date;
};

} // namespace

std::vector<std::int64_t> AccountSyncer::searchServer(const std::string& text, std::size_t limit) {
    const SearchQuery query = SearchQuery::parse(text);
    ServerSearch criteria;
    if (std::string words(trimmedASCII(query.text)); !words.empty())
        criteria.text = std::move(words);
    criteria.from = query.from;
    criteria.unseen = query.unread;
    criteria.flagged = query.flagged;
    // With nothing for the server to filter on, the answer is empty and no folder is touched.
    if (!criteria.hasCriteria())
        return {};

    const std::vector<std::string> folders = foldersToSearch(store_->fetchFolders(accountID_));
    std::vector<Hit> hits;
    std::exception_ptr firstError;
    std::size_t failures = 0;
    for (const std::string& folder : folders) {
        try {
            const std::vector<std::int64_t> kept = exclusive(false, [&] {
                const FolderStatus status = session_->select(folder);
                setSelectedFolder(folder);
                const std::optional<StoredFolder> stored = store_->fetchFolder(accountID_, folder);
                const std::int64_t serverValidity = status.uidValidity;
                // A UID identifies a message only under one UIDVALIDITY. A first value is just
                // recorded; a changed one restarts the folder before the new value is saved. Both
                // must come before fetchUIDs below, or the found UIDs would be compared with those
                // of the old numbering.
                if (!stored || !stored->uidValidity) {
                    store_->setUIDValidity(accountID_, folder, serverValidity);
                } else if (*stored->uidValidity != serverValidity) {
                    restartRenumberedFolder(folder);
                    store_->setUIDValidity(accountID_, folder, serverValidity);
                }

                std::vector<std::uint32_t> found = session_->search(criteria);
                // Servers assign UIDs in rising order, so the highest are the latest arrivals:
                // with a limit of 2, found UIDs 5, 9 and 7 become 9 and 7.
                std::sort(found.begin(), found.end(), std::greater<>());
                if (found.size() > limit)
                    found.resize(limit);

                const std::set<std::int64_t> stored_uids = store_->fetchUIDs(accountID_, folder);
                std::vector<std::uint32_t> missing;
                for (const std::uint32_t uid : found) {
                    if (!stored_uids.contains(uid))
                        missing.push_back(uid);
                }
                if (!missing.empty()) {
                    std::vector<StoredMessage> messages;
                    for (const RemoteHeader& header : session_->headersForUIDs(missing))
                        messages.push_back(makeStoredMessage(header, folder));
                    store_->saveMessages(messages);
                }
                return std::vector<std::int64_t>(found.begin(), found.end());
            });
            for (const std::int64_t uid : kept)
                hits.push_back({folder, uid});
        } catch (...) {
            if (!firstError)
                firstError = std::current_exception();
            ++failures;
        }
    }

    if (hits.empty()) {
        // Without the test for failures above zero, an empty folder list would compare 0 with 0
        // and rethrow a null firstError.
        if (failures > 0 && failures == folders.size())
            std::rethrow_exception(firstError);
        return {};
    }

    std::vector<Candidate> candidates;
    for (const Hit& hit : hits) {
        const std::optional<StoredMessage> message =
            store_->fetchMessageByUID(accountID_, hit.folder, hit.uid);
        if (!message || !message->id)
            continue;
        if (!query.matches(*message))
            continue;
        // A message without a date gets the earliest timestamp and so sorts last.
        candidates.push_back({*message->id, message->date.value_or(Timestamp::min())});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.date > b.date; });
    // The limit applied earlier was per folder, so three folders with a limit of 50 can bring up
    // to 150 candidates here.
    if (candidates.size() > limit)
        candidates.resize(limit);
    std::vector<std::int64_t> ids;
    ids.reserve(candidates.size());
    for (const Candidate& candidate : candidates)
        ids.push_back(candidate.rowID);
    return ids;
}

} // namespace tolvex
