/*
 * Turns the words of one command into a call of a mail tool, and the tool's answer into terminal
 * text. parse gives either a finished outcome (help, a usage fault) or a Call; carryOut adds a
 * draft body from standard input if asked, awaits the tool and renders listings from the JSON in
 * its answer. run joins the two steps. Tool answers, and faults that repeat the user's words, pass
 * through terminalSafe as the last step before they leave.
 */
#include "mcp/mail_cli.h"

#include "platform/utf8_repair.h"
#include "store/text/direction_controls.h"
#include "store/text/grapheme_clusters.h"
#include "store/text/text_width.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <locale.h>
#include <map>
#include <set>

namespace tolvex {

namespace {

constexpr const char* client = "tolvex";
const std::set<std::string> helpWords{"help", "--help", "-h"};
// The six change commands: the tool, and the boolean argument it adds (none for the moves).
struct ChangeCommand {
    const char* tool;
    const char* flag;
    bool value;
};
const std::map<std::string, ChangeCommand> changeCommands{
    {"archive", {"archive", nullptr, false}},   {"trash", {"trash", nullptr, false}},
    {"flag", {"set_flag", "flagged", true}},    {"unflag", {"set_flag", "flagged", false}},
    {"mark-read", {"mark_read", "read", true}}, {"mark-unread", {"mark_read", "read", false}},
};
// Each of these takes the next word as its value, whatever it looks like: in `--subject --json`
// the subject is "--json".
const std::set<std::string> valueOptions{"--account", "--limit", "--to",   "--cc",
                                         "--subject", "--body",  "--reply"};

// For an unknown command or option: the whole help follows the message. fault below is for a known
// command with wrong arguments and gives the one line alone. Both end with status 2.
MailCLI::Outcome usageFault(const std::string& text) {
    return {"tolvex: " + text + "\n\n" + MailCLI::usage(), 2};
}

MailCLI::Outcome fault(const std::string& text) {
    return {"tolvex: " + text, 2};
}

// Shared by parse, which checks a body given as an argument, and carryOut, which checks one read
// from standard input.
constexpr const char* draftBodyFault = "draft needs --body (or --body - with text on stdin)";

// Empty text counts as blank too.
bool isBlank(const std::string& text) {
    return text.find_first_not_of(" \t\n\r\v\f") == std::string::npos;
}

// The tools' answers name their agent tools; on the command line the commands are named instead.
std::string inCommandLineWords(std::string text) {
    static const std::vector<std::pair<std::string, std::string>> words{
        {"Use list_accounts to see folder names.", "Use tolvex accounts to see folder names."},
        {"Ids come from list_mail or search_mail.", "Ids come from tolvex list or tolvex search."},
        {"id (a number from list_mail or search_mail) is required.",
         "id (a number from tolvex list or tolvex search) is required."},
    };
    for (const auto& [agent, commandLine] : words) {
        // Only the end of an answer is compared, so the same sentence quoted further up stays as
        // it is.
        if (text.ends_with(agent)) {
            text.replace(text.size() - agent.size(), agent.size(), commandLine);
        }
    }
    return text;
}

// Lets a folder name or a search go without quotes: `list Sent Items` asks for "Sent Items".
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

std::string_view trimmedSpacesAndTabs(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t");
    // Text of blanks alone has no last character to cut at, so it is answered before the cut is
    // worked out.
    if (begin == std::string_view::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// The "--to" and "--cc" values: pieces between commas, empty ones dropped, the rest trimmed.
AnyJSON addressPieces(std::string_view value) {
    AnyJSON::Array pieces;
    std::size_t start = 0;
    // For "a@x,b@y" the commas are taken at 3 and, for want of another, at the size 7; start then
    // becomes 8 and the loop ends. `<=` lets a trailing comma give one last empty piece, which is
    // dropped.
    while (start <= value.size()) {
        const std::size_t comma = std::min(value.find(',', start), value.size());
        const std::string_view piece = value.substr(start, comma - start);
        if (!piece.empty()) {
            pieces.emplace_back(std::string(trimmedSpacesAndTabs(piece)));
        }
        start = comma + 1;
    }
    return pieces;
}

// A missing member, or one of another type, reads as empty text, so one odd entry does not stop a
// listing. The three readers below follow the same rule with 0, false and an empty array.
std::string textMember(const AnyJSON& value, std::string_view key) {
    const std::optional<AnyJSON> member = value[key];
    const std::string* text = member ? member->stringValue() : nullptr;
    return text ? *text : std::string();
}

long long numberMember(const AnyJSON& value, std::string_view key) {
    const std::optional<AnyJSON> member = value[key];
    const std::optional<double> number = member ? member->numberValue() : std::nullopt;
    // Converting a double outside the range of long long is undefined; 9e18 lies just below that
    // limit of about 9.22e18.
    if (!number || !std::isfinite(*number) || std::fabs(*number) > 9e18) {
        return 0;
    }
    return static_cast<long long>(std::trunc(*number));
}

bool flagMember(const AnyJSON& value, std::string_view key) {
    const std::optional<AnyJSON> member = value[key];
    return member && member->boolValue() == true;
}

AnyJSON::Array arrayMember(const AnyJSON& value, std::string_view key) {
    const std::optional<AnyJSON> member = value[key];
    const AnyJSON::Array* elements = member ? member->arrayValue() : nullptr;
    return elements ? *elements : AnyJSON::Array{};
}

// The moment of an ISO 8601 date and time with a time zone ("Z" or an offset); none otherwise.
std::optional<std::time_t> isoMoment(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, consumed = 0;
    // %n stores how many characters were read. "2024-05-06T07:08:09" has 19, so a shorter form
    // such as "2024-5-6T7:8:9" is refused even though all six numbers were found.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second,
                    &consumed) != 6 ||
        consumed != 19) {
        return std::nullopt;
    }
    std::size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        // Fractions of a second are skipped, as the result counts whole seconds.
        ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            ++at;
        }
    }
    long offset = 0;
    const std::string zone = text.substr(at);
    if (zone == "Z") {
        offset = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int zoneHours = 0, zoneMinutes = 0;
        if (std::sscanf(zone.c_str() + 1, "%2d:%2d", &zoneHours, &zoneMinutes) != 2) {
            return std::nullopt;
        }
        // "+02:00" gives 7200 and "-05:30" gives -19800.
        offset = (zone[0] == '-' ? -1 : 1) * (zoneHours * 3600L + zoneMinutes * 60L);
    } else {
        return std::nullopt;
    }
    // Second 60 is let through for leap seconds. The day is checked against 31 only; timegm
    // carries a surplus over, so 31 April becomes 1 May.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    std::tm fields{};
    // std::tm counts years from 1900 and months from 0.
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // timegm reads the fields as UTC whatever the local zone, and the offset is then taken off:
    // 12:00 at +02:00 is 10:00 UTC.
    return timegm(&fields) - offset;
}

