/*
 * Turns recorded network activity into display texts: connection kinds into reasons, host and port
 * into a destination, and times into localized dates. The two date functions each keep a formatter
 * per thread and share one helper that converts the time for ICU and returns UTF-8.
 */
#include "gui/logic/network_activity_text.h"

#include <unicode/datefmt.h>
#include <unicode/unistr.h>

#include <chrono>
#include <map>
#include <memory>

namespace tolvex {

namespace {

// A formatter that ICU could not create gives an empty text. UDate counts milliseconds since the
// Unix epoch, so finer parts of the time are dropped.
std::string format(icu::DateFormat* formatter, Timestamp at) {
    if (formatter == nullptr) {
        return {};
    }
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch());
    icu::UnicodeString text;
    formatter->format(static_cast<UDate>(milliseconds.count()), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

std::string networkReason(const std::string& kind) {
    // Built on the first call and just read afterwards, so threads can share it.
    static const std::map<std::string, std::string> reasons = {
        {"imap", "Mail sync (IMAP)"},
        {"imapPush", "New-mail push (IDLE)"},
        {"smtp", "Sending (SMTP)"},
        {"unsubscribe", "One-click unsubscribe"},
        {"remoteContent", "Images you loaded"},
        {"browser", "Opened in your browser"},
        {"ai", "AI you chose (text you asked about)"},
        {"oauth", "Sign-in (Microsoft or Google)"},
        {"update", "Update check (you asked)"},
        {"logo", "Sender logos (you turned on)"},
    };
    const auto found = reasons.find(kind);
    return found == reasons.end() ? kind : found->second;
}

// Repeated kinds are not merged: "imap" given twice shows its reason twice. An empty list gives an
// empty string.
std::string networkReasons(const std::vector<std::string>& kinds) {
    std::string joined;
    for (const std::string& kind : kinds) {
        if (!joined.empty()) {
            joined += ", ";
        }
        joined += networkReason(kind);
    }
    return joined;
}

std::string networkDestination(const std::string& host, const std::optional<std::int64_t> port) {
    return port ? host + ":" + std::to_string(*port) : host;
}

// Made once per thread: the tables format up to 500 dates on every refresh.
std::string networkLastSeenText(const Timestamp at) {
    // Formatting changes a formatter's internal state, so threads must not share one without a
    // lock. The locale and time zone are taken when the thread makes its first call.
    thread_local const std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort));
    return format(formatter.get(), at);
}

std::string networkTimeText(const Timestamp at) {
    // Separate from the formatter above because the style is fixed at creation.
    thread_local const std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort));
    return format(formatter.get(), at);
}

} // namespace tolvex
