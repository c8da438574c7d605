// What a read of the To Reply list judged, kept by its caller and handed to the next read, which judges
// again only the threads with rows written since and takes the others as they were. Its contents belong
// to the store; a default value (or one from another store) makes the next read judge every thread.
#pragma once

#include "store/latest_row.h"
#include "store/records/conversation.h"
#include "store/records/mailbox_pair.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvex {

struct ToReplyJudgements {
    struct Judgement {
        // The thread's latest listed row when it was judged.
        std::int64_t latestID = 0;
        bool needsReply = false;
        // The conversation as listed, once one was read for it.
        std::optional<Conversation> conversation;
        // The ids of the thread's visible rows.
        std::vector<std::int64_t> rows;
        // The read that last listed the thread.
        std::int64_t read = 0;
    };

    // The journal and the point of it up to which these judgements hold, and the data version of the
    // file then (another connection's write moves it).
    std::int64_t journal = 0;
    std::int64_t position = 0;
    std::int64_t dataVersion = 0;
    std::vector<MailboxPair> mailboxes;
    std::vector<std::string> ownAddresses;
    // The drafts, trash and junk folders of each account the judgements looked up.
    std::map<std::string, std::set<std::string>, std::less<>> excludedFolders;
    // How many reads led to these judgements.
    std::int64_t reads = 0;
    // The latest rows of the newest conversations, newest first, as the list read them.
    std::vector<LatestRow> newest;
    // By thread key (account and thread id).
    std::unordered_map<std::string, Judgement> threads;
    // The thread key of every visible row the judged threads held.
    std::unordered_map<std::int64_t, std::string> threadOfRow;
};

} // namespace tolvex