// The text followed by spaces up to `width` terminal columns, counted by the terminal toolkit's rule.
std::string padded(std::string text, int width) {
    const int columns = TextWidth::width(text);
    // Text that is already wider is returned uncut, so a caller that needs a fixed column must
    // shorten it first.
    if (columns < width) {
        text.append(static_cast<std::size_t>(width - columns), ' ');
    }
    return text;
}

// One line for each account's address, with its folders indented below it, such as "  Inbox  3
// unread"; a folder with nothing unread shows its name alone.
std::string renderAccounts(const AnyJSON& value) {
    std::vector<std::string> lines;
    for (const AnyJSON& account : arrayMember(value, "accounts")) {
        lines.push_back(textMember(account, "email"));
        for (const AnyJSON& folder : arrayMember(account, "folders")) {
            std::string line = "  " + textMember(folder, "name");
            if (const long long unread = numberMember(folder, "unread"); unread >= 1) {
                line += "  " + std::to_string(unread) + " unread";
            }
            lines.push_back(line);
        }
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += (i > 0 ? "\n" : "") + lines[i];
    }
    return text;
}

} // namespace

// Built once and returned by reference. Help prints it with status 0; an empty command line or an
// unknown word prints it with status 2.
const std::string& MailCLI::usage() {
    static const std::string text =
        "tolvex                      open the terminal mail client\n"
        "tolvex accounts             accounts and folders with unread counts\n"
        "tolvex list [folder]        newest messages (default: inbox; also flagged, sent, drafts, archive, "
        "trash, junk, or a folder name)\n"
        "tolvex search <words>       search mail on this computer (filters: from:x is:unread is:flagged "
        "has:attachment)\n"
        "tolvex read <id>            print a message (--thread for the whole conversation)\n"
        "tolvex archive <id>...      archive        tolvex trash <id>...       move to Trash\n"
        "tolvex flag <id>...         flag           tolvex unflag <id>...\n"
        "tolvex mark-read <id>...                   tolvex mark-unread <id>...\n"
        "tolvex draft --to a@x,b@y --subject \"...\" --body \"...\"   save a draft (--reply <id> to answer a "
        "message; --body - reads stdin)\n"
        "\n"
        "Options: --account <email>   --unread   --limit <n>   --json\n"
        "Changes are queued; the Tolvex Mail app sends them (at once if it is open). Nothing is sent as mail "
        "by "
        "these commands.\n"
        "Exit codes: 0 ok, 1 failed, 2 wrong usage.";
    return text;
}

