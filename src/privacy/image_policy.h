// The remote-image decision for one open message.
#pragma once

namespace tolvex {

enum class ImagePolicy {
    blocked,           // remote images stay blocked
    loadForSender,     // sender allowed by the user and the message is verified
    loadVerified,      // the user loads images of verified senders and the message is verified
    senderNotVerified, // sender allowed by the user, but the message is not verified: stay blocked
};

} // namespace tolvex
