#pragma once

#include <gmime/gmime.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tolvex {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
// Owns one reference to a GMime (GObject) object.
template <typename T> using GPtr = std::unique_ptr<T, GObjectUnref>;

// GMime's one-time initialisation, safe to call from any thread.
void initialiseGMime();

// What the parser noticed besides the message itself.
struct GMimeParseNotes {
    // Parts nested past the parser's limit were left out.
    bool nestingOverflow = false;
    // Where the message's own body begins in the raw bytes.
    std::size_t bodyStart = 0;
    // Where in the raw bytes the parts past the part limit begin, when the message has more.
    std::optional<std::size_t> partsCutAt;
};

// `raw` parsed as a message, GMime initialised first; null for no bytes or when GMime finds no message.
GPtr<GMimeMessage> parseGMimeMessage(std::span<const std::uint8_t> raw, GMimeParseNotes* notes = nullptr);

// The transfer-decoded body of a leaf part: base64 and quoted-printable are undone, every other encoding
// (uuencode included) is taken as it stands. Absent when the part has no body.
std::optional<std::vector<std::uint8_t>> decodedLeafContent(GMimePart* part);

} // namespace tolvex