std::optional<double> MailCLI::number(const std::string& argument) {
    // strtod skips leading white space; the whole argument must be the number.
    if (argument.empty() || std::isspace(static_cast<unsigned char>(argument.front()))) {
        return std::nullopt;
    }
    // Numbers are read by the "C" locale, so the decimal sign is a point whatever the user's
    // locale says. The locale object is made on first use and kept for the life of the process.
    static const locale_t posix = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    char* end = nullptr;
    const double value = strtod_l(argument.c_str(), &end, posix);
    // "12x" stops at the "x" and is refused, while "1e3" is read to its end and gives 1000.
    if (end != argument.c_str() + argument.size()) {
        return std::nullopt;
    }
    return value;
}

std::string MailCLI::shortDate(std::time_t moment) {
    std::tm local{};
    localtime_r(&moment, &local);
    char text[64];
    // Shown in the local time zone. With a four-digit year the text is 16 characters long, the
    // width messageLine leaves blank for a missing date.
    std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min);
    return text;
}

// Builds one row: the id in 7 columns, three marks and a blank, the date in 16, two blanks, the
// sender in 25, then the subject. With one-column marks the subject starts after 7 + 4 + 16 + 2 +
// 25 = 54 columns; an id longer than 7 digits pushes the rest to the right.
std::string MailCLI::messageLine(const AnyJSON& message) {
    std::string line = padded(std::to_string(numberMember(message, "id")), 7);
    line += flagMember(message, "unread") ? "\xe2\x97\x8f" : " ";
    line += flagMember(message, "flagged") ? "\xe2\x9a\x91" : " ";
    line += flagMember(message, "has_attachment") ? "+" : " ";
    line += " ";
    const std::optional<std::time_t> date = isoMoment(textMember(message, "date"));
    // A date that cannot be read leaves blanks, so the columns after it stay in line.
    line += date ? shortDate(*date) : std::string(16, ' ');
    line += "  ";
    // "Shop <a@x>" is shown as "Shop"; without " <" the search finds nothing and the whole text is
    // kept.
    const std::string from = textMember(message, "from");
    // Measured as the terminal will show it: control characters become one-column replacement marks.
    const std::string name = terminalSafe(oneLine(from.substr(0, from.find(" <"))));
    std::string cut;
    int columns = 0;
    // Cut between grapheme clusters, not bytes, so an accent or a joined emoji is never split from
    // its base.
    for (const std::string& character : GraphemeClusters::split(name)) {
        columns += TextWidth::characterWidth(character);
        // Tested before the character is added: with 23 columns used, a two-column character would
        // make 25 and is left out. A limit of 24 in a field of 25 keeps at least one blank before
        // the subject.
        if (columns > 24) {
            break;
        }
        cut += character;
    }
    line += padded(cut, 25);
    // The subject comes last and is not cut; oneLine keeps a line break in it from starting
    // another row.
    line += oneLine(textMember(message, "subject"));
    return line;
}

std::string MailCLI::renderText(std::string_view text, std::string_view tool) {
    // The JSON is taken from the first "{" to the last "}", so words before or after it do not
    // matter. An answer without such a pair, or one that does not decode, is returned unchanged.
    const std::size_t open = text.find('{');
    const std::size_t close = text.rfind('}');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return std::string(text);
    }
    AnyJSON value;
    try {
        value = AnyJSON::decode(text.substr(open, close - open + 1));
    } catch (const std::exception&) {
        return std::string(text);
    }
    if (tool == "list_accounts") {
        return renderAccounts(value);
    }
    const AnyJSON::Array messages = arrayMember(value, "messages");
    // Apart from list_accounts, the value is taken for a message listing; a missing "messages"
    // member reads as an empty one.
    if (messages.empty()) {
        return "No messages.";
    }
    std::string lines;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        lines += (i > 0 ? "\n" : "") + messageLine(messages[i]);
    }
    return lines;
}

// Each character is replaced by one blank, so CR LF becomes two.
std::string MailCLI::oneLine(std::string_view text) {
    std::string line(text);
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    return line;
}

