/*
 * Keeps an in-memory mail server whose folders, messages and selection live behind one mutex, and
 * lets a test script how calls to it behave. Session operations first go through enter, which
 * records the call, waits at a queued gate and throws a queued failure; then they take the mutex
 * and work on the folders. The shaping methods skip enter, so they are neither recorded nor
 * scripted. Helpers ending in Locked expect the caller to hold the mutex already. Most message
 * operations act on the selected folder, so select has to come first. One counter supplies the
 * mod-sequences for all folders.
 */
#include "sync/fake_imap_session.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace tolvex::test {

namespace {

// An empty list gives an empty string, which makes enter record the bare operation name when
// nothing else is passed.
std::string joined(const std::vector<std::uint32_t>& uids) {
    std::string text;
    for (const std::uint32_t uid : uids) {
        if (!text.empty())
            text += ',';
        text += std::to_string(uid);
    }
    return text;
}

std::string rangeText(UIDRange range) {
    return std::to_string(range.lower) + ":" + std::to_string(range.upper);
}

std::string lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// An empty needle is found at position 0, so it matches any haystack.
bool contains(const std::string& haystack, const std::string& needle) {
    return lower(haystack).find(lower(needle)) != std::string::npos;
}

RemoteFlags flagsOf(const RemoteHeader& header) {
    return {header.uid, header.seen, header.flagged, header.answered};
}

// Leaves uid at its default, so that storeLocked can number the message when that is 0.
RemoteHeader headerOf(const OutgoingMessage& message, bool seen) {
    RemoteHeader header;
    header.messageID = message.messageID;
    header.subject = message.subject;
    header.fromName = message.from.name.value_or("");
    header.fromAddress = message.from.address;
    header.inReplyTo = message.inReplyTo;
    header.seen = seen;
    return header;
}

} // namespace

// --- Gate ---

void FakeIMAPSession::Gate::open() {
    {
        const std::lock_guard guard(mutex_);
        opened_ = true;
    }
    // Notifies all waiters because the held call and a test in waitUntilEntered share one
    // condition variable with different predicates; waking a single thread could pick the wrong
    // one.
    changed_.notify_all();
}

void FakeIMAPSession::Gate::waitUntilEntered() {
    std::unique_lock guard(mutex_);
    changed_.wait(guard, [this] { return entered_; });
}

bool FakeIMAPSession::Gate::hasEntered() const {
    const std::lock_guard guard(mutex_);
    return entered_;
}

