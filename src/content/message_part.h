// One part of a received message as the MIME reader lists it (see MessagePartReader), with the two
// judgements that the attachment strip, inline images and invitations share: the file name to suggest
// for it and whether it counts as an attachment. A plain value; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvex {

struct MessagePart {
    // The Content-Type value as written, parameters included ("text/plain" when the part has none, or
    // in place of an invalid media type; see MessagePartReader::contentTypeOf).
    std::string contentType;
    // The charset parameter, decoded (its RFC 2231 form included); absent when the part names none.
    std::optional<std::string> charset;
    // The disposition token ("attachment", "inline") as written.
    std::optional<std::string> disposition;
    // The decoded file name (filename parameter of the disposition, else name of the content type).
    std::optional<std::string> filename;
    // The Content-ID value as written, angle brackets included.
    std::optional<std::string> contentID;
    // "7bit", "base64", ... as written; empty when the part names none.
    std::string transferEncoding;
    // IMAP section number ("1", "2.1", ...).
    std::string section;
    // The body with base64 and quoted-printable undone (other encodings kept as they stand); for a
    // message/... part the whole attached message. Absent when the part has no body.
    std::optional<std::vector<std::uint8_t>> content;

    bool operator==(const MessagePart&) const = default;

    // The media type before ";", trimmed of blanks and tabs, lower-cased.
    std::string mediaType() const;

    // The own file name without : / \ ? % * | " < >, when it has one; else "part_" + the section with
    // "_" for "." + "." + the preferred extension of the media type ("dat" when it has none).
    std::string suggestedFilename() const;

    // A calendar part, a part with disposition "attachment", or a named part without Content-ID that is
    // not an inline image.
    bool isAttachment() const;
};

} // namespace tolvex
