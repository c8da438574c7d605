// A scripted IMAPSession for the sync tests: a small in-memory server (folders with UIDVALIDITY, UIDNEXT,
// mod-sequences, messages with headers, flags and raw bytes, category tabs) that every operation works
// on, with the means to script failures, hold any call open, and read back every call in order.
//
//   auto fake = std::make_unique<FakeIMAPSession>();
//   fake->addFolder({"INBOX", FolderRole::inbox, true}, 7);
//   fake->addMessage("INBOX", header);                   // UID assigned when header.uid is 0
//   fake->failNext("select", std::make_exception_ptr(std::runtime_error("gone")));
//   auto gate = fake->holdNext("listFolders");           // the next listFolders waits for gate->open()
//   ... gate->waitUntilEntered(); ... gate->open();
//   fake->calls();                                       // {"listFolders", "select INBOX", ...}
//
// Calls are recorded as "<operation>" or "<operation> <arguments>" (listed below), before any
// scripted failure or gate applies. Thread-safe: the session may be called from several workers while the
// test shapes the server; the model's mutex is never held while a call waits at a gate.
#pragma once

#include "sync/session/imap_session.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvex::test {

class FakeIMAPSession final : public IMAPSession {
public:
    // Holds one call open until the test opens it.
    class Gate {
    public:
        // Lets the held call go on (also before it arrived: it then passes at once).
        void open();
        // Blocks until the held call has arrived at the gate.
        void waitUntilEntered();
        bool hasEntered() const;

    private:
        friend class FakeIMAPSession;
        void pass();

        mutable std::mutex mutex_;
        std::condition_variable changed_;
        bool entered_ = false;
        bool opened_ = false;
    };

    struct Message {
        RemoteHeader header;
        Bytes raw;
        std::uint64_t modSeq = 1;
        bool operator==(const Message&) const = default;
    };

    struct Folder {
        RemoteFolder remote;
        std::uint32_t uidValidity = 1;
        std::uint32_t uidNext = 1;
        // Absent: the server offers no CONDSTORE value.
        std::optional<std::uint64_t> highestModSeq = 1;
        std::map<std::uint32_t, Message> messages;
    };

    // --- Shaping the server ---

    void addFolder(RemoteFolder folder, std::uint32_t uidValidity = 1);
    void removeFolder(const std::string& name);
    // Replaces the listing that listFolders gives (instead of the folders added); nullopt restores it.
    void setListedFolders(std::optional<std::vector<RemoteFolder>> listed);
    void setUIDValidity(const std::string& folder, std::uint32_t uidValidity);
    // Gives the folder a new UIDVALIDITY and every message the UID `offset` higher.
    void renumber(const std::string& folder, std::uint32_t uidValidity, std::uint32_t offset);
    void setCondstore(const std::string& folder, bool offered);
    // What select reports as UIDNEXT (0: the server did not say) and as the highest mod-sequence, until
    // the next message is stored or flag changed.
    void setUIDNext(const std::string& folder, std::uint32_t uidNext);
    void setHighestModSeq(const std::string& folder, std::optional<std::uint64_t> highestModSeq);
    // Gives the message the next UID when header.uid is 0; returns its UID. Bumps the mod-sequence.
    std::uint32_t addMessage(const std::string& folder, RemoteHeader header, Bytes raw = {});
    void removeMessage(const std::string& folder, std::uint32_t uid);
    void setFlags(const std::string& folder, const RemoteFlags& flags);
    // nullopt: the server has no category extension (the default).
    void setTabs(std::optional<std::map<ServerTab, std::set<std::uint32_t>>> tabs);
    void setSupportsUIDPlus(bool supported);
    // Signals a change to every open watch of the folder.
    void signalChange(const std::string& folder);
    // Ends every open watch of the folder, as a dropped push connection does.
    void endWatches(const std::string& folder);
    // The message is counted by select but left out of the folder's next `fetches` header fetches, as
    // a server does with a message it has announced and not yet delivered.
    void holdBackFromFetches(const std::string& folder, std::uint32_t uid, int fetches);

    Folder folder(const std::string& name) const;
    std::optional<std::string> selected() const;
    bool isClosed() const;
    // How many times the stop action of a watch has run.
    int watchStops() const;
    // The watches of the folder still held and not ended: the ones a signal would reach.
    std::size_t openWatches(const std::string& folder) const;

    // --- Scripting calls ---

