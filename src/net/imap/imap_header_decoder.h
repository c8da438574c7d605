// Turns one fetched message of libetpan into the server model: the RemoteHeader of a header fetch
// (envelope, flags, size, body structure and the fetched header fields) and the RemoteFlags of a flag
// fetch. Inside src/net only: it reads libetpan's structures.
#pragma once

#include "sync/session/remote_flags.h"
#include "sync/session/remote_header.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

struct mailimap_msg_att;
struct mailimap_body;

namespace tolvex {

class IMAPHeaderDecoder {
public:
    // The header fields fetched beside the envelope, in this order.
    static constexpr std::array<const char*, 7> headerFields = {
        "List-Unsubscribe", "List-Unsubscribe-Post", "In-Reply-To", "References", "List-Id",
        "Precedence",       "Auto-Submitted"};

    // Nothing when the message has no UID.
    static std::optional<RemoteHeader> makeRemoteHeader(const mailimap_msg_att& message);
    static std::optional<RemoteFlags> makeRemoteFlags(const mailimap_msg_att& message);

    // The value of the first field named `name` (any case) in a raw header block, continuation lines
    // joined; nothing when there is none.
    static std::optional<std::string> headerValue(std::string_view block, std::string_view name);
    // Whether any part of the structure counts as an attachment (parts inside an attached message are
    // not looked at).
    static bool hasAttachment(const mailimap_body& body);
};

} // namespace tolvex