// Runs on the thread of the held call. Marking the arrival comes before waiting, otherwise
// waitUntilEntered would block until someone opened the gate. The wait releases the gate's mutex,
// so open and hasEntered can still get in. opened_ is never reset, so an opened gate stays open.
void FakeIMAPSession::Gate::pass() {
    std::unique_lock guard(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(guard, [this] { return opened_; });
}

// --- Shaping the server ---

void FakeIMAPSession::addFolder(RemoteFolder folder, std::uint32_t uidValidity) {
    // Adding a name that exists replaces its description and UIDVALIDITY but keeps its messages,
    // UIDNEXT and highest mod-sequence. The name is used as the key before the folder is moved
    // from.
    const std::lock_guard guard(mutex_);
    Folder& stored = folders_[folder.name];
    stored.remote = std::move(folder);
    stored.uidValidity = uidValidity;
}

// Leaves the selection alone: if the removed folder was selected, later calls that need it fail
// with the "NO" error from folderLocked until another folder is selected.
void FakeIMAPSession::removeFolder(const std::string& name) {
    const std::lock_guard guard(mutex_);
    folders_.erase(name);
}

// An empty vector is a listing without folders, unlike nullopt. The listing has no effect on which
// folders can be selected.
void FakeIMAPSession::setListedFolders(std::optional<std::vector<RemoteFolder>> listed) {
    const std::lock_guard guard(mutex_);
    listed_ = std::move(listed);
}

void FakeIMAPSession::setUIDValidity(const std::string& folder, std::uint32_t uidValidity) {
    const std::lock_guard guard(mutex_);
    folderLocked(folder).uidValidity = uidValidity;
}

// With UIDs 1, 2, 3, UIDNEXT 4 and offset 10, the folder ends up with 11, 12, 13 and UIDNEXT 14.
// Mod-sequences stay as they were. UIDs registered through setTabs or holdBackFromFetches are not
// shifted.
void FakeIMAPSession::renumber(const std::string& folder, std::uint32_t uidValidity, std::uint32_t offset) {
    const std::lock_guard guard(mutex_);
    Folder& renumbered = folderLocked(folder);
    renumbered.uidValidity = uidValidity;
    // A second map is filled because map keys can't be changed in place, and shifted UIDs could
    // collide with ones not yet handled: with offset 1, UID 1 would land on an existing 2.
    std::map<std::uint32_t, Message> messages;
    for (auto& [uid, message] : renumbered.messages) {
        message.header.uid = uid + offset;
        messages.emplace(uid + offset, std::move(message));
    }
    renumbered.messages = std::move(messages);
    renumbered.uidNext += offset;
}

void FakeIMAPSession::setCondstore(const std::string& folder, bool offered) {
    const std::lock_guard guard(mutex_);
    // Starting from the session-wide counter keeps the value at or above the mod-sequence of every
    // stored message. While it is absent, messages still get new mod-sequences, but the folder's
    // value is not updated.
    folderLocked(folder).highestModSeq = offered ? std::optional<std::uint64_t>(modSeq_) : std::nullopt;
}

void FakeIMAPSession::setUIDNext(const std::string& folder, std::uint32_t uidNext) {
    const std::lock_guard guard(mutex_);
    folderLocked(folder).uidNext = uidNext;
}

// Changes only the reported value, not the session counter. With the counter at 5 and this set to
// 100, the next flag change in the folder brings the reported value to 6. An absent value stays
// absent.
void FakeIMAPSession::setHighestModSeq(const std::string& folder,
                                       std::optional<std::uint64_t> highestModSeq) {
    const std::lock_guard guard(mutex_);
    folderLocked(folder).highestModSeq = highestModSeq;
}

std::uint32_t FakeIMAPSession::addMessage(const std::string& folder, RemoteHeader header, Bytes raw) {
    const std::lock_guard guard(mutex_);
    return storeLocked(folderLocked(folder), std::move(header), std::move(raw));
}

// An unknown UID is ignored. UIDNEXT and the highest mod-sequence don't change, so a removal shows
// only in the message count and in the UIDs that remain.
void FakeIMAPSession::removeMessage(const std::string& folder, std::uint32_t uid) {
    const std::lock_guard guard(mutex_);
    folderLocked(folder).messages.erase(uid);
}

// Plays a flag change made by another client. An unknown UID throws std::invalid_argument, a
// mistake in the test, while setFlag skips such UIDs.
void FakeIMAPSession::setFlags(const std::string& folder, const RemoteFlags& flags) {
    const std::lock_guard guard(mutex_);
    Folder& stored = folderLocked(folder);
    const auto found = stored.messages.find(flags.uid);
    if (found == stored.messages.end())
        throw std::invalid_argument("no message " + std::to_string(flags.uid) + " in " + folder);
    found->second.header.seen = flags.seen;
    found->second.header.flagged = flags.flagged;
    found->second.header.answered = flags.answered;
    // The raised mod-sequence is what makes changedFlagsInUIDRange report this message.
    found->second.modSeq = ++modSeq_;
    if (stored.highestModSeq)
        stored.highestModSeq = modSeq_;
}

void FakeIMAPSession::setTabs(std::optional<std::map<ServerTab, std::set<std::uint32_t>>> tabs) {
    const std::lock_guard guard(mutex_);
    tabs_ = std::move(tabs);
}

void FakeIMAPSession::setSupportsUIDPlus(bool supported) {
    const std::lock_guard guard(mutex_);
    supportsUIDPlus_ = supported;
}

// Collects strong references under the mutex and signals after releasing it, so nothing that yield
// sets off runs while the mutex is held. The references also keep each stream alive until it has
// been signalled. Watches whose stream is already gone are passed over.
void FakeIMAPSession::signalChange(const std::string& folder) {
    std::vector<std::shared_ptr<FolderChangeStream>> streams;
    {
        const std::lock_guard guard(mutex_);
        const auto [begin, end] = watches_.equal_range(folder);
        for (auto it = begin; it != end; ++it) {
            if (auto stream = it->second.lock())
                streams.push_back(std::move(stream));
        }
    }
    for (const auto& stream : streams)
        stream->yield();
}

// Finishes the streams directly and not through the stop action of the watch, which is where
// watchStops is counted.
void FakeIMAPSession::endWatches(const std::string& folder) {
    std::vector<std::shared_ptr<FolderChangeStream>> streams;
    {
        const std::lock_guard guard(mutex_);
        const auto [begin, end] = watches_.equal_range(folder);
        for (auto it = begin; it != end; ++it) {
            if (auto stream = it->second.lock())
                streams.push_back(std::move(stream));
        }
    }
    for (const auto& stream : streams)
        stream->finish();
}

void FakeIMAPSession::holdBackFromFetches(const std::string& folder, std::uint32_t uid, int fetches) {
    const std::lock_guard guard(mutex_);
    // Called only for its check: an unknown folder throws here before anything is registered. The
    // UID itself need not exist yet.
    folderLocked(folder);
    heldBack_[folder][uid] = fetches;
}

// Needs no lock, because the counter is atomic and the stop actions raise it without taking the
// mutex.
int FakeIMAPSession::watchStops() const {
    return watchStops_->load();
}

// Entries are never taken out of watches_, so those whose stream has expired or finished have to
// be filtered out here.
std::size_t FakeIMAPSession::openWatches(const std::string& folder) const {
    const std::lock_guard guard(mutex_);
    const auto [begin, end] = watches_.equal_range(folder);
    return static_cast<std::size_t>(std::count_if(begin, end, [](const auto& entry) {
        const std::shared_ptr<FolderChangeStream> stream = entry.second.lock();
        return stream && !stream->isFinished();
    }));
}

// Returns a copy, so a test can inspect it while workers go on changing the server. An unknown
// name throws std::invalid_argument and not the "NO" error that session calls give.
FakeIMAPSession::Folder FakeIMAPSession::folder(const std::string& name) const {
    const std::lock_guard guard(mutex_);
    const auto found = folders_.find(name);
    if (found == folders_.end())
        throw std::invalid_argument("no folder " + name);
    return found->second;
}

std::optional<std::string> FakeIMAPSession::selected() const {
    const std::lock_guard guard(mutex_);
    return selected_;
}

bool FakeIMAPSession::isClosed() const {
    const std::lock_guard guard(mutex_);
    return closed_;
}

// --- Scripting ---

void FakeIMAPSession::failNext(const std::string& operation, std::exception_ptr error) {
    const std::lock_guard guard(mutex_);
    failures_[operation].push_back(std::move(error));
}

void FakeIMAPSession::failAlways(const std::string& operation, std::exception_ptr error) {
    const std::lock_guard guard(mutex_);
    if (error)
        standingFailures_[operation] = std::move(error);
    else
        standingFailures_.erase(operation);
}

// Gates queue up too, so holding the same operation twice gives the first gate to the first call.
// Ownership is shared, since the gate leaves the queue while both the test and the waiting call
// use it.
std::shared_ptr<FakeIMAPSession::Gate> FakeIMAPSession::holdNext(const std::string& operation) {
    const std::lock_guard guard(mutex_);
    auto gate = std::make_shared<Gate>();
    gates_[operation].push_back(gate);
    return gate;
}

std::vector<std::string> FakeIMAPSession::calls() const {
    const std::lock_guard guard(mutex_);
    return calls_;
}

std::vector<std::string> FakeIMAPSession::calls(const std::string& operation) const {
    const std::lock_guard guard(mutex_);
    std::vector<std::string> matching;
    for (const std::string& call : calls_) {
        // The added space keeps an operation from matching a longer name that starts with it, and
        // rfind at position 0 looks only at the start of the call. "setFlag" matches "setFlag seen
        // on 1,2".
        if (call == operation || call.rfind(operation + " ", 0) == 0)
            matching.push_back(call);
    }
    return matching;
}

void FakeIMAPSession::clearCalls() {
    const std::lock_guard guard(mutex_);
    calls_.clear();
}

// Must be called before the caller locks mutex_, which is not recursive and is taken here. Gate
// and failure are both picked on arrival, so an error queued while this call waits goes to a later
// call.
void FakeIMAPSession::enter(const std::string& operation, const std::string& arguments) {
    std::shared_ptr<Gate> gate;
    std::exception_ptr failure;
    {
        const std::lock_guard guard(mutex_);
        calls_.push_back(arguments.empty() ? operation : operation + " " + arguments);
        if (auto queued = gates_.find(operation); queued != gates_.end() && !queued->second.empty()) {
            gate = queued->second.front();
            queued->second.pop_front();
        }
        // A queued error wins over a standing one, which applies again once the queue is empty.
        if (auto queued = failures_.find(operation); queued != failures_.end() && !queued->second.empty()) {
            failure = queued->second.front();
            queued->second.pop_front();
        } else if (auto standing = standingFailures_.find(operation); standing != standingFailures_.end()) {
            failure = standing->second;
        }
    }
    // Waits with mutex_ released, so the test can reshape the server meanwhile and the operation
    // then sees the new state. The failure comes after the gate, so a call can be held first and
    // then fail.
    if (gate)
        gate->pass();
    if (failure)
        std::rethrow_exception(failure);
}

// The reference points into folders_, so it may be used only while the caller holds mutex_.
FakeIMAPSession::Folder& FakeIMAPSession::folderLocked(const std::string& name) {
    const auto found = folders_.find(name);
    if (found == folders_.end())
        throw std::runtime_error("NO Mailbox doesn't exist: " + name);
    return found->second;
}

// The selection is a name looked up on each call, so having nothing selected gives "BAD" and a
// selected folder that was removed gives "NO".
FakeIMAPSession::Folder& FakeIMAPSession::selectedFolderLocked() {
    if (!selected_)
        throw std::runtime_error("BAD No mailbox selected");
    return folderLocked(*selected_);
}

// With UIDNEXT 5, a header with UID 0 is stored as 5 and UIDNEXT becomes 6. An explicit 9 raises
// UIDNEXT to 10, while an explicit 3 leaves it at 5. Storing under a UID in use replaces that
// message.
std::uint32_t FakeIMAPSession::storeLocked(Folder& folder, RemoteHeader header, Bytes raw) {
    if (header.uid == 0)
        header.uid = folder.uidNext;
    folder.uidNext = std::max(folder.uidNext, header.uid + 1);
    // Copied out first, because the header is moved from on the next line.
    const std::uint32_t uid = header.uid;
    folder.messages[uid] = Message{std::move(header), std::move(raw), ++modSeq_};
    if (folder.highestModSeq)
        folder.highestModSeq = modSeq_;
    return uid;
}

// Each call uses up one fetch of every held UID in the selected folder, so a header fetch must
// call it exactly once. With a count of 2, the first call returns the UID and leaves 1, the second
// returns it and drops the entry, and the third no longer has it.
std::set<std::uint32_t> FakeIMAPSession::heldBackLocked() {
    std::set<std::uint32_t> held;
    if (!selected_)
        return held;
    const auto found = heldBack_.find(*selected_);
    if (found == heldBack_.end())
        return held;
    for (auto it = found->second.begin(); it != found->second.end();) {
        held.insert(it->first);
        // The UID is collected before its count drops, so a count of 1 still hides it from this
        // fetch. erase returns the next iterator, which keeps the loop valid.
        if (--it->second <= 0)
            it = found->second.erase(it);
        else
            ++it;
    }
    return held;
}

// --- IMAPSession ---

std::vector<RemoteFolder> FakeIMAPSession::listFolders() {
    enter("listFolders");
    const std::lock_guard guard(mutex_);
    if (listed_)
        return *listed_;
    std::vector<RemoteFolder> listed;
    // The map gives the folders in name order, whatever order they were added in.
    for (const auto& [name, folder] : folders_)
        listed.push_back(folder.remote);
    return listed;
}

FolderStatus FakeIMAPSession::select(const std::string& folder) {
    enter("select", folder);
    const std::lock_guard guard(mutex_);
    const Folder& stored = folderLocked(folder);
    // Set only after the lookup succeeded, so selecting an unknown folder leaves the previous
    // selection in place.
    selected_ = folder;
    return {stored.uidValidity, stored.uidNext, static_cast<int>(stored.messages.size()),
            stored.highestModSeq};
}

void FakeIMAPSession::refreshSelectedFolder(bool on) {
    const std::lock_guard guard(mutex_);
    refreshesSelected_ = on;
}

// The switch is read in a scope of its own, so the mutex is free again when the base version
// selects; select locks it too.
FolderStatus FakeIMAPSession::refreshSelected(const std::string& folder) {
    bool refreshes = false;
    {
        const std::lock_guard guard(mutex_);
        refreshes = refreshesSelected_;
    }
    if (!refreshes)
        return IMAPSession::refreshSelected(folder);
    enter("refreshSelected", folder);
    const std::lock_guard guard(mutex_);
    // Also true when nothing is selected, since an empty optional differs from any name.
    if (selected_ != folder)
        throw std::logic_error("refreshSelected of " + folder + ", which is not selected");
    const Folder& stored = folderLocked(folder);
    return {stored.uidValidity, stored.uidNext, static_cast<int>(stored.messages.size()),
            stored.highestModSeq};
}

// Gives the last count messages of a mailbox the caller believes holds total. With 10 and 3, first
// is 8 and sequence numbers 8 to 10 are returned; a count above total starts at 1. Messages
// numbered past total, such as ones that arrived since select, are left out.
std::vector<RemoteHeader> FakeIMAPSession::headersInSequenceRange(int count, int total) {
    enter("headersInSequenceRange", std::to_string(count) + " " + std::to_string(total));
    const std::lock_guard guard(mutex_);
    const Folder& folder = selectedFolderLocked();
    const std::set<std::uint32_t> held = heldBackLocked();
    std::vector<RemoteHeader> headers;
    if (count < 1 || total < 1)
        return headers;
    const int first = std::max(1, total - count + 1);
    int sequence = 0;
    for (const auto& [uid, message] : folder.messages) {
        // Held messages keep their sequence number, so they leave a gap and no older message moves
        // up. For UIDs 4, 7, 9 with count 2 and total 3, holding 7 back gives just 9.
        ++sequence;
        if (sequence >= first && sequence <= total && !held.contains(uid))
            headers.push_back(message.header);
    }
    return headers;
}

std::vector<RemoteHeader> FakeIMAPSession::headersInUIDRange(UIDRange range) {
    enter("headersInUIDRange", rangeText(range));
    const std::lock_guard guard(mutex_);
    const Folder& folder = selectedFolderLocked();
    const std::set<std::uint32_t> held = heldBackLocked();
    std::vector<RemoteHeader> headers;
    // Both ends are inclusive. The UIDs needn't exist, and a range whose upper end lies below its
    // lower end gives nothing.
    for (auto it = folder.messages.lower_bound(range.lower);
         it != folder.messages.end() && it->first <= range.upper; ++it) {
        if (!held.contains(it->first))
            headers.push_back(it->second.header);
    }
    return headers;
}

std::vector<RemoteHeader> FakeIMAPSession::headersForUIDs(const std::vector<std::uint32_t>& uids) {
    enter("headersForUIDs", joined(uids));
    const std::lock_guard guard(mutex_);
    const Folder& folder = selectedFolderLocked();
    std::vector<RemoteHeader> headers;
    // The set sorts the UIDs and drops duplicates, so asking for 9, 4, 4 gives 4 and then 9.
    // Unknown UIDs are skipped.
    for (const std::uint32_t uid : std::set<std::uint32_t>(uids.begin(), uids.end())) {
        if (const auto found = folder.messages.find(uid); found != folder.messages.end())
            headers.push_back(found->second.header);
    }
    return headers;
}

std::vector<std::uint32_t> FakeIMAPSession::search(const ServerSearch& criteria) {
    enter("search");
    const std::lock_guard guard(mutex_);
    const Folder& folder = selectedFolderLocked();
    std::vector<std::uint32_t> found;
    // A search without criteria finds nothing, not the whole folder.
    if (!criteria.hasCriteria() && !criteria.unseen && !criteria.flagged && !criteria.messageID)
        return found;
    for (const auto& [uid, message] : folder.messages) {
        const RemoteHeader& header = message.header;
        // Criteria combine with AND: a message is dropped at the first one it fails. The text may
        // appear in the subject, the sender's name or the address, ignoring case.
        if (criteria.text && !criteria.text->empty() && !contains(header.subject, *criteria.text) &&
            !contains(header.fromName, *criteria.text) && !contains(header.fromAddress, *criteria.text))
            continue;
        // Every entry has to match the name or the address; an empty list matches all messages.
        const bool fromMatches =
            std::all_of(criteria.from.begin(), criteria.from.end(), [&](const std::string& from) {
                return contains(header.fromName, from) || contains(header.fromAddress, from);
            });
        if (!fromMatches)
            continue;
        // Works both ways: true drops messages that are seen, false drops those that are unseen.
        if (criteria.unseen && *criteria.unseen == header.seen)
            continue;
        if (criteria.flagged && !header.flagged)
            continue;
        // A substring match ignoring case. A message without an ID counts as having an empty one.
        if (criteria.messageID && !contains(header.messageID.value_or(""), *criteria.messageID))
            continue;
        found.push_back(uid);
    }
    return found;
}

// Held-back messages are included and their countdown is untouched, as only header fetches use it.
std::vector<RemoteFlags> FakeIMAPSession::flagsInUIDRange(UIDRange range) {
    enter("flagsInUIDRange", rangeText(range));
    const std::lock_guard guard(mutex_);
    const Folder& folder = selectedFolderLocked();
    std::vector<RemoteFlags> flags;
    for (auto it = folder.messages.lower_bound(range.lower);
         it != folder.messages.end() && it->first <= range.upper; ++it)
        flags.push_back(flagsOf(it->second.header));
    return flags;
}

std::vector<RemoteFlags> FakeIMAPSession::changedFlagsInUIDRange(UIDRange range, std::uint64_t modSeq) {
    enter("changedFlagsInUIDRange", rangeText(range) + " " + std::to_string(modSeq));
    const std::lock_guard guard(mutex_);
    const Folder& folder = selectedFolderLocked();
    std::vector<RemoteFlags> flags;
    for (auto it = folder.messages.lower_bound(range.lower);
         it != folder.messages.end() && it->first <= range.upper; ++it) {
        // Strictly greater, so a caller can pass the highest value it has already seen: with 5, a
        // message at 5 is left out and one at 6 is returned.
        if (it->second.modSeq > modSeq)
            flags.push_back(flagsOf(it->second.header));
    }
    return flags;
}

// Unlike the batch calls, a missing UID is an error here. Messages stored by appendDraft or
// appendSent return empty bytes.
Bytes FakeIMAPSession::rawMessage(std::uint32_t uid) {
    enter("rawMessage", std::to_string(uid));
    const std::lock_guard guard(mutex_);
    const Folder& folder = selectedFolderLocked();
    const auto found = folder.messages.find(uid);
    if (found == folder.messages.end())
        throw std::runtime_error("NO No such message: " + std::to_string(uid));
    return found->second.raw;
}

void FakeIMAPSession::setFlag(MailFlag flag, bool on, const std::vector<std::uint32_t>& uids) {
    enter("setFlag", std::string(toRaw(flag)) + (on ? " on " : " off ") + joined(uids));
    const std::lock_guard guard(mutex_);
    Folder& folder = selectedFolderLocked();
    for (const std::uint32_t uid : uids) {
        const auto found = folder.messages.find(uid);
        if (found == folder.messages.end())
            continue;
        (flag == MailFlag::seen ? found->second.header.seen : found->second.header.flagged) = on;
        // Each UID gets its own mod-sequence, even if the flag already had that value. From 5,
        // changing two messages gives 6 and 7, and the folder reports 7.
        found->second.modSeq = ++modSeq_;
        if (folder.highestModSeq)
            folder.highestModSeq = modSeq_;
    }
}

void FakeIMAPSession::move(const std::vector<std::uint32_t>& uids, const std::string& targetFolder) {
    enter("move", joined(uids) + " " + targetFolder);
    const std::lock_guard guard(mutex_);
    Folder& source = selectedFolderLocked();
    // Looked up before anything is moved, so an unknown target throws with the source folder
    // intact.
    Folder& target = folderLocked(targetFolder);
    for (const std::uint32_t uid : uids) {
        const auto found = source.messages.find(uid);
        if (found == source.messages.end())
            continue;
        Message moved = std::move(found->second);
        source.messages.erase(found);
        // Zero makes storeLocked number the message from the target's UIDNEXT; keeping the old UID
        // could overwrite a message there.
        moved.header.uid = 0;
        storeLocked(target, std::move(moved.header), std::move(moved.raw));
    }
}

void FakeIMAPSession::createFolder(const std::string& name) {
    enter("createFolder", name);
    const std::lock_guard guard(mutex_);
    Folder& created = folders_[name];
    // An empty name marks an entry that the lookup above has just created. An existing folder
    // keeps its description and messages, and no error is raised.
    if (created.remote.name.empty())
        created.remote = RemoteFolder{name, std::nullopt, true};
}

bool FakeIMAPSession::supportsUIDPlus() {
    enter("supportsUIDPlus");
    const std::lock_guard guard(mutex_);
    return supportsUIDPlus_;
}

// Removes exactly the given UIDs, without looking at supportsUIDPlus_; unknown ones are ignored.
void FakeIMAPSession::expunge(const std::vector<std::uint32_t>& uids) {
    enter("expunge", joined(uids));
    const std::lock_guard guard(mutex_);
    Folder& folder = selectedFolderLocked();
    for (const std::uint32_t uid : uids)
        folder.messages.erase(uid);
}

// The draft is stored as seen whether or not UIDPLUS is offered; without it the caller gets no UID
// and has to find the message another way. The folder needn't be selected.
std::optional<std::uint32_t> FakeIMAPSession::appendDraft(const OutgoingMessage& message,
                                                          const std::string& folder) {
    enter("appendDraft", folder);
    const std::lock_guard guard(mutex_);
    const std::uint32_t uid = storeLocked(folderLocked(folder), headerOf(message, true), {});
    return supportsUIDPlus_ ? std::optional<std::uint32_t>(uid) : std::nullopt;
}

void FakeIMAPSession::appendSent(const OutgoingMessage& message, const std::string& folder) {
    enter("appendSent", folder);
    const std::lock_guard guard(mutex_);
    storeLocked(folderLocked(folder), headerOf(message, true), {});
}

FolderWatch FakeIMAPSession::watch(const std::string& folder) {
    enter("watch", folder);
    auto changes = FolderWatch::makeChangeStream();
    {
        const std::lock_guard guard(mutex_);
        // Only checks that the folder exists, so a watch on an unknown one throws before it is
        // registered.
        folderLocked(folder);
        // The map keeps a weak reference, so the session doesn't keep a stream alive after its
        // watch has been dropped.
        watches_.emplace(folder, changes);
    }
    // Counted once the stream has ended, so a stop that was counted can no longer take a signal.
    return FolderWatch(changes, [changes, stops = watchStops_] {
        changes->finish();
        ++*stops;
    });
}

// Clears the selection, so later calls that need one fail with "BAD". Open watches are not ended,
// and calls that name their folder still work.
void FakeIMAPSession::close() {
    enter("close");
    const std::lock_guard guard(mutex_);
    closed_ = true;
    selected_.reset();
}

std::optional<std::set<std::uint32_t>> FakeIMAPSession::tabUIDs(ServerTab tab, UIDRange range) {
    enter("tabUIDs", std::string(toRaw(tab)) + " " + rangeText(range));
    const std::lock_guard guard(mutex_);
    // Called for its check alone: without a selected folder this throws even when no tabs are set.
    selectedFolderLocked();
    if (!tabs_)
        return std::nullopt;
    // An empty set means the tab has no UIDs in the range, while nullopt above means there are no
    // tabs at all. The UIDs are not compared with the stored messages.
    std::set<std::uint32_t> inTab;
    if (const auto found = tabs_->find(tab); found != tabs_->end()) {
        for (const std::uint32_t uid : found->second) {
            if (range.contains(uid))
                inTab.insert(uid);
        }
    }
    return inTab;
}

} // namespace tolvex::test
