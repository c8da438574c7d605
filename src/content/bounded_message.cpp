#include "content/bounded_message.h"

#include "content/gmime_objects.h"
#include "platform/ascii_text.h"

#include <unordered_set>
#include <vector>

namespace tolvex {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

std::string_view withoutLineEnd(std::string_view line) {
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Where the value of a header field begins (past its colon), or none for a line that starts no field.
std::optional<std::size_t> valueStart(std::string_view line) {
    std::size_t at = 0;
    while (at < line.size() && line[at] > ' ' && line[at] < 0x7f && line[at] != ':')
        ++at;
    if (at == 0)
        return std::nullopt;
    while (at < line.size() && isBlank(line[at]))
        ++at;
    if (at >= line.size() || line[at] != ':')
        return std::nullopt;
    return at + 1;
}

std::string fieldNameOf(std::string_view line) {
    std::size_t end = 0;
    while (end < line.size() && line[end] != ':' && !isBlank(line[end]))
        ++end;
    return lowercasedASCII(line.substr(0, end));
}

// The fields the parser reads as address lists in a message's header block.
bool isAddressField(const std::string& name) {
    static const std::unordered_set<std::string> names = {
        "from",        "to",        "cc",        "bcc",        "reply-to",        "sender",
        "resent-from", "resent-to", "resent-cc", "resent-bcc", "resent-reply-to", "resent-sender"};
    return names.contains(name);
}

// Counts, from above, the addresses (and groups) an address list can give: a piece between top-level
// commas is one address, or one for each "@" outside angle brackets and each "<", whichever is more;
// each group name counts once. Says where to cut a value that passes the limit: before the word or the
// piece that would add the address past it.
class AddressCounter {
public:
    explicit AddressCounter(std::size_t& total) : total_(total) {}

    // The length of `piece` that stays within the limit (all of it when the limit is not passed).
    std::size_t take(std::string_view piece) {
        std::size_t pieceStart = 0;
        std::size_t wordStart = 0;
        for (std::size_t at = 0; at < piece.size(); ++at) {
            const char c = piece[at];
            if (escaped_) {
                escaped_ = false;
                continue;
            }
            if (c == '\\' && (quoted_ || comment_ > 0)) {
                escaped_ = true;
                continue;
            }
            if (quoted_) {
                quoted_ = c != '"';
                continue;
            }
            if (c == '(') {
                ++comment_;
                continue;
            }
            if (comment_ > 0) {
                if (c == ')')
                    --comment_;
                continue;
            }
            if (angle_) {
                if (c == '>') {
                    angle_ = false;
                    pieceStart = wordStart = at + 1;
                }
                continue;
            }
            if (c == ',' || c == ';' || c == ':') {
                if (c == ':' && !add(at))
                    return pieceStart;
                counted_ = false;
                signs_ = 0;
                pieceStart = wordStart = at + 1;
                continue;
            }
            if (isBlank(c) || c == '\r' || c == '\n') {
                wordStart = at + 1;
                continue;
            }
            const bool sign = c == '@' || c == '<';
            if (sign && c == '<')
                angle_ = true;
            if (c == '"')
                quoted_ = true;
            // A piece counts once for its first character and once more for each sign past its first.
            const bool adds = sign ? (signs_++ > 0 || !counted_) : !counted_;
            counted_ = true;
            if (adds && !add(at))
                return c == '<' ? pieceStart : wordStart;
        }
        return piece.size();
    }

private:
    bool add(std::size_t) {
        if (total_ >= BoundedMessage::addressLimit)
            return false;
        ++total_;
        return true;
    }

    std::size_t& total_;
    int comment_ = 0;
    bool quoted_ = false;
    bool escaped_ = false;
    bool angle_ = false;
    bool counted_ = false;
    std::size_t signs_ = 0;
};

// A multipart being read: its boundary and whether its parts are messages when they name no type.
struct Frame {
    std::string boundary;
    bool digest = false;
};

enum class BodyKind { leaf, multipart, message };

struct BodyType {
    BodyKind kind = BodyKind::leaf;
    std::string boundary;
    bool digest = false;
};

// The body a header block announces, read by the parser's own Content-Type rules.
BodyType bodyTypeOf(const std::optional<std::string>& contentType, bool inDigest) {
    BodyType type;
    if (!contentType) {
        if (inDigest)
            type.kind = BodyKind::message;
        return type;
    }
    initialiseGMime();
    GPtr<GMimeContentType> parsed(g_mime_content_type_parse(nullptr, contentType->c_str()));
    if (!parsed)
        return type;
    if (g_mime_content_type_is_type(parsed.get(), "multipart", "*")) {
        if (const char* boundary = g_mime_content_type_get_parameter(parsed.get(), "boundary")) {
            type.kind = BodyKind::multipart;
            type.boundary = boundary;
            type.digest = g_mime_content_type_is_type(parsed.get(), "multipart", "digest");
        }
    } else if (g_mime_content_type_is_type(parsed.get(), "message", "rfc822") ||
               g_mime_content_type_is_type(parsed.get(), "message", "news") ||
               g_mime_content_type_is_type(parsed.get(), "message", "global")) {
        type.kind = BodyKind::message;
    }
    return type;
}

// A lone CR read as a line end: each becomes LF, so every offset stays where it was.
std::optional<std::string> withLoneCRsAsLineEnds(std::string_view raw) {
    const std::size_t cr = raw.find('\r');
    if (cr == std::string_view::npos || cr + 1 >= raw.size() || raw[cr + 1] == '\n' || raw.find('\n') < cr)
        return std::nullopt;
    std::string text(raw);
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\r' && (at + 1 >= text.size() || text[at + 1] != '\n'))
            text[at] = '\n';
    }
    return text;
}

class Pass {
public:
    explicit Pass(std::string_view source) : source_(source) {}

