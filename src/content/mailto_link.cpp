/*
 * Fills a fresh draft from the parts of a mailto: URL. The "to" recipients are gathered as one
 * text, from the path and then the query items, and parsed once at the end. Cc items add up, while
 * a repeated subject or body replaces the earlier one.
 */
#include "content/mailto_link.h"

#include "content/compose_factory.h"
#include "content/link_target.h"
#include "content/text_replacement.h"
#include "platform/ascii_text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cctype>
#include <memory>

namespace tolvex {
namespace {

// The first `count` user-perceived characters (grapheme clusters).
std::string firstCharacters(const std::string& text, int32_t count) {
    // ICU's boundaries are UTF-16 offsets, so the text is converted first and cut there; a letter
    // is not parted from its combining accent.
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) {
        return text;
    }
    breaks->setText(unicode);
    // Moves `count` boundaries on from the start. DONE means the text has fewer characters than
    // that, so it is returned whole.
    const int32_t end = breaks->next(count);
    if (end == icu::BreakIterator::DONE) {
        return text;
    }
    std::string out;
    unicode.tempSubString(0, end).toUTF8String(out);
    return out;
}

} // namespace

std::optional<OutgoingMessage> MailtoLink::draft(std::string_view url, const MailAddress& sender,
                                                 const std::optional<std::string>& signature) {
    const std::optional<LinkTarget> target = LinkTarget::parse(url);
    if (!target || target->scheme != "mailto") {
        return std::nullopt;
    }
    OutgoingMessage draft = ComposeFactory::newDraft(sender, signature);
    std::string toText = LinkTarget::percentDecode(target->path);
    std::string body;
    if (target->query) {
        for (const auto& [rawName, value] : LinkTarget::queryItems(*target->query)) {
            const std::string name = lowercasedASCII(rawName);
            const std::string content = value.value_or(std::string());
            // The comma keeps the recipients apart for parseList; without it "a@b" and "c@d" would
            // run together.
            if (name == "to") {
                if (!toText.empty()) {
                    toText += ",";
                }
                toText += content;
            } else if (name == "cc") {
                for (MailAddress& address : MailAddress::parseList(content)) {
                    draft.cc.push_back(std::move(address));
                }
            } else if (name == "subject") {
                // Line breaks become blanks because a header value must stay on one line. The cut
                // comes first and counts CR LF as one character, which then turns into two blanks.
                draft.subject = replaceAll(replaceAll(firstCharacters(content, 998), "\n", " "), "\r", " ");
            } else if (name == "body") {
                body = replaceAll(content, "\r\n", "\n");
            }
        }
    }
    draft.to = MailAddress::parseList(toText);
    // Assigned, not appended, so it replaces any text the new draft came with and the signature
    // block follows the body.
    draft.text = body + ComposeFactory::signatureBlock(signature);
    return draft;
}

} // namespace tolvex
