#include "content/bounded_message.h"

#include "platform/ascii_text.h"

#include <unordered_set>

namespace tolvex {
namespace {

std::string_view withoutLineEnd(std::string_view line) {
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// The field's name in lower case, or none for a line that starts no field.
std::optional<std::string> fieldName(std::string_view line) {
    std::size_t at = 0;
    while (at < line.size() && line[at] > ' ' && line[at] < 0x7f && line[at] != ':')
        ++at;
    if (at == 0)
        return std::nullopt;
    std::size_t colon = at;
    while (colon < line.size() && (line[colon] == ' ' || line[colon] == '\t'))
        ++colon;
    if (colon >= line.size() || line[colon] != ':')
        return std::nullopt;
    return lowercasedASCII(line.substr(0, at));
}

bool isAddressField(const std::string& name) {
    static const std::unordered_set<std::string> names = {
        "from",   "to",          "cc",        "bcc",       "reply-to",
        "sender", "resent-from", "resent-to", "resent-cc", "resent-bcc"};
    return names.contains(name);
}

// The boundary parameter of a Content-Type value, quotes removed.
std::optional<std::string> boundaryOf(std::string_view value) {
    const std::string lower = lowercasedASCII(value);
    for (std::size_t at = lower.find("boundary"); at != std::string::npos;
         at = lower.find("boundary", at + 1)) {
        if (at > 0 && lower[at - 1] != ';' && lower[at - 1] != ' ' && lower[at - 1] != '\t')
            continue;
        std::size_t next = at + 8;
        while (next < value.size() && (value[next] == ' ' || value[next] == '\t'))
            ++next;
        if (next >= value.size() || value[next] != '=')
            continue;
        ++next;
        while (next < value.size() && (value[next] == ' ' || value[next] == '\t'))
            ++next;
        std::string boundary;
        if (next < value.size() && value[next] == '"') {
            const std::size_t close = value.find('"', next + 1);
            boundary = std::string(value.substr(
                next + 1, close == std::string_view::npos ? std::string_view::npos : close - next - 1));
        } else {
            const std::size_t end = value.find_first_of("; \t\r\n", next);
            boundary = std::string(
                value.substr(next, end == std::string_view::npos ? std::string_view::npos : end - next));
        }
        if (!boundary.empty())
            return boundary;
    }
    return std::nullopt;
}

// The boundary a delimiter line names: the text after "--", without a closing "--" and trailing blanks.
std::string_view delimiterName(std::string_view line) {
    std::string_view name = line.substr(2);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.remove_suffix(1);
    return name;
}

// Counts top-level addresses in a piece of an address field; tells where the limit is passed.
class AddressCounter {
public:
    // The length of `piece` that stays within the limit (all of it when the limit is not reached).
    std::size_t take(std::string_view piece) {
        for (std::size_t at = 0; at < piece.size(); ++at) {
            const char c = piece[at];
            if (escaped_) {
                escaped_ = false;
            } else if (c == '\\') {
                escaped_ = true;
            } else if (quoted_) {
                quoted_ = c != '"';
            } else if (c == '"') {
                quoted_ = true;
            } else if (c == '(') {
                ++comment_;
            } else if (c == ')' && comment_ > 0) {
                --comment_;
            } else if (comment_ == 0 && c == '<') {
                angle_ = true;
            } else if (comment_ == 0 && c == '>') {
                angle_ = false;
            } else if (comment_ == 0 && !angle_ && c == ',' && ++commas_ >= BoundedMessage::addressLimit) {
                return at;
            }
        }
        return piece.size();
    }
    bool full() const { return commas_ >= BoundedMessage::addressLimit; }

private:
    std::size_t commas_ = 0;
    int comment_ = 0;
    bool quoted_ = false;
    bool escaped_ = false;
    bool angle_ = false;
};

} // namespace

std::optional<BoundedMessage> BoundedMessage::bound(std::string_view raw) {
    BoundedMessage bounded;
    bool changed = false;
    // Bytes of `raw` not yet copied begin here; copying starts with the first change.
    std::size_t copiedTo = 0;
    const auto drop = [&](std::size_t from, std::size_t to) {
        bounded.text.append(raw.substr(copiedTo, from - copiedTo));
        copiedTo = to;
        changed = true;
    };

    std::unordered_set<std::string> boundaries;
    std::size_t delimiters = 0;
    bool inHeaders = true;
    std::size_t fields = 0;
    // The field being read: its name, whether it is kept, its value so far (Content-Type only) and the
    // address count of an address field.
    std::string field;
    bool keeping = true;
    std::string contentType;
    std::optional<AddressCounter> addresses;
    bool addressesCut = false;

    const auto endField = [&] {
        if (field == "content-type" && boundaries.size() < partLimit) {
            if (const auto boundary = boundaryOf(contentType))
                boundaries.insert(*boundary);
        }
        field.clear();
        contentType.clear();
        addresses.reset();
        addressesCut = false;
    };

    std::size_t at = 0;
    while (at < raw.size()) {
        const std::size_t newline = raw.find('\n', at);
        const std::size_t next = newline == std::string_view::npos ? raw.size() : newline + 1;
        const std::string_view line = withoutLineEnd(raw.substr(at, next - at));
        if (inHeaders) {
            const bool continuation = !line.empty() && (line.front() == ' ' || line.front() == '\t');
            std::optional<std::string> name;
            if (!continuation && !line.empty())
                name = fieldName(line);
            if (line.empty() || (!continuation && !name)) {
                endField();
                inHeaders = false;
                fields = 0;
                if (line.empty()) {
                    at = next;
                    continue;
                }
            } else {
                if (!continuation) {
                    endField();
                    field = *name;
                    keeping = ++fields <= fieldLimit;
                    if (keeping && isAddressField(field))
                        addresses.emplace();
                }
                if (!keeping) {
                    drop(at, next);
                } else if (addresses) {
                    if (addressesCut) {
                        drop(at, next);
                    } else {
                        const std::size_t kept = addresses->take(line);
                        if (kept < line.size()) {
                            // The address list ends before the comma past the limit.
                            drop(at + kept, at + line.size());
                            addressesCut = true;
                        }
                    }
                } else if (field == "content-type" && contentType.size() < 4096) {
                    contentType.append(line);
                }
                at = next;
                continue;
            }
        }
        if (line.size() > 2 && line[0] == '-' && line[1] == '-') {
            std::string name(delimiterName(line));
            bool closing = false;
            if (!boundaries.contains(name) && name.size() > 2 && name.ends_with("--")) {
                name.resize(name.size() - 2);
                closing = true;
            }
            if (boundaries.contains(name)) {
                if (!closing && ++delimiters > partLimit) {
                    drop(at, raw.size());
                    bounded.cutAt = at;
                    break;
                }
                // An opening delimiter is followed by the part's header block.
                inHeaders = !closing;
                fields = 0;
            }
        }
        at = next;
    }
    if (!changed)
        return std::nullopt;
    bounded.text.append(raw.substr(std::min(copiedTo, raw.size())));
    return bounded;
}

} // namespace tolvex
