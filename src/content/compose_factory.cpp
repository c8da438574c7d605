/*
 * Turns the raw bytes of a received or stored message into an outgoing message ready for editing.
 * Replies and forwards go through readSource, which throws on unreadable bytes, then buildDraft,
 * which fills recipients, subject, text and thread headers for one given sender. makeDraft wraps
 * that with a choice of sender and a second pass over the recipients, while makeDraftWithSender
 * takes the sender as given. Both put the signature in front of the text afterwards, so buildDraft
 * knows nothing of it.
 */
#include "content/compose_factory.h"

#include "content/local_date_text.h"
#include "content/message_part_reader.h"
#include "content/source_message.h"
#include "content/text_replacement.h"
#include "content/white_space.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <unordered_set>

namespace tolvex {
namespace {

// A date as it goes out in a message: the narrow and other special spaces of the locale's formats
// become plain blanks, which every mail reader shows and quotes alike.
std::string sentDateText(std::string text) {
    for (const std::string_view special : {"\u202F", "\u00A0", "\u2009"}) {
        text = replaceAll(text, special, " ");
    }
    return text;
}

// Casing by the root locale keeps the result independent of the user's language; under Turkish
// rules "I" would not become "i" and equal addresses would stop matching.
std::string lowerCased(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

bool sameAddress(const MailAddress& a, const MailAddress& b) {
    return lowerCased(a.address) == lowerCased(b.address);
}

SourceMessage readSource(std::span<const std::uint8_t> raw) {
    std::optional<SourceMessage> source = SourceMessage::parse(raw);
    if (!source) {
        throw ComposeFactory::ParseError();
    }
    return std::move(*source);
}

// A plain text part wins whenever there is one, even an empty one. A missing converter or a failed
// conversion yields an empty body, not an error.
std::string sourceBody(const SourceMessage& source, const ComposeFactory::HTMLToText& htmlToText) {
    if (source.plainText) {
        return *source.plainText;
    }
    if (source.htmlText && htmlToText) {
        return htmlToText(*source.htmlText).value_or(std::string());
    }
    return {};
}

// Bytes this reader rejects give an empty list instead of an exception, so the draft is still
// built, just without attachments.
std::vector<OutgoingAttachment> forwardedAttachments(std::span<const std::uint8_t> raw) {
    std::vector<OutgoingAttachment> attachments;
    const std::optional<std::vector<MessagePart>> parts = MessagePartReader::parse(
        raw, MessagePartReader::Depth::topLevel, [](const MessagePart& part) { return part.isAttachment(); });
    if (!parts) {
        return attachments;
    }
    for (const MessagePart& part : *parts) {
        if (!part.isAttachment() || !part.content) {
            continue;
        }
        std::string filename;
        if (part.filename && !part.filename->empty()) {
            filename = *part.filename;
        } else if (lowerCased(part.contentType) == "message/rfc822") {
            filename = "forwarded.eml";
        } else {
            filename = part.suggestedFilename();
        }
        attachments.push_back(OutgoingAttachment{std::move(filename), part.contentType, *part.content});
    }
    return attachments;
}

OutgoingMessage buildDraft(ComposeFactory::Kind kind, const SourceMessage& source,
                           std::span<const std::uint8_t> raw, const MailAddress& sender,
                           const ComposeFactory::HTMLToText& htmlToText) {
    const std::string body = sourceBody(source, htmlToText);
    const std::string subject = source.subject.value_or(std::string());
    std::optional<MailAddress> first;
    if (!source.from.empty()) {
        first = source.from.front();
    }

    OutgoingMessage draft;
    draft.from = sender;
    draft.messageID = OutgoingMessage::newMessageID(sender.address);

    if (kind != ComposeFactory::Kind::forward) {
        const bool ownMessage = first && sameAddress(*first, sender);
        // A reply to one's own message goes to its recipients: a mail from the sender to Ann is
        // answered to Ann. Otherwise Reply-To, when given, takes the place of From.
        std::vector<MailAddress> base =
            ownMessage ? source.to : (!source.replyTo.empty() ? source.replyTo : source.from);
        std::vector<MailAddress> ccBase;
        if (kind == ComposeFactory::Kind::replyAll) {
            base.insert(base.end(), source.to.begin(), source.to.end());
            ccBase = source.cc;
        }
        // The base may hold duplicates, since a reply to all of an own message adds source.to
        // twice; they go here along with the sender. Cc then leaves out whoever is already in To.
        draft.to = ComposeFactory::uniqueAddresses(base, {sender});
        std::vector<MailAddress> ccExcluded{sender};
        ccExcluded.insert(ccExcluded.end(), draft.to.begin(), draft.to.end());
        draft.cc = ComposeFactory::uniqueAddresses(ccBase, ccExcluded);
        // Happens when the sender was the sole candidate, as in a note to oneself, which then goes
        // to the sender again. The fallback to From may itself be empty.
        if (draft.to.empty() && draft.cc.empty()) {
            draft.to = ownMessage ? std::vector<MailAddress>{sender} : source.from;
        }
        draft.subject = ComposeFactory::prefixedSubject("Re:", subject);
        draft.text = "\n\n" + ComposeFactory::quoteBlock(body, first, source.date);
        draft.inReplyTo = source.messageID;
        // The source's references come first and its own ID last, the order threading expects. An
        // ID already in the chain keeps its earlier place.
        std::vector<std::string> references = source.references;
        if (source.messageID) {
            references.push_back(*source.messageID);
        }
        draft.references = ComposeFactory::uniqueStrings(references);
        return draft;
    }

    std::string header = "---------- Forwarded message ----------\n";
    if (first) {
        header +=
            "From: " + (first->name ? *first->name + " <" + first->address + ">" : first->address) + "\n";
    }
    if (source.date) {
        header += "Date: " + sentDateText(LocalDateText::full(*source.date)) + "\n";
    }
    header += "Subject: " + subject + "\n";
    if (!source.to.empty()) {
        header += "To: " + MailAddress::formatList(source.to) + "\n";
    }
    draft.text = "\n\n" + header + "\n" + body;
    draft.attachments = forwardedAttachments(raw);
    draft.subject = ComposeFactory::prefixedSubject("Fwd:", subject);
    // Only the source's ID goes in; its earlier references are not copied as they are for a reply.
    if (source.messageID) {
        draft.references = {*source.messageID};
    }
    return draft;
}

} // namespace

std::string ComposeFactory::toRaw(Kind kind) {
    switch (kind) {
    case Kind::reply:
        return "reply";
    case Kind::replyAll:
        return "replyAll";
    case Kind::forward:
        return "forward";
    }
    return "reply";
}

std::optional<ComposeFactory::Kind> ComposeFactory::kindFromRaw(std::string_view raw) {
    if (raw == "reply") {
        return Kind::reply;
    }
    if (raw == "replyAll") {
        return Kind::replyAll;
    }
    if (raw == "forward") {
        return Kind::forward;
    }
    return std::nullopt;
}

std::string ComposeFactory::signatureBlock(const std::optional<std::string>& signature) {
    if (!signature) {
        return {};
    }
    const std::string_view trimmed = WhiteSpace::trim(*signature);
    if (trimmed.empty()) {
        return {};
    }
    // The blank after the two dashes belongs to the customary delimiter by which mail readers
    // recognise a signature, so it must not be trimmed away.
    return "\n\n-- \n" + std::string(trimmed);
}

OutgoingMessage ComposeFactory::newDraft(const MailAddress& sender,
                                         const std::optional<std::string>& signature) {
    return OutgoingMessage::make(sender, {}, {}, {}, "", signatureBlock(signature), {}, std::nullopt, {});
}

OutgoingMessage ComposeFactory::makeDraft(Kind kind, std::span<const std::uint8_t> raw,
                                          const std::vector<MailAddress>& ownAddresses,
                                          const std::optional<std::string>& signature,
                                          const HTMLToText& htmlToText) {
    // Checked first because the fallback below takes ownAddresses.front(), which needs at least
    // one element.
    if (ownAddresses.empty()) {
        throw InvalidValue();
    }
    const SourceMessage source = readSource(raw);
    // The outer loop runs over the own addresses, so their order decides when several occur in the
    // list. The result points into ownAddresses, which is why a temporary list may be passed.
    auto findIn = [&](const std::vector<MailAddress>& list) -> const MailAddress* {
        for (const MailAddress& own : ownAddresses) {
            for (const MailAddress& address : list) {
                if (sameAddress(own, address)) {
                    return &own;
                }
            }
        }
        return nullptr;
    };
    // From is tried first so that an own message is answered under the address that wrote it, then
    // To and Cc: mail sent to an alias is answered from that alias. The first own address serves
    // when none occurs.
    const MailAddress* chosen = nullptr;
    if (!source.from.empty()) {
        chosen = findIn({source.from.front()});
    }
    if (chosen == nullptr) {
        chosen = findIn(source.to);
    }
    if (chosen == nullptr) {
        chosen = findIn(source.cc);
    }
    const MailAddress sender = chosen != nullptr ? *chosen : ownAddresses.front();

    OutgoingMessage draft = buildDraft(kind, source, raw, sender, htmlToText);
    // The draft text already starts with two line breaks, so the signature ends up above the quote
    // with a blank line between them.
    draft.text = signatureBlock(signature) + draft.text;

    std::vector<MailAddress> others;
    for (const MailAddress& own : ownAddresses) {
        if (!sameAddress(own, sender)) {
            others.push_back(own);
        }
    }
    std::vector<MailAddress> to = uniqueAddresses(draft.to, others);
    std::vector<MailAddress> ccExcluded = others;
    ccExcluded.insert(ccExcluded.end(), to.begin(), to.end());
    std::vector<MailAddress> cc = uniqueAddresses(draft.cc, ccExcluded);
    // If removing the other own addresses would leave no recipient, those from buildDraft stay.
    // With own addresses A and B, the reply to a message from A to B keeps B. A forward has no
    // recipients to begin with and stays that way.
    if (!to.empty() || !cc.empty()) {
        draft.to = std::move(to);
        draft.cc = std::move(cc);
    }
    return draft;
}

OutgoingMessage ComposeFactory::makeDraftWithSender(Kind kind, std::span<const std::uint8_t> raw,
                                                    const MailAddress& sender,
                                                    const std::optional<std::string>& signature,
                                                    const HTMLToText& htmlToText) {
    const SourceMessage source = readSource(raw);
    OutgoingMessage draft = buildDraft(kind, source, raw, sender, htmlToText);
    draft.text = signatureBlock(signature) + draft.text;
    return draft;
}

OutgoingMessage ComposeFactory::messageFromRaw(std::span<const std::uint8_t> raw, const MailAddress& sender,
                                               const HTMLToText& htmlToText) {
    const SourceMessage source = readSource(raw);
    OutgoingMessage draft;
    draft.from = sender;
    // Only line breaks are cut from the ends, so an indented first line keeps its blanks. No
    // signature is added.
    draft.text = std::string(WhiteSpace::trimAscii(sourceBody(source, htmlToText), "\r\n"));
    draft.attachments = forwardedAttachments(raw);
    draft.to = source.to;
    draft.cc = source.cc;
    draft.bcc = source.bcc;
    draft.subject = source.subject.value_or(std::string());
    draft.inReplyTo = source.inReplyTo;
    draft.references = source.references;
    draft.messageID = OutgoingMessage::newMessageID(sender.address);
    return draft;
}

// A draft holding nothing but the signature counts as blank: both sides are trimmed, so newDraft's
// "\n\n-- \nAnn" and the block compare as "-- \nAnn". Drafts from buildDraft carry at least "Re:"
// or "Fwd:" as subject and so are not blank.
bool ComposeFactory::isBlankDraft(const OutgoingMessage& message,
                                  const std::optional<std::string>& signature) {
    if (!message.to.empty() || !message.cc.empty() || !message.bcc.empty() || !message.attachments.empty() ||
        message.inReplyTo) {
        return false;
    }
    if (!WhiteSpace::trim(message.subject).empty()) {
        return false;
    }
    const std::string_view text = WhiteSpace::trim(message.text);
    const std::string block = signatureBlock(signature);
    return text.empty() || text == WhiteSpace::trim(block);
}

std::optional<MessageDetails> ComposeFactory::messageDetails(std::span<const std::uint8_t> raw) {
    const std::optional<SourceMessage> source = SourceMessage::parse(raw);
    if (!source) {
        return std::nullopt;
    }
    return MessageDetails{source->from, source->to, source->cc, source->subject};
}

// Line breaks are unified and the ends trimmed before quoting: "Hi\r\n\r\nBye\r\n" becomes the
// lines "> Hi", ">" and "> Bye". An empty body still yields one ">" line, and the block ends
// without a line break.
std::string ComposeFactory::quoteBlock(std::string_view body, const std::optional<MailAddress>& author,
                                       const std::optional<std::chrono::sys_seconds>& date) {
    std::string name = "Someone";
    if (author) {
        name = author->name ? *author->name : author->address;
    }
    std::string lead;
    if (date) {
        lead = "On " + sentDateText(LocalDateText::abbreviated(*date)) + ", ";
    }
    std::string block = lead + name + " wrote:\n";
    const std::string unified = replaceAll(body, "\r\n", "\n");
    const std::string_view trimmed = WhiteSpace::trim(unified);
    std::size_t start = 0;
    bool firstLine = true;
    while (true) {
        const std::size_t end = trimmed.find('\n', start);
        const std::string_view line =
            trimmed.substr(start, end == std::string_view::npos ? end : end - start);
        if (!firstLine) {
            block += '\n';
        }
        firstLine = false;
        block += line.empty() ? std::string(">") : "> " + std::string(line);
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return block;
}

// Any prefix other than "Re:" is checked against the forward list. Only a prefix of the same kind
// at the start counts: for a reply "AW: Plan" stays as it is, while "Fwd: Plan" becomes "Re: Fwd:
// Plan". A blank subject gives the bare prefix.
std::string ComposeFactory::prefixedSubject(std::string_view prefix, std::string_view subject) {
    const std::string_view trimmed = WhiteSpace::trimBlanks(subject);
    static const std::vector<std::string> replyPrefixes{"re:", "aw:", "sv:", "antw:"};
    static const std::vector<std::string> forwardPrefixes{"fwd:", "fw:", "wg:"};
    const std::vector<std::string>& known = prefix == "Re:" ? replyPrefixes : forwardPrefixes;
    const std::string lower = lowerCased(trimmed);
    for (const std::string& candidate : known) {
        if (lower.starts_with(candidate)) {
            return std::string(trimmed);
        }
    }
    if (trimmed.empty()) {
        return std::string(prefix);
    }
    return std::string(prefix) + " " + std::string(trimmed);
}

// One set serves exclusion and deduplication: it starts with the excluded addresses, and insert
// reports whether an address is new. Order is kept, and of several entries with one address the
// first survives with its name.
std::vector<MailAddress> ComposeFactory::uniqueAddresses(const std::vector<MailAddress>& addresses,
                                                         const std::vector<MailAddress>& excluded) {
    std::unordered_set<std::string> seen;
    for (const MailAddress& address : excluded) {
        seen.insert(lowerCased(address.address));
    }
    std::vector<MailAddress> kept;
    for (const MailAddress& address : addresses) {
        if (seen.insert(lowerCased(address.address)).second) {
            kept.push_back(address);
        }
    }
    return kept;
}

// Unlike uniqueAddresses this compares exactly, case included; the first occurrence keeps its
// place.
std::vector<std::string> ComposeFactory::uniqueStrings(const std::vector<std::string>& texts) {
    std::unordered_set<std::string> seen;
    std::vector<std::string> kept;
    for (const std::string& text : texts) {
        if (seen.insert(text).second) {
            kept.push_back(text);
        }
    }
    return kept;
}

} // namespace tolvex