    BoundedMessage run(bool alreadyChanged) {
        changed_ = alreadyChanged;
        startHeaders(true, false);
        bool topBlock = true;
        std::size_t at = 0;
        while (at < source_.size()) {
            const std::size_t newline = source_.find('\n', at);
            const std::size_t next = newline == std::string_view::npos ? source_.size() : newline + 1;
            const std::string_view line = withoutLineEnd(source_.substr(at, next - at));
            if (inHeaders_) {
                if (line.empty()) {
                    if (topBlock)
                        result_.bodyStart = next;
                    topBlock = false;
                    if (!endHeaders(next))
                        break;
                    at = next;
                    continue;
                }
                if (firstLine_ && messageBlock_ && line.starts_with("From ")) {
                    // An mbox envelope line, which the parser skips too.
                    skip(at, next);
                    at = next;
                    continue;
                }
                const bool continuation = isBlank(line.front());
                if (continuation && inField_) {
                    fieldLine(at, line, next, 0);
                    at = next;
                    continue;
                }
                if (!continuation) {
                    if (const std::optional<std::size_t> value = valueStart(line)) {
                        startField(line);
                        fieldLine(at, line, next, *value);
                        at = next;
                        continue;
                    }
                }
                // A line that is no header field: the body begins here.
                if (topBlock && firstLine_) {
                    result_.readable = false;
                    return std::move(result_);
                }
                if (topBlock)
                    result_.bodyStart = at;
                topBlock = false;
                put(at, source_.substr(at + line.size(), next - at - line.size()) == "\r\n" ? "\r\n" : "\n");
                if (!endHeaders(at))
                    break;
                // An attached message's header block begins on this line.
                if (inHeaders_)
                    continue;
            }
            if (!bodyLine(at, line))
                break;
            at = next;
        }
        if (topBlock)
            result_.bodyStart = source_.size();
        if (changed_) {
            flushTo(cut_.value_or(source_.size()));
            result_.text = std::move(out_);
        }
        result_.cutAt = cut_;
        return std::move(result_);
    }

private:
    void flushTo(std::size_t position) {
        if (position > copiedTo_)
            out_.append(source_.substr(copiedTo_, position - copiedTo_));
        copiedTo_ = std::max(copiedTo_, position);
    }

    void skip(std::size_t from, std::size_t to) {
        flushTo(from);
        copiedTo_ = to;
        changed_ = true;
    }

    void put(std::size_t at, std::string_view text) {
        flushTo(at);
        out_.append(text);
        changed_ = true;
    }

    // The rest of the message is left out from `at`; false to end the pass.
    bool cutAt(std::size_t at) {
        cut_ = at;
        changed_ = true;
        return false;
    }

    void startHeaders(bool messageBlock, bool inDigest) {
        inHeaders_ = true;
        firstLine_ = true;
        messageBlock_ = messageBlock;
        inDigest_ = inDigest;
        inField_ = false;
        contentType_.reset();
    }

