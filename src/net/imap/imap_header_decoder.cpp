/*
 * Builds the app's header and flag records from libetpan's parsed FETCH data. One pass over the
 * attribute list sorts it into a `Fetched`, which borrows pointers into the message; the two
 * builders then convert those pieces, so the message must outlive the call. The envelope is read
 * first, and the raw header block and the server's internal date fill gaps it leaves. Attachments
 * are judged from the body structure alone, by flattening it into parts and testing them.
 */
#include "net/imap/imap_header_decoder.h"

#include <gmime/gmime.h>
#include <libetpan/libetpan.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <vector>

#include "content/encoded_words.h"
#include "content/mail_date.h"
#include "platform/ascii_text.h"

namespace tolvex {
namespace {

// GMime must be initialised before its decoder is used; `call_once` also makes a second thread
// wait until the first has finished doing so.
void ensureGMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// A null list counts as empty and null entries are skipped, so visitors can take a reference. The
// `const_cast` only satisfies libetpan's non-const signature; the list is not changed.
template <typename Item, typename Visit> void forEach(const clist* list, Visit visit) {
    if (!list)
        return;
    for (clistiter* at = clist_begin(const_cast<clist*>(list)); at; at = clist_next(at)) {
        if (const auto* item = static_cast<const Item*>(clist_content(at)))
            visit(*item);
    }
}

// RFC 2047 words decoded into UTF-8.
std::string decodedText(const char* text) {
    if (!text)
        return {};
    ensureGMime();
    // GMime decodes what `EncodedWords::inUTF8` returns. The result comes from GLib's allocator,
    // hence `g_free` after the copy; when GMime returns null the raw text is kept, so a subject is
    // not lost.
    char* decoded = g_mime_utils_header_decode_text(nullptr, EncodedWords::inUTF8(text).c_str());
    if (!decoded)
        return text;
    std::string result(decoded);
    g_free(decoded);
    return result;
}

// "<local@domain>" from a Message-ID field; nothing when it has no local part and domain.
std::optional<std::string> messageIDFrom(const char* field) {
    if (!field)
        return std::nullopt;
    std::string_view text(field);
    // With angle brackets the text around them is ignored: `re <a1@host> x` gives `<a1@host>`, and
    // of several IDs the first is taken. A bracket that is never closed rejects the field. Without
    // brackets the first word is used.
    const auto open = text.find('<');
    if (open != std::string_view::npos) {
        const auto close = text.find('>', open);
        if (close == std::string_view::npos)
            return std::nullopt;
        text = text.substr(open + 1, close - open - 1);
    } else {
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
            text.remove_prefix(1);
        const auto end = text.find_first_of(" \t\r\n");
        text = text.substr(0, end);
    }
    // The last `@` splits the ID, so the local part may hold one itself: `a@b@host` becomes local
    // `a@b` and domain `host`. An `@` at either end leaves one side empty and is refused.
    const auto at = text.rfind('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == text.size())
        return std::nullopt;
    const auto local = text.substr(0, at);
    const auto domain = text.substr(at + 1);
    if (local.find_first_of(" \t\r\n<>") != std::string_view::npos ||
        domain.find_first_of(" \t\r\n<>@") != std::string_view::npos)
        return std::nullopt;
    return "<" + std::string(local) + "@" + std::string(domain) + ">";
}

std::optional<Timestamp> envelopeDate(const char* text) {
    if (!text || !*text)
        return std::nullopt;
    const std::optional<std::chrono::sys_seconds> parsed = MailDate::parse(text);
    if (!parsed)
        return std::nullopt;
    return Timestamp(parsed->time_since_epoch());
}

std::optional<Timestamp> internalDate(const mailimap_date_time* date) {
    if (!date)
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day day{year(date->dt_year), month(static_cast<unsigned>(date->dt_month)),
                             std::chrono::day(static_cast<unsigned>(date->dt_day))};
    if (!day.ok())
        return std::nullopt;
    // dt_zone is +hhmm as a number.
    const int zone = date->dt_zone;
    // Division and remainder both keep the sign, so a zone of -330 gives -180 - 30 = -210 minutes.
    // Local time minus the zone is UTC: 12:00 at -0330 becomes 15:30.
    const int zoneMinutes = (zone / 100) * 60 + zone % 100;
    const auto local = sys_days(day) + hours(date->dt_hour) + minutes(date->dt_min) + seconds(date->dt_sec);
    return Timestamp(duration_cast<microseconds>((local - minutes(zoneMinutes)).time_since_epoch()));
}

// The pointers borrow from the message that was read and are valid only while it lives; the header
// block is copied. Without a `uid` both builders return nothing.
struct Fetched {
    std::optional<std::uint32_t> uid;
    const mailimap_envelope* envelope = nullptr;
    const mailimap_date_time* internalDate = nullptr;
    std::optional<std::uint32_t> size;
    const mailimap_body* body = nullptr;
    std::string headerBlock;
    bool seen = false;
    bool flagged = false;
    bool answered = false;
};

// Accepts the attributes in whatever order the server sent them. If one comes twice the later
// value replaces the earlier, except for body sections, which are joined, and flags, which once
// set stay set.
Fetched readAttributes(const mailimap_msg_att& message) {
    Fetched fetched;
    forEach<mailimap_msg_att_item>(message.att_list, [&](const mailimap_msg_att_item& item) {
        if (item.att_type == MAILIMAP_MSG_ATT_ITEM_DYNAMIC && item.att_data.att_dyn) {
            forEach<mailimap_flag_fetch>(item.att_data.att_dyn->att_list,
                                         [&](const mailimap_flag_fetch& flag) {
                                             // `\Recent` has its own type and no `fl_flag`, so it
                                             // is skipped before the pointer is read; keywords
                                             // fall to the default case below.
                                             if (flag.fl_type != MAILIMAP_FLAG_FETCH_OTHER || !flag.fl_flag)
                                                 return;
                                             switch (flag.fl_flag->fl_type) {
                                             case MAILIMAP_FLAG_SEEN:
                                                 fetched.seen = true;
                                                 break;
                                             case MAILIMAP_FLAG_FLAGGED:
                                                 fetched.flagged = true;
                                                 break;
                                             case MAILIMAP_FLAG_ANSWERED:
                                                 fetched.answered = true;
                                                 break;
                                             default:
                                                 break;
                                             }
                                         });
            return;
        }
        if (item.att_type != MAILIMAP_MSG_ATT_ITEM_STATIC || !item.att_data.att_static)
            return;
        const mailimap_msg_att_static& value = *item.att_data.att_static;
        switch (value.att_type) {
        case MAILIMAP_MSG_ATT_UID:
            fetched.uid = value.att_data.att_uid;
            break;
        case MAILIMAP_MSG_ATT_ENVELOPE:
            fetched.envelope = value.att_data.att_env;
            break;
        case MAILIMAP_MSG_ATT_INTERNALDATE:
            fetched.internalDate = value.att_data.att_internal_date;
            break;
        case MAILIMAP_MSG_ATT_RFC822_SIZE:
            fetched.size = value.att_data.att_rfc822_size;
            break;
        case MAILIMAP_MSG_ATT_BODYSTRUCTURE:
            fetched.body = value.att_data.att_bodystructure;
            break;
        case MAILIMAP_MSG_ATT_BODY_SECTION:
            if (value.att_data.att_body_section && value.att_data.att_body_section->sec_body_part)
                fetched.headerBlock.append(value.att_data.att_body_section->sec_body_part,
                                           value.att_data.att_body_section->sec_length);
            break;
        default:
            break;
        }
    });
    return fetched;
}

// `name` must be given in lower case, since only the list's names are folded. The first match
// wins; an entry without a name or value is passed over.
std::optional<std::string> parameter(const mailimap_body_fld_param* list, std::string_view name) {
    std::optional<std::string> found;
    if (!list)
        return found;
    forEach<mailimap_single_body_fld_param>(list->pa_list, [&](const mailimap_single_body_fld_param& item) {
        if (!found && item.pa_name && item.pa_value && lowercasedASCII(item.pa_name) == name)
            found = item.pa_value;
    });
    return found;
}

struct Part {
    std::string type;
    std::string disposition;
    std::string filename;
    bool hasContentID = false;
};

void collectPart(const mailimap_body_type_1part* single, std::vector<Part>& parts) {
    if (!single)
        return;
    Part part;
    const mailimap_body_fields* fields = nullptr;
    switch (single->bd_type) {
    case MAILIMAP_BODY_TYPE_1PART_BASIC:
        if (const auto* basic = single->bd_data.bd_type_basic) {
            fields = basic->bd_fields;
            const mailimap_media_basic* media = basic->bd_media_basic;
            // Indexed by media type minus `MAILIMAP_MEDIA_BASIC_APPLICATION`, so the order must
            // follow libetpan's constants: image is two after application and gives `names[2]`.
            // Types outside that range carry their major name as text in `med_basic_type`.
            static const char* const names[] = {"application", "audio", "image", "message", "video"};
            std::string major = media && media->med_type >= MAILIMAP_MEDIA_BASIC_APPLICATION &&
                                        media->med_type <= MAILIMAP_MEDIA_BASIC_VIDEO
                                    ? names[media->med_type - MAILIMAP_MEDIA_BASIC_APPLICATION]
                                    : (media && media->med_basic_type ? media->med_basic_type : "");
            part.type =
                lowercasedASCII(major + "/" + (media && media->med_subtype ? media->med_subtype : ""));
        }
        break;
    case MAILIMAP_BODY_TYPE_1PART_MSG:
        if (single->bd_data.bd_type_msg)
            fields = single->bd_data.bd_type_msg->bd_fields;
        part.type = "message/rfc822";
        break;
    case MAILIMAP_BODY_TYPE_1PART_TEXT:
        if (const auto* text = single->bd_data.bd_type_text) {
            fields = text->bd_fields;
            part.type =
                lowercasedASCII(std::string("text/") + (text->bd_media_text ? text->bd_media_text : ""));
        }
        break;
    default:
        return;
    }
    if (fields) {
        part.hasContentID = fields->bd_id != nullptr && *fields->bd_id != '\0';
        if (const auto name = parameter(fields->bd_parameter, "name"))
            part.filename = *name;
    }
    // The disposition's file name replaces the content type's `name` parameter, which was read
    // first. `filename*` is stored still encoded, which is enough because later only whether the
    // name is empty matters.
    if (single->bd_ext_1part && single->bd_ext_1part->bd_disposition) {
        const mailimap_body_fld_dsp& disposition = *single->bd_ext_1part->bd_disposition;
        if (disposition.dsp_type)
            part.disposition = lowercasedASCII(disposition.dsp_type);
        if (auto name = parameter(disposition.dsp_attributes, "filename"))
            part.filename = *name;
        else if (auto encoded = parameter(disposition.dsp_attributes, "filename*"))
            part.filename = *encoded;
    }
    parts.push_back(part);
    // The attached message is judged as one part; what lies inside it does not count.
}

// In document order, without recursion: a server decides how deep the structure goes.
void collectParts(const mailimap_body& body, std::vector<Part>& parts) {
    std::vector<const mailimap_body*> pending{&body};
    while (!pending.empty()) {
        const mailimap_body* next = pending.back();
        pending.pop_back();
        if (next->bd_type != MAILIMAP_BODY_MPART) {
            collectPart(next->bd_data.bd_body_1part, parts);
            continue;
        }
        if (!next->bd_data.bd_body_mpart)
            continue;
        // Children are pushed in reverse because the stack is popped from the back: for A, B, C it
        // gets C, B, A, and A is read next. If A is itself a multipart, its own children go on top
        // and are read before B, which keeps document order.
        std::vector<const mailimap_body*> children;
        forEach<mailimap_body>(next->bd_data.bd_body_mpart->bd_list,
                               [&](const mailimap_body& child) { children.push_back(&child); });
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
}

// A calendar part counts even without a name or disposition, and `attachment` counts whatever else
// is set. An inline part needs a name, must not be an image and must have no Content-ID, by which
// HTML text could show it. So an inline `bill.pdf` counts and an inline `logo.png` does not; with
// no disposition, an image with a name and no Content-ID does count.
bool countsAsAttachment(const Part& part) {
    if (part.type.starts_with("text/calendar"))
        return true;
    if (part.disposition == "attachment")
        return true;
    if (part.disposition == "inline")
        return !part.filename.empty() && !part.type.starts_with("image/") && !part.hasContentID;
    return !part.filename.empty() && !part.hasContentID;
}

} // namespace

// A field that is present but empty gives an empty string, not `nullopt`. A blank line does not
// stop the search, so a block joined from several sections is searched to its end.
std::optional<std::string> IMAPHeaderDecoder::headerValue(std::string_view block, std::string_view name) {
    const std::string wanted = lowercasedASCII(name);
    std::size_t at = 0;
    while (at < block.size()) {
        auto end = block.find('\n', at);
        if (end == std::string_view::npos)
            end = block.size();
        std::string_view line = block.substr(at, end - at);
        at = end + 1;
        const auto colon = line.find(':');
        if (line.empty() || line.front() == ' ' || line.front() == '\t' || colon == std::string_view::npos)
            continue;
        if (lowercasedASCII(line.substr(0, colon)) != wanted)
            continue;
        std::string value(line.substr(colon + 1));
        // Unfolds the value: for `List-Id: a\r\n b\r\n` it starts as ` a\r`, loses the `\r`, gains
        // ` b\r`, and ends as `a b` once the last `\r` and the leading blank are cut. The blank
        // that opens a continuation line stays as the separator.
        while (at < block.size() && (block[at] == ' ' || block[at] == '\t')) {
            auto next = block.find('\n', at);
            if (next == std::string_view::npos)
                next = block.size();
            if (!value.empty() && value.back() == '\r')
                value.pop_back();
            value.append(block.substr(at, next - at));
            at = next + 1;
        }
        if (!value.empty() && value.back() == '\r')
            value.pop_back();
        const auto first = value.find_first_not_of(" \t");
        return first == std::string::npos ? std::string() : value.substr(first);
    }
    return std::nullopt;
}

bool IMAPHeaderDecoder::hasAttachment(const mailimap_body& body) {
    std::vector<Part> parts;
    collectParts(body, parts);
    return std::any_of(parts.begin(), parts.end(), countsAsAttachment);
}

std::optional<RemoteHeader> IMAPHeaderDecoder::makeRemoteHeader(const mailimap_msg_att& message) {
    const Fetched fetched = readAttributes(message);
    if (!fetched.uid)
        return std::nullopt;
    const mailimap_envelope* envelope = fetched.envelope;
    RemoteHeader header;
    header.uid = *fetched.uid;
    if (envelope) {
        header.messageID = messageIDFrom(envelope->env_message_id);
        header.inReplyTo = messageIDFrom(envelope->env_in_reply_to);
        header.subject = decodedText(envelope->env_subject);
        header.date = envelopeDate(envelope->env_date);
        if (envelope->env_from && envelope->env_from->frm_list &&
            !clist_isempty(envelope->env_from->frm_list)) {
            const auto* first = static_cast<const mailimap_address*>(
                clist_content(clist_begin(envelope->env_from->frm_list)));
            // A group start has no host; only a single mailbox gives a sender.
            if (first && first->ad_mailbox_name && first->ad_host_name) {
                header.fromName = decodedText(first->ad_personal_name);
                header.fromAddress = std::string(first->ad_mailbox_name) + "@" + first->ad_host_name;
            }
        }
    }
    // Reached when the envelope had no usable ID. The field's value is then taken as it stands,
    // without the checks of `messageIDFrom`.
    if (!header.inReplyTo)
        header.inReplyTo = headerValue(fetched.headerBlock, "In-Reply-To");
    if (!header.date)
        header.date = internalDate(fetched.internalDate);
    header.seen = fetched.seen;
    header.flagged = fetched.flagged;
    header.answered = fetched.answered;
    if (fetched.size)
        header.size = static_cast<std::int64_t>(*fetched.size);
    header.listUnsubscribe = headerValue(fetched.headerBlock, "List-Unsubscribe");
    // Compared in lower case and by substring, so `List-Unsubscribe=One-Click` sets the flag
    // whatever its case or surrounding blanks.
    const auto post = headerValue(fetched.headerBlock, "List-Unsubscribe-Post");
    header.listUnsubscribePost = post && lowercasedASCII(*post).find("one-click") != std::string::npos;
    header.references = headerValue(fetched.headerBlock, "References");
    header.listID = headerValue(fetched.headerBlock, "List-Id");
    header.precedence = headerValue(fetched.headerBlock, "Precedence");
    header.autoSubmitted = headerValue(fetched.headerBlock, "Auto-Submitted");
    if (fetched.body)
        header.hasAttachment = hasAttachment(*fetched.body);
    return header;
}

// Shares `readAttributes` with the header path. Flags not named in the response come out false, so
// the result states the full set, not a change to it.
std::optional<RemoteFlags> IMAPHeaderDecoder::makeRemoteFlags(const mailimap_msg_att& message) {
    const Fetched fetched = readAttributes(message);
    if (!fetched.uid)
        return std::nullopt;
    return RemoteFlags{*fetched.uid, fetched.seen, fetched.flagged, fetched.answered};
}

} // namespace tolvex
