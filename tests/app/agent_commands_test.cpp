// The shell lines of the Agents and Terminal panes, run by sh against stub programs, and the agent switches.
#include "app/agent_visibility.h"
#include "app/settings/agent_settings.h"
#include "app/settings/shell_commands.h"
#include "platform/user_defaults.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tolvex::test {
namespace {

// The arguments a stub received, one per NUL-terminated piece.
std::vector<std::string> argumentsIn(const std::filesystem::path& file) {
    std::ifstream input(file, std::ios::binary);
    std::vector<std::string> arguments;
    std::string argument;
    while (std::getline(input, argument, '\0')) {
        arguments.push_back(argument);
    }
    return arguments;
}

struct ShellLines : ::testing::Test {
    TempDir folder;

    ShellLines() {
        std::filesystem::create_directories(folder / "bin");
        for (const char* name : {"claude", "ln"}) {
            const std::filesystem::path stub = folder / "bin" / name;
            std::ofstream(stub) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$OUT/"
                                << name << ".args\"\n";
            std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
        }
    }

    // Runs the line with sh, the stubs first on PATH and HOME in the test's folder.
    void run(const std::string& line) {
        std::filesystem::remove(folder / "claude.args");
        std::filesystem::remove(folder / "ln.args");
        const std::string home = (folder / "home").string();
        std::filesystem::create_directories(home);
        const CommandResult result = runCommand(
            "env PATH=" + shellQuote((folder / "bin").string()) + ":\"$PATH\" HOME=" + shellQuote(home) +
            " OUT=" + shellQuote(folder.path().string()) + " x='expanded' sh -c " + shellQuote(line));
        ASSERT_EQ(result.exitCode, 0) << line << "\n" << result.output;
    }
};

TEST_F(ShellLines, EachLineHandsItsProgramExactlyThePath) {
    const std::vector<std::string> folders = {
        "/usr/bin",        "/opt/My Apps",   "/opt/a$HOME$x",
        "/opt/say \"hi\"", "/opt/`echo no`", "/opt/back\\slash\\",
        "/opt/it's $x ok", "/opt/'\"$`\\'",  "",
    };
    for (const std::string& place : folders) {
        const std::string executable = place.empty() ? "" : place + "/tolvex-mail";
        const std::string connect = ShellCommands::connectCommand(executable);
        run(connect);
        EXPECT_EQ(argumentsIn(folder / "claude.args"),
                  (std::vector<std::string>{"mcp", "add", "tolvex-mail", "--", executable, "--mcp"}))
            << connect;

        const std::string install = ShellCommands::installCommand(executable);
        run(install);
        const std::string launcher = place.empty() ? "" : place + "/tolvex";
        EXPECT_EQ(argumentsIn(folder / "ln.args"),
                  (std::vector<std::string>{"-sf", launcher, (folder / "home/.local/bin/tolvex").string()}))
            << install;
        EXPECT_TRUE(std::filesystem::is_directory(folder / "home/.local/bin"));
    }
}

TEST_F(ShellLines, PlainPathsKeepTheirDoubleQuotes) {
    EXPECT_EQ(ShellCommands::connectCommand("/opt/My Apps/tolvex-mail"),
              "claude mcp add tolvex-mail -- \"/opt/My Apps/tolvex-mail\" --mcp");
    EXPECT_EQ(ShellCommands::connectCommand(""), "claude mcp add tolvex-mail -- \"\" --mcp");
    EXPECT_EQ(ShellCommands::installCommand("/usr/bin/tolvex-mail"),
              "mkdir -p ~/.local/bin && ln -sf \"/usr/bin/tolvex\" ~/.local/bin/tolvex");
    EXPECT_EQ(ShellCommands::quoted("/a$b/it's"), "'/a$b/it'\\''s'");
    EXPECT_EQ(ShellCommands::runningExecutable(), std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_NE(ShellCommands::runningExecutable().find("agent_commands_test"), std::string::npos);
}

AccountConfig account(const std::string& email) {
    AccountConfig config;
    config.email = email;
    return config;
}

TEST(AgentSwitches, WhoGetsASwitch) {
    const std::vector<AccountConfig> one = {account("ann@x.org")};
    const std::vector<AccountConfig> two = {account("ben@x.org"), account("ann@x.org")};
    struct Case {
        const std::vector<AccountConfig>* accounts;
        std::set<std::string> hidden;
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases = {
        {&one, {}, {}},
        // Hidden and alone: still switchable, or it could never be shown to agents again.
        {&one, {"ann@x.org"}, {"ann@x.org"}},
        {&one, {"gone@x.org"}, {}},
        {&two, {}, {"ben@x.org", "ann@x.org"}},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(AgentSettings::accountSwitches(*entry.accounts, entry.hidden), entry.shown);
    }
}

TEST(AgentSwitches, HiddenAccountsAreStoredSortedWithoutDuplicates) {
    TempDir folder;
    UserDefaults defaults(folder / "settings.json");
    EXPECT_TRUE(AgentSettings::hiddenAccounts(defaults).empty());
    setHiddenFromAgents(defaults, true, "zed@x.org");
    setHiddenFromAgents(defaults, true, "ann@x.org");
    setHiddenFromAgents(defaults, true, "zed@x.org");
    EXPECT_EQ(defaults.stringArrayForKey("agentsHiddenAccounts"),
              (std::vector<std::string>{"ann@x.org", "zed@x.org"}));
    setHiddenFromAgents(defaults, false, "zed@x.org");
    EXPECT_EQ(AgentSettings::hiddenAccounts(defaults), (std::set<std::string>{"ann@x.org"}));
    defaults.set("agentsHiddenAccounts", "not a list");
    EXPECT_TRUE(AgentSettings::hiddenAccounts(defaults).empty());
}

} // namespace
} // namespace tolvex::test
