// A mail the chat gathered, with the application's reasons for picking it. A plain value.
#pragma once

#include "ai/ai_mail.h"

#include <string>
#include <vector>

namespace tolvex {

struct ChatMail {
    AIMail mail;
    // Short reasons written by the application ("unread", "needs your reply", ...); may be empty.
    std::vector<std::string> notes;

    bool operator==(const ChatMail&) const = default;
};

} // namespace tolvex
