// One mail command for a script or a person at a terminal: the arguments become one call of one mail
// tool, and its answer becomes the text to print (aligned lines for the listing tools) with an exit
// status. No state; parsing and rendering are pure, the tool call is awaited on the calling task.
#pragma once

#include "mcp/mcp_tool_provider.h"
#include "platform/any_json.h"
#include "platform/async/task.h"

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolvex {

struct MailCLI {
    MailCLI() = delete;

    struct Outcome {
        // What to print, without a final line break; safe for a terminal (no control sequences).
        std::string output;
        // 0 done, 1 the tool reported a failure, 2 wrong usage.
        int exitCode = 0;

        bool operator==(const Outcome&) const = default;
    };

    // The tool call a command line asks for.
    struct Call {
        std::string tool;
        AnyJSON arguments;
        // "--json": the tool's text is printed unchanged.
        bool json = false;
        // "--body -": standard input becomes "body" when the call is carried out.
        bool bodyFromInput = false;
    };

    static const std::string& usage();

    // The arguments read without calling anything: the call to make, or the outcome when they are
    // answered at once (help, usage faults). Standard input is not read here.
    static std::variant<Outcome, Call> parse(const std::vector<std::string>& arguments);

    // Reads standard input for "--body -", calls the tool as the client "tolvex" and makes its answer
    // the outcome. Never throws.
    static Task<Outcome> carryOut(Call call, std::shared_ptr<const MCPToolProvider> tools,
                                  std::function<std::string()> readInput);

    // Runs the command `arguments[0]` with the rest of the arguments through `tools` as the client
    // "tolvex". `readInput` gives all of standard input; it is called only for "--body -". Never throws.
    static Task<Outcome> run(std::vector<std::string> arguments, std::shared_ptr<const MCPToolProvider> tools,
                             std::function<std::string()> readInput);

    // A listing tool's result as aligned lines; the text unchanged when it holds no JSON object.
    static std::string renderText(std::string_view text, std::string_view tool);
    static std::string messageLine(const AnyJSON& message);
    // "YYYY-MM-DD HH:MM" in the process's time zone.
    static std::string shortDate(std::time_t moment);
    // A whole argument read as strtod reads it in the POSIX locale; none when anything is left over.
    static std::optional<double> number(const std::string& argument);
    // The text with invalid UTF-8 repaired, CR LF made LF, and every other control character but LF and
    // TAB (C0, DEL, C1) and every direction control (U+202E among them) replaced by U+FFFD, so that mail
    // text cannot drive the terminal nor turn what follows it around.
    static std::string terminalSafe(std::string_view text);
    // A field shown on one line of a listing: TAB, CR and LF become blanks, which keep the columns.
    static std::string oneLine(std::string_view text);
};

} // namespace tolvex