    void startField(std::string_view line) {
        firstLine_ = false;
        inField_ = true;
        keeping_ = fields_ < BoundedMessage::fieldLimit;
        if (keeping_)
            ++fields_;
        const std::string name = fieldNameOf(line);
        contentTypeField_ = keeping_ && name == "content-type";
        if (contentTypeField_)
            contentType_.emplace();
        addresses_.reset();
        addressesCut_ = false;
        if (keeping_ && messageBlock_ && isAddressField(name))
            addresses_.emplace(addressTotal_);
    }

    // One line of the field being read, its value starting at `value`.
    void fieldLine(std::size_t at, std::string_view line, std::size_t next, std::size_t value) {
        if (!keeping_ || addressesCut_) {
            skip(at, next);
            return;
        }
        std::size_t kept = line.size();
        if (addresses_) {
            kept = value + addresses_->take(line.substr(value));
            if (kept < line.size())
                addressesCut_ = true;
        }
        if (contentTypeField_ && contentType_) {
            contentType_->append(line.substr(value)).append("\n");
        }
        // A NUL would end the field for the parser: it becomes U+FFFD.
        for (std::size_t nul = line.find('\0'); nul < kept; nul = line.find('\0', nul + 1)) {
            skip(at + nul, at + nul + 1);
            put(at + nul + 1, kReplacementCharacter);
        }
        if (kept < line.size())
            skip(at + kept, at + line.size());
    }

    // The header block ends where the body (at `bodyAt`) begins; false when the message is cut there.
    bool endHeaders(std::size_t bodyAt) {
        inHeaders_ = false;
        inField_ = false;
        if (contentType_) {
            // As the parser will read it.
            for (std::size_t nul = contentType_->find('\0'); nul != std::string::npos;
                 nul = contentType_->find('\0', nul))
                contentType_->replace(nul, 1, kReplacementCharacter);
        }
        const BodyType type = bodyTypeOf(contentType_, inDigest_);
        contentType_.reset();
        if (type.kind == BodyKind::multipart) {
            frames_.push_back(Frame{type.boundary, type.digest});
        } else if (type.kind == BodyKind::message) {
            if (++parts_ > BoundedMessage::partLimit)
                return cutAt(bodyAt);
            startHeaders(true, false);
        }
        return true;
    }

    // A line of a body: a delimiter of a multipart being read starts its next part or ends it, and ends
    // every multipart inside it. False when the message is cut there.
    bool bodyLine(std::size_t at, std::string_view line) {
        if (line.size() < 2 || line[0] != '-' || line[1] != '-' || frames_.empty())
            return true;
        std::string_view name = line.substr(2);
        // Any trailing white space: a line the parser takes for a delimiter is taken for one here.
        while (!name.empty() && kASCIIWhiteSpace.find(name.back()) != std::string_view::npos)
            name.remove_suffix(1);
        for (std::size_t index = frames_.size(); index-- > 0;) {
            const std::string& boundary = frames_[index].boundary;
            const bool closing =
                name.size() == boundary.size() + 2 && name.starts_with(boundary) && name.ends_with("--");
            if (closing) {
                frames_.resize(index);
                return true;
            }
            if (name == boundary) {
                if (++parts_ > BoundedMessage::partLimit)
                    return cutAt(at);
                const bool digest = frames_[index].digest;
                frames_.resize(index + 1);
                startHeaders(false, digest);
                return true;
            }
        }
        return true;
    }

    std::string_view source_;
    BoundedMessage result_;
    std::string out_;
    std::size_t copiedTo_ = 0;
    bool changed_ = false;
    std::optional<std::size_t> cut_;

    std::vector<Frame> frames_;
    std::size_t parts_ = 0;
    std::size_t fields_ = 0;
    std::size_t addressTotal_ = 0;

    bool inHeaders_ = false;
    bool firstLine_ = true;
    bool messageBlock_ = true;
    bool inDigest_ = false;
    // The field being read: whether it is kept, whether it is the Content-Type and how many of its
    // addresses were taken.
    bool inField_ = false;
    bool keeping_ = true;
    bool contentTypeField_ = false;
    std::optional<std::string> contentType_;
    std::optional<AddressCounter> addresses_;
    bool addressesCut_ = false;
};

} // namespace

BoundedMessage BoundedMessage::bound(std::string_view raw) {
    const std::optional<std::string> translated = withLoneCRsAsLineEnds(raw);
    Pass pass(translated ? std::string_view(*translated) : raw);
    return pass.run(translated.has_value());
}

} // namespace tolvex
