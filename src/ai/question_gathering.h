// The mail handed to the AI for a question: each gathered message with its mail record and notes, in
// gathering order, and how many messages were gathered before the cap and the sign-in filter.
#pragma once

#include "ai/chat_mail.h"
#include "store/records/stored_message.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace tolvex {

struct QuestionGathering {
    std::vector<std::pair<StoredMessage, ChatMail>> mails;
    std::size_t gathered = 0;
};

} // namespace tolvex