// Replaces control characters in text meant for the terminal, keeping line feeds and tabs. An
// escape sequence such as ESC "[31m" loses its ESC to U+FFFD, and the rest shows as plain
// characters. The text is repaired first because the byte checks below count on valid UTF-8.
std::string MailCLI::terminalSafe(std::string_view text) {
    std::string repaired;
    appendRepairedUtf8(repaired, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    std::string safe;
    safe.reserve(repaired.size());
    const std::string replacement = "\xef\xbf\xbd";
    for (std::size_t i = 0; i < repaired.size(); ++i) {
        const auto byte = static_cast<unsigned char>(repaired[i]);
        // A carriage return without a line feed falls through to the next test and is replaced: it
        // would send the cursor back to overwrite the line.
        if (byte == '\r' && i + 1 < repaired.size() && repaired[i + 1] == '\n') {
            continue; // CR LF becomes LF
        }
        if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7f) {
            safe += replacement;
        } else if (byte == 0xc2 && i + 1 < repaired.size() &&
                   static_cast<unsigned char>(repaired[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(repaired[i + 1]) <= 0x9f) {
            safe += replacement; // U+0080 to U+009F
            // The character takes two bytes and gets one mark; this skips the second byte, and the
            // loop steps past the first.
            ++i;
        } else if (const std::size_t control = directionControlLength(std::string_view(repaired).substr(i))) {
            safe += replacement;
            // The loop adds the last step itself: a control of three bytes moves i by two here and
            // by one there.
            i += control - 1;
        } else {
            safe += static_cast<char>(byte);
        }
    }
    return safe;
}

// First sorts the words into options with values, switches and positional words, in whatever order
// they come; then the command picks what it needs. A known option that the command has no use for
// is no fault: `archive 5 --unread` ignores the switch. --account and --limit are handed on for
// every command.
std::variant<MailCLI::Outcome, MailCLI::Call> MailCLI::parse(const std::vector<std::string>& arguments) {
    // For outcomes that repeat the user's own words, which may hold control characters.
    const auto safe = [](Outcome outcome) {
        outcome.output = terminalSafe(outcome.output);
        return outcome;
    };
    if (arguments.empty()) {
        return Outcome{usage(), 2};
    }
    const std::string& command = arguments.front();
    // Help counts only as the first word: `list --help` ends as an unknown option.
    if (helpWords.contains(command)) {
        return Outcome{usage(), 0};
    }

    std::map<std::string, std::string> options;
    std::set<std::string> switches;
    std::vector<std::string> positional;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (valueOptions.contains(argument)) {
            if (i + 1 == arguments.size()) {
                return safe(fault(argument + " needs a value"));
            }
            // Takes the value and steps over it; of a repeated option the last value stays.
            options[argument] = arguments[++i];
        } else if (argument.rfind("--", 0) == 0) {
            // Only a double dash marks an option, so a word such as "-5" goes on as positional.
            if (argument != "--json" && argument != "--unread" && argument != "--thread") {
                return safe(usageFault("unknown option " + argument));
            }
            switches.insert(argument);
        } else {
            positional.push_back(argument);
        }
    }

    Call call;
    call.json = switches.contains("--json");
    AnyJSON::Object toolArguments;
    if (const auto account = options.find("--account"); account != options.end()) {
        toolArguments.emplace("account", account->second);
    }
    if (const auto limit = options.find("--limit"); limit != options.end()) {
        // Only the form is checked here; the number goes to the tool with no check of its range.
        const std::optional<double> value = number(limit->second);
        if (!value) {
            return fault("--limit needs a number");
        }
        toolArguments.emplace("limit", *value);
    }

    // One word that is no number voids the whole list, so `archive 5 x 7` archives nothing rather
    // than a part.
    const auto ids = [&]() -> std::optional<AnyJSON> {
        if (positional.empty()) {
            return std::nullopt;
        }
        AnyJSON::Array numbers;
        for (const std::string& argument : positional) {
            const std::optional<double> value = number(argument);
            if (!value) {
                return std::nullopt;
            }
            numbers.emplace_back(*value);
        }
        return AnyJSON(std::move(numbers));
    };
    if (command == "accounts") {
        call.tool = "list_accounts";
    } else if (command == "list") {
        call.tool = "list_mail";
        if (!positional.empty()) {
            toolArguments.emplace("folder", joined(positional));
        }
        if (switches.contains("--unread")) {
            toolArguments.emplace("unread_only", true);
        }
    } else if (command == "search") {
        call.tool = "search_mail";
        if (positional.empty()) {
            return fault("search needs something to search for");
        }
        toolArguments.emplace("query", joined(positional));
    } else if (command == "read") {
        call.tool = "read_message";
        const std::optional<double> id = positional.size() == 1 ? number(positional[0]) : std::nullopt;
        if (!id) {
            return fault("read needs one message id");
        }
        toolArguments.emplace("id", *id);
        if (switches.contains("--thread")) {
            toolArguments.emplace("include_thread", true);
        }
    } else if (const auto change = changeCommands.find(command); change != changeCommands.end()) {
        // `unflag 5 7` becomes set_flag with ids [5, 7] and flagged false; `archive 5` gets the
        // ids alone.
        call.tool = change->second.tool;
        std::optional<AnyJSON> list = ids();
        if (!list) {
            return safe(fault(command + " needs message ids (numbers from list or search)"));
        }
        toolArguments.emplace("ids", std::move(*list));
        if (change->second.flag != nullptr) {
            toolArguments.emplace(change->second.flag, change->second.value);
        }
    } else if (command == "draft") {
        call.tool = "create_draft";
        const auto body = options.find("--body");
        // With "-" the body is left out of the arguments here; carryOut reads it and puts it in.
        call.bodyFromInput = body != options.end() && body->second == "-";
        if (!call.bodyFromInput) {
            if (body == options.end() || isBlank(body->second)) {
                return fault(draftBodyFault);
            }
            toolArguments.emplace("body", body->second);
        }
        // The option names without their dashes are the tool's argument names; an option not given
        // leaves its argument out.
        for (const char* name : {"to", "cc"}) {
            if (const auto value = options.find(std::string("--") + name); value != options.end()) {
                toolArguments.emplace(name, addressPieces(value->second));
            }
        }
        if (const auto subject = options.find("--subject"); subject != options.end()) {
            toolArguments.emplace("subject", subject->second);
        }
        // Checked before standard input is read, so that text typed there is not read in vain.
        if (const auto reply = options.find("--reply"); reply != options.end()) {
            const std::optional<double> id = number(reply->second);
            if (!id) {
                return fault("--reply needs a message id");
            }
            toolArguments.emplace("reply_to_id", *id);
        }
    } else {
        return safe(usageFault("unknown command " + command));
    }
    call.arguments = AnyJSON(std::move(toolArguments));
    return call;
}

Task<MailCLI::Outcome> MailCLI::carryOut(Call call, std::shared_ptr<const MCPToolProvider> tools,
                                         std::function<std::string()> readInput) {
    if (call.bodyFromInput) {
        const std::string body = readInput();
        if (isBlank(body)) {
            co_return fault(draftBodyFault);
        }
        AnyJSON::Object arguments =
            call.arguments.objectValue() ? *call.arguments.objectValue() : AnyJSON::Object{};
        // The arguments were copied out because the body has to be added to an object that parse
        // has already wrapped.
        arguments.insert_or_assign("body", body);
        call.arguments = AnyJSON(std::move(arguments));
    }
    // The arguments are moved into the call, but the tool's name is not: it decides below how the
    // answer is shown.
    const MCPToolResult result = co_await tools->call(call.tool, std::move(call.arguments), client);
    // A failure reported by the tool ends with status 1, against 2 for wrong usage.
    if (result.isError) {
        co_return Outcome{terminalSafe("tolvex: " + inCommandLineWords(result.text)), 1};
    }
    // Only these three answers are turned into columns, and --json prints them as the tool gave
    // them; terminalSafe applies either way.
    const bool listing =
        call.tool == "list_mail" || call.tool == "search_mail" || call.tool == "list_accounts";
    co_return Outcome{terminalSafe(call.json || !listing ? result.text : renderText(result.text, call.tool)),
                      0};
}

// Help and faults found by parse come back at once, with no tool called and no input read.
Task<MailCLI::Outcome> MailCLI::run(std::vector<std::string> arguments,
                                    std::shared_ptr<const MCPToolProvider> tools,
                                    std::function<std::string()> readInput) {
    std::variant<Outcome, Call> parsed = parse(arguments);
    if (Outcome* answered = std::get_if<Outcome>(&parsed)) {
        co_return std::move(*answered);
    }
    co_return co_await carryOut(std::move(std::get<Call>(parsed)), std::move(tools), std::move(readInput));
}

} // namespace tolvex
