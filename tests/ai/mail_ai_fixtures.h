// What the mail AI tests share: an English locale in UTC for the whole process, a fixed clock, small
// mails, and requests compared against committed golden files (tests/ai/goldens; set
// TOLVEX_UPDATE_GOLDENS=1 to rewrite them).
#pragma once

#include "ai/ai_mail.h"
#include "ai/ai_request.h"
#include "ai/chat_mail.h"

#include <chrono>
#include <string>
#include <vector>

namespace tolvex::test {

// Sunday, December 27, 2026, 09:30 UTC.
std::chrono::system_clock::time_point fixedNow();

std::chrono::sys_seconds at(int year, unsigned month, unsigned day, int hour, int minute);

// Three mails of one conversation, oldest first; the middle one has no date.
std::vector<AIMail> conversation();
// Two gathered mails: one with two notes, one without.
std::vector<ChatMail> gathered();

// The request written as the golden files hold it.
std::string goldenText(const AIRequest& request);
// The golden file's text (empty when missing).
std::string readGolden(const std::string& name);
// The request a golden file holds.
AIRequest readGoldenRequest(const std::string& name);
// Compares with the golden file, or rewrites it when asked to.
void expectGolden(const std::string& name, const AIRequest& request);

} // namespace tolvex::test
