// Server searches and category tabs.
#include "net/imap/etpan_handle.h"
#include "net/imap/imap_argument.h"
#include "net/imap/live_imap_session.h"

#include <algorithm>

namespace tolvex {
namespace {

// A key without arguments (SEEN, UNSEEN, FLAGGED), which libetpan has no constructor for.
mailimap_search_key* plainKey(int type) {
    // Starts from an ALL key, which has no arguments to free, and overwrites its type. Pass only
    // types that carry no argument: freeing any other type would look at argument fields that were
    // never filled in.
    mailimap_search_key* key = etpanNew(mailimap_search_key_new_all());
    key->sk_type = type;
    return key;
}

// Takes over `key`: the list owns it after a successful add, and a failed add frees it here before
// throwing. A null key means that its constructor failed, so callers can pass a constructor's
// result straight in.
void addKey(EtpanSearchKey& keys, mailimap_search_key* key) {
    if (!key)
        throw std::bad_alloc();
    if (mailimap_search_key_multiple_add(keys.get(), key) != MAILIMAP_NO_ERROR) {
        mailimap_search_key_free(key);
        throw std::bad_alloc();
    }
}

bool isASCII(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// With `ascii` no charset is named; otherwise the server is told that the strings are UTF-8. The
// UIDs come back ascending and without duplicates.
std::vector<std::uint32_t> runSearch(IMAPConnection& connection, const EtpanSearchKey& keys, bool ascii) {
    return connection.run([&](mailimap* session) {
        clist* raw = nullptr;
        const int answered = mailimap_uid_search(session, ascii ? nullptr : "UTF-8", keys.get(), &raw);
        // The handle takes the list before the status is looked at, so the throw below frees it
        // too.
        EtpanSearchResult result(raw);
        if (answered != MAILIMAP_NO_ERROR)
            throw connection.failure(answered, "Searching");
        std::vector<std::uint32_t> uids;
        if (result) {
            for (clistiter* at = clist_begin(result.get()); at; at = clist_next(at)) {
                if (const auto* uid = static_cast<const std::uint32_t*>(clist_content(at)))
                    uids.push_back(*uid);
            }
        }
        // `unique` drops equal neighbours only, so the sort has to come first: 7, 3, 7 becomes 3,
        // 7, 7 and then 3, 7.
        std::sort(uids.begin(), uids.end());
        uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
        return uids;
    });
}

} // namespace

// Puts one key per criterion into a single multiple key. IMAP joins such keys with AND, so a
// message has to meet all of them, each sender included. One text outside ASCII is enough to send
// the whole search as UTF-8.
std::vector<std::uint32_t> LiveIMAPSession::search(const ServerSearch& search) {
    EtpanSearchKey keys(etpanNew(mailimap_search_key_new_multiple_empty()));
    bool any = false;
    bool ascii = true;
    if (search.text && !search.text->empty()) {
        addKey(keys, mailimap_search_key_new_text(
                         etpanString(IMAPArgument::checked(*search.text, "The search text"))));
        ascii = ascii && isASCII(*search.text);
        any = true;
    }
    for (const std::string& sender : search.from) {
        addKey(keys, mailimap_search_key_new_from(
                         etpanString(IMAPArgument::checked(sender, "The sender searched for"))));
        ascii = ascii && isASCII(sender);
        any = true;
    }
    if (search.unseen) {
        // Three states: unset adds no condition, true asks for unread messages and false for read
        // ones.
        addKey(keys, plainKey(*search.unseen ? MAILIMAP_SEARCH_KEY_UNSEEN : MAILIMAP_SEARCH_KEY_SEEN));
        any = true;
    }
    if (search.flagged) {
        addKey(keys, plainKey(MAILIMAP_SEARCH_KEY_FLAGGED));
        any = true;
    }
    if (search.messageID) {
        addKey(keys, mailimap_search_key_new_header(etpanString("Message-ID"),
                                                    etpanString(IMAPArgument::checked(
                                                        *search.messageID, "The Message-ID searched for"))));
        ascii = ascii && isASCII(*search.messageID);
        any = true;
    }
    // Without a criterion the answer is empty, and no search with an empty key list is sent.
    if (!any)
        return {};
    return runSearch(*server_->mainConnection(), keys, ascii);
}

// No value means that the server lacks the Gmail extension; an empty set means that it searched
// and found nothing in the range.
std::optional<std::set<std::uint32_t>> LiveIMAPSession::tabUIDs(ServerTab tab, UIDRange range) {
    const auto connection = server_->mainConnection();
    if (!connection->hasCapability("X-GM-EXT-1"))
        return std::nullopt;
    EtpanSearchKey keys(etpanNew(mailimap_search_key_new_multiple_empty()));
    EtpanSet set = etpanInterval(range.lower, range.upper);
    mailimap_search_key* uidKey = mailimap_search_key_new_uid(set.get());
    // The key owns the set only once it exists. When its constructor fails, the handle still frees
    // the set and addKey throws.
    if (uidKey)
        set.release();
    addKey(keys, uidKey);
    addKey(keys, mailimap_search_key_new_xgmraw(etpanString("category:" + std::string(toRaw(tab)))));
    const auto uids = runSearch(*connection, keys, true);
    return std::set<std::uint32_t>(uids.begin(), uids.end());
}

} // namespace tolvex