    // refreshSelected answers with the selected folder's status, recorded as "refreshSelected <folder>";
    // without this it selects, as a server without a cheaper way.
    void refreshSelectedFolder(bool on);
    // The next call of `operation` (its name as in IMAPSession) throws `error` after being recorded.
    void failNext(const std::string& operation, std::exception_ptr error);
    // Every call of `operation` throws `error` until cleared with a null error.
    void failAlways(const std::string& operation, std::exception_ptr error);
    // The next call of `operation` waits at the returned gate after being recorded.
    std::shared_ptr<Gate> holdNext(const std::string& operation);

    std::vector<std::string> calls() const;
    // The recorded calls whose operation is `operation`.
    std::vector<std::string> calls(const std::string& operation) const;
    void clearCalls();

    // --- IMAPSession ---
    // Recorded as: "listFolders", "select <folder>", "headersInSequenceRange <count> <total>",
    // "headersInUIDRange <low>:<high>", "headersForUIDs 1,2", "search", "flagsInUIDRange <low>:<high>",
    // "changedFlagsInUIDRange <low>:<high> <modSeq>", "rawMessage <uid>", "setFlag seen on 1,2",
    // "move 1,2 <target>", "createFolder <name>", "supportsUIDPlus", "expunge 1,2", "appendDraft <folder>",
    // "appendSent <folder>", "watch <folder>", "close", "tabUIDs <tab> <low>:<high>". Tabs apply to
    // whichever folder is selected.

    std::vector<RemoteFolder> listFolders() override;
    FolderStatus select(const std::string& folder) override;
    // Throws std::logic_error for a folder that is not the selected one.
    FolderStatus refreshSelected(const std::string& folder) override;
    std::vector<RemoteHeader> headersInSequenceRange(int count, int total) override;
    std::vector<RemoteHeader> headersInUIDRange(UIDRange range) override;
    std::vector<RemoteHeader> headersForUIDs(const std::vector<std::uint32_t>& uids) override;
    std::vector<std::uint32_t> search(const ServerSearch& search) override;
    std::vector<RemoteFlags> flagsInUIDRange(UIDRange range) override;
    std::vector<RemoteFlags> changedFlagsInUIDRange(UIDRange range, std::uint64_t modSeq) override;
    Bytes rawMessage(std::uint32_t uid) override;
    void setFlag(MailFlag flag, bool on, const std::vector<std::uint32_t>& uids) override;
    void move(const std::vector<std::uint32_t>& uids, const std::string& targetFolder) override;
    void createFolder(const std::string& name) override;
    bool supportsUIDPlus() override;
    void expunge(const std::vector<std::uint32_t>& uids) override;
    std::optional<std::uint32_t> appendDraft(const OutgoingMessage& message,
                                             const std::string& folder) override;
    void appendSent(const OutgoingMessage& message, const std::string& folder) override;
    FolderWatch watch(const std::string& folder) override;
    void close() override;
    std::optional<std::set<std::uint32_t>> tabUIDs(ServerTab tab, UIDRange range) override;

private:
    // Records the call, then applies a scripted failure or gate of the operation.
    void enter(const std::string& operation, const std::string& arguments = {});
    Folder& selectedFolderLocked();
    Folder& folderLocked(const std::string& name);
    std::uint32_t storeLocked(Folder& folder, RemoteHeader header, Bytes raw);
    // The selected folder's messages held back from this header fetch (counting it).
    std::set<std::uint32_t> heldBackLocked();

    mutable std::mutex mutex_;
    std::map<std::string, Folder> folders_;
    std::optional<std::vector<RemoteFolder>> listed_;
    std::optional<std::string> selected_;
    std::optional<std::map<ServerTab, std::set<std::uint32_t>>> tabs_;
    bool supportsUIDPlus_ = true;
    bool refreshesSelected_ = false;
    bool closed_ = false;
    std::uint64_t modSeq_ = 1;
    std::vector<std::string> calls_;
    std::map<std::string, std::deque<std::exception_ptr>> failures_;
    std::map<std::string, std::exception_ptr> standingFailures_;
    std::map<std::string, std::deque<std::shared_ptr<Gate>>> gates_;
    std::multimap<std::string, std::weak_ptr<FolderChangeStream>> watches_;
    std::map<std::string, std::map<std::uint32_t, int>> heldBack_;
    // Shared with the stop actions, which may run after the session is gone.
    std::shared_ptr<std::atomic<int>> watchStops_ = std::make_shared<std::atomic<int>>(0);
};

} // namespace tolvex::test
