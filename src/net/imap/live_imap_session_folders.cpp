// Listing, selecting and creating folders.
#include "net/imap/etpan_handle.h"
#include "net/imap/imap_argument.h"
#include "net/imap/live_imap_session.h"
#include "net/imap/modified_utf7.h"
#include "platform/ascii_text.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <set>

namespace tolvex {
namespace {

// What a LIST answer says of one mailbox, reduced to what the listing needs: whether it can be
// opened, and its attributes in the one spelling that folderRole compares against.
struct MailboxMarks {
    bool noSelect = false;
    std::vector<std::string> attributes; // lower case, without the backslash
};

// Merges the two places where the parser keeps LIST flags: a single selectability flag and a list
// of other flags. A mailbox without flags yields the defaults, so it counts as selectable and has
// no attributes.
MailboxMarks marksOf(const mailimap_mailbox_list& mailbox) {
    MailboxMarks marks;
    const mailimap_mbx_list_flags* flags = mailbox.mb_flag;
    if (!flags)
        return marks;
    // Of the selectability flags only NOSELECT matters here; the others leave the folder
    // selectable.
    if (flags->mbf_type == MAILIMAP_MBX_LIST_FLAGS_SFLAG &&
        flags->mbf_sflag == MAILIMAP_MBX_LIST_SFLAG_NOSELECT)
        marks.noSelect = true;
    if (!flags->mbf_oflags)
        return marks;
    for (clistiter* at = clist_begin(flags->mbf_oflags); at; at = clist_next(at)) {
        const auto* flag = static_cast<const mailimap_mbx_list_oflag*>(clist_content(at));
        // Only flags kept as text are read, since special-use attributes arrive that way; a flag
        // the parser has its own type for carries no text.
        if (!flag || flag->of_type != MAILIMAP_MBX_LIST_OFLAG_FLAG_EXT || !flag->of_flag_ext)
            continue;
        std::string name = lowercasedASCII(flag->of_flag_ext);
        // At most one leading backslash is removed, after lowercasing: "\Sent" becomes "\sent" and
        // then "sent". An attribute sent without a backslash is kept whole.
        if (!name.empty() && name.front() == '\\')
            name.erase(0, 1);
        // Either attribute means that a SELECT would fail, so both clear the way to opening the
        // folder. The name is still added to the attributes below.
        if (name == "noselect" || name == "nonexistent")
            marks.noSelect = true;
        marks.attributes.push_back(name);
    }
    return marks;
}

// Picks the role by falling certainty: the inbox, then what the server declares through
// special-use attributes, then a guess from the name. A folder called "Sent" that is marked \Trash
// is therefore the trash.
std::optional<FolderRole> folderRole(const std::string& name, const MailboxMarks& marks,
                                     std::optional<std::string> delimiter) {
    const auto has = [&](std::string_view attribute) {
        return std::find(marks.attributes.begin(), marks.attributes.end(), attribute) !=
               marks.attributes.end();
    };
    // INBOX is case-insensitive in IMAP, so "Inbox" matches as well. The whole name has to match:
    // "INBOX.Sent" goes on to the checks below.
    if (has("inbox") || lowercasedASCII(name) == "inbox")
        return FolderRole::inbox;
    // The keys must be lower case and without a backslash, as marksOf stores them. The order
    // decides when a folder has several attributes: one marked both \All and \Archive becomes the
    // archive.
    static const std::pair<const char*, FolderRole> specialUse[] = {
        {"sent", FolderRole::sent}, {"drafts", FolderRole::drafts},   {"trash", FolderRole::trash},
        {"junk", FolderRole::junk}, {"archive", FolderRole::archive}, {"flagged", FolderRole::flagged},
        {"all", FolderRole::all}};
    for (const auto& [attribute, role] : specialUse) {
        if (has(attribute))
            return role;
    }
    return guessFolderRole(name, delimiter);
}

} // namespace

// Turns the name the application uses into the one to send. Refused names come first, then folders
// created here, then the last listing, and any other name is simply encoded. select and
// refreshSelected call it before their own command, so a refused name ends the call before that
// command is sent.
std::string LiveIMAPSession::wireName(const std::string& folder) const {
    std::string wire;
    {
        std::lock_guard lock(namesMutex_);
        if (unopenableNames_.contains(folder))
            throw ConnectionError(ConnectionError::Kind::unsendable,
                                  "The folder " + folder +
                                      " cannot be opened: its name on the server holds a null character; "
                                      "nothing was sent.");
        // createdNames_ holds the full name in plain form, so it is encoded here. After
        // createFolder("Work") under the prefix "INBOX.", "Work" leads to "INBOX.Work", even if
        // the last listing also has an entry for "Work".
        if (const auto created = createdNames_.find(folder); created != createdNames_.end())
            wire = ModifiedUTF7::encode(created->second);
        else if (const auto listed = listedNames_.find(folder); listed != listedNames_.end())
            wire = listed->second;
        else
            wire = ModifiedUTF7::encode(folder);
    }
    return IMAPArgument::checked(wire, "The folder name");
}

// Asks once and keeps the answer, an empty one included, so a server without NAMESPACE or without
// a prefix is not examined again. A failed command throws before anything is stored, and the next
// call asks anew.
std::string LiveIMAPSession::personalPrefix() {
    {
        std::lock_guard lock(namesMutex_);
        if (personalPrefix_)
            return *personalPrefix_;
    }
    // The lock is not held while the server is asked. Two first callers may therefore both ask,
    // and each stores what it received.
    const auto connection = server_->mainConnection();
    std::string prefix;
    if (connection->hasCapability("NAMESPACE")) {
        prefix = connection->run([&](mailimap* session) {
            mailimap_namespace_data* raw = nullptr;
            const int answered = mailimap_namespace(session, &raw);
            // The handle takes the result before the status is checked, so that it is also freed
            // when the failure is thrown.
            EtpanNamespace data(raw);
            if (answered != MAILIMAP_NO_ERROR)
                throw connection->failure(answered, "NAMESPACE");
            if (!data || !data->ns_personal || !data->ns_personal->ns_data_list ||
                clist_isempty(data->ns_personal->ns_data_list))
                return std::string();
            // A server may announce several personal namespaces; the first one decides where new
            // folders go.
            const auto* first = static_cast<const mailimap_namespace_info*>(
                clist_content(clist_begin(data->ns_personal->ns_data_list)));
            return first && first->ns_prefix ? ModifiedUTF7::decode(first->ns_prefix) : std::string();
        });
    }
    std::lock_guard lock(namesMutex_);
    personalPrefix_ = prefix;
    return prefix;
}

std::vector<RemoteFolder> LiveIMAPSession::listFolders() {
    const auto connection = server_->mainConnection();
    return connection->run([&](mailimap* session) {
        clist* raw = nullptr;
        // The empty reference with "*" matches names at every level of the hierarchy, so one
        // command returns the whole tree.
        const int answered = mailimap_list(session, "", "*", &raw);
        EtpanMailboxList listed(raw);
        if (answered != MAILIMAP_NO_ERROR)
            throw connection->failure(answered, "LIST");
        std::vector<RemoteFolder> folders;
        std::map<std::string, std::string> listedNames;
        if (!listed)
            return folders;
        // A name that held a NUL reads like one with the byte 0xFF in its place: it is listed, if its
        // shown name is free, but never opened, so that it is not taken for the other.
        const std::vector<std::uint64_t> withNul = connection->nulListings();
        std::vector<RemoteFolder> unopenable;
        // Position in the server's answer, to be matched with nulListings. It advances in the loop
        // header, so skipped entries count too and later positions stay aligned.
        std::uint64_t place = 0;
        for (clistiter* at = clist_begin(listed.get()); at; at = clist_next(at), ++place) {
            const auto* mailbox = static_cast<const mailimap_mailbox_list*>(clist_content(at));
            if (!mailbox || !mailbox->mb_name)
                continue;
            const MailboxMarks marks = marksOf(*mailbox);
            RemoteFolder folder;
            folder.name = ModifiedUTF7::shownName(mailbox->mb_name);
            // Set aside rather than added at once, because an openable folder further down the
            // answer may still claim the same shown name.
            if (std::find(withNul.begin(), withNul.end(), place) != withNul.end()) {
                folder.selectable = false;
                unopenable.push_back(std::move(folder));
                continue;
            }
            // Two wire names shown alike: the later one is shown as the server names it.
            if (const auto [known, added] = listedNames.try_emplace(folder.name, mailbox->mb_name);
                !added && known->second != mailbox->mb_name) {
                folder.name = mailbox->mb_name;
                // The wire name may itself be taken as the shown name of another folder. The entry
                // is then left out, because one shown name can lead to only one wire name.
                if (!listedNames.try_emplace(folder.name, mailbox->mb_name).second)
                    continue;
            }
            std::optional<std::string> delimiter;
            // A zero delimiter means that the server reported no hierarchy, which is passed on as
            // no value rather than as a string holding a NUL.
            if (mailbox->mb_delimiter)
                delimiter = std::string(1, mailbox->mb_delimiter);
            folder.role = folderRole(folder.name, marks, delimiter);
            folder.selectable = !marks.noSelect;
            folders.push_back(std::move(folder));
        }
        // By now every openable name is known. An unopenable folder is added only if none of them
        // has its name, and only once per name; these names are what wireName refuses.
        std::set<std::string> refused;
        for (RemoteFolder& folder : unopenable) {
            if (listedNames.contains(folder.name) || !refused.insert(folder.name).second)
                continue;
            folders.push_back(std::move(folder));
        }
        // Both maps are replaced under one lock and only after the whole answer was read, so
        // wireName never combines two listings, and a failed LIST leaves the previous names in
        // force.
        std::lock_guard lock(namesMutex_);
        listedNames_ = std::move(listedNames);
        unopenableNames_ = std::move(refused);
        return folders;
    });
}

FolderStatus LiveIMAPSession::select(const std::string& folder) {
    const auto connection = server_->mainConnection();
    // QRESYNC builds on CONDSTORE, so either capability allows the SELECT that also reports the
    // modification sequence.
    const bool condstore = connection->hasCapability("CONDSTORE") || connection->hasCapability("QRESYNC");
    const std::string name = wireName(folder);
    FolderStatus selected = connection->run([&](mailimap* session) {
        std::uint64_t modSeq = 0;
        const int answered = condstore ? mailimap_select_condstore(session, name.c_str(), &modSeq)
                                       : mailimap_select(session, name.c_str());
        if (answered != MAILIMAP_NO_ERROR)
            throw connection->failure(answered, "Opening the folder " + folder);
        // The selection info belongs to the session, so its values are copied into the status
        // while the command still has the session.
        const mailimap_selection_info* info = session->imap_selection_info;
        const auto refused = [&](const std::string& what) {
            return ConnectionError(ConnectionError::Kind::server, endpoint_.host + " reported " + what +
                                                                      " for the folder " + folder +
                                                                      "; it was not opened.");
        };
        // Numbers past 32 bits never get here: the response guard refuses them.
        if (!info || info->sel_uidvalidity == 0)
            throw refused("no valid UIDVALIDITY");
        // The count is kept as an int: 2147483647 still fits, while 2147483648 would not survive
        // the cast below.
        if (info->sel_exists > std::uint32_t(INT_MAX))
            throw refused("a message count out of range");
        FolderStatus status;
        status.uidValidity = info->sel_uidvalidity;
        status.uidNext = info->sel_uidnext;
        status.messageCount = static_cast<int>(info->sel_exists);
        // Zero means that the folder gave no modification sequence; the field is then left
        // untouched instead of holding a value that looks usable.
        if (condstore && modSeq != 0)
            status.highestModSeq = modSeq;
        return status;
    });
    // Stored only after a successful selection. messagesIn derives its fetch limits from this
    // count, and flagsInUIDRange uses it to notice an incomplete listing of the whole folder.
    std::lock_guard lock(namesMutex_);
    selectedCount_ = selected.messageCount;
    return selected;
}

// Updates the status without selecting again. The folder must be the one currently selected,
// because the count obtained here replaces selectedCount_, on which later fetches rely.
FolderStatus LiveIMAPSession::refreshSelected(const std::string& folder) {
    const auto connection = server_->mainConnection();
    const bool condstore = connection->hasCapability("CONDSTORE") || connection->hasCapability("QRESYNC");
    const std::string name = wireName(folder);
    FolderStatus refreshed = connection->run([&](mailimap* session) {
        // The folder's untagged news first, so that the session's own view is as current as the status.
        const int checked = mailimap_noop(session);
        if (checked != MAILIMAP_NO_ERROR)
            throw connection->failure(checked, "Checking the folder " + folder);
        const EtpanHandle<mailimap_status_att_list, mailimap_status_att_list_free> asked(
            etpanNew(mailimap_status_att_list_new_empty()));
        for (const int item : {MAILIMAP_STATUS_ATT_MESSAGES, MAILIMAP_STATUS_ATT_UIDNEXT,
                               MAILIMAP_STATUS_ATT_UIDVALIDITY, MAILIMAP_STATUS_ATT_HIGHESTMODSEQ}) {
            // HIGHESTMODSEQ is requested only with the capability, since a server that does not
            // know the item may reject the whole STATUS command.
            if ((item != MAILIMAP_STATUS_ATT_HIGHESTMODSEQ || condstore) &&
                mailimap_status_att_list_add(asked.get(), item) != MAILIMAP_NO_ERROR)
                throw std::bad_alloc();
        }
        mailimap_mailbox_data_status* answer = nullptr;
        const int answered = mailimap_status(session, name.c_str(), asked.get(), &answer);
        // Owns the answer from here on, so both the failure below and the refusals after the loop
        // release it.
        const EtpanHandle<mailimap_mailbox_data_status, mailimap_mailbox_data_status_free> held(answer);
        if (answered != MAILIMAP_NO_ERROR)
            throw connection->failure(answered, "Checking the folder " + folder);
        FolderStatus status;
        std::uint32_t messages = 0;
        for (clistiter* cell = answer && answer->st_info_list ? clist_begin(answer->st_info_list) : nullptr;
             cell != nullptr; cell = clist_next(cell)) {
            const auto* info = static_cast<const mailimap_status_info*>(clist_content(cell));
            switch (info->st_att) {
            case MAILIMAP_STATUS_ATT_MESSAGES:
                messages = info->st_value;
                break;
            case MAILIMAP_STATUS_ATT_UIDNEXT:
                status.uidNext = info->st_value;
                break;
            case MAILIMAP_STATUS_ATT_UIDVALIDITY:
                status.uidValidity = info->st_value;
                break;
            case MAILIMAP_STATUS_ATT_EXTENSION: {
                const mailimap_extension_data* data = info->st_ext_data;
                // ext_data is an untyped pointer. The extension and the type within it must both
                // match before the cast, or another extension's data would be read as a CONDSTORE
                // value.
                if (data && data->ext_extension &&
                    data->ext_extension->ext_id == MAILIMAP_EXTENSION_CONDSTORE &&
                    data->ext_type == MAILIMAP_CONDSTORE_TYPE_STATUS_INFO && data->ext_data) {
                    const std::uint64_t modSeq =
                        static_cast<const mailimap_condstore_status_info*>(data->ext_data)
                            ->cs_highestmodseq_value;
                    if (condstore && modSeq != 0)
                        status.highestModSeq = modSeq;
                }
                break;
            }
            default:
                break;
            }
        }
        const auto refused = [&](const std::string& what) {
            return ConnectionError(ConnectionError::Kind::server,
                                   endpoint_.host + " reported " + what + " for the folder " + folder + ".");
        };
        if (status.uidValidity == 0)
            throw refused("no valid UIDVALIDITY");
        if (messages > std::uint32_t(INT_MAX))
            throw refused("a message count out of range");
        status.messageCount = static_cast<int>(messages);
        return status;
    });
    std::lock_guard lock(namesMutex_);
    selectedCount_ = refreshed.messageCount;
    return refreshed;
}

void LiveIMAPSession::createFolder(const std::string& name) {
    // A server whose personal namespace has a prefix ("INBOX.") keeps new folders below it; the real
    // name is remembered so that later selects and moves by the given name find the folder.
    const std::string prefix = personalPrefix();
    std::string real = name;
    // With the prefix "INBOX.", "Work" becomes "INBOX.Work", while "INBOX.Work" and any spelling
    // of "inbox" stay as they are. A name shorter than the prefix compares as different and gets
    // it.
    if (!prefix.empty() && lowercasedASCII(name) != "inbox" && name.compare(0, prefix.size(), prefix) != 0)
        real = prefix + name;
    const auto connection = server_->mainConnection();
    const std::string wire = ModifiedUTF7::encode(real);
    connection->run([&](mailimap* session) {
        const int answered = mailimap_create(session, wire.c_str());
        if (answered != MAILIMAP_NO_ERROR)
            throw connection->failure(answered, "Creating the folder " + name);
    });
    // Reached only when the server accepted the folder, so a failed CREATE leaves no mapping. A
    // name used unchanged needs none.
    if (real != name) {
        std::lock_guard lock(namesMutex_);
        createdNames_[name] = real;
    }
}

} // namespace tolvex
