// The Agents and Terminal panes: switches, the accounts hidden from agents, and copying the shell lines.
#include "app/settings/shell_commands.h"
#include "gui/settings/agents_pane.h"
#include "gui/settings/command_row.h"
#include "gui/settings/terminal_pane.h"
#include "gui/settings_pane_fixture.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tolvex {
namespace {

using test::SettingsPaneFixture;

// Each test prepares accounts and settings on the fixture and only then calls open(). The pane is
// the last member and so is destroyed first, before the list its callback writes to and the model
// it was given.
struct AgentsPaneTest : ::testing::Test {
    SettingsPaneFixture fixture;
    // What the pane asked to have opened, in order; the callback only notes it and opens no
    // window.
    std::vector<std::pair<QString, std::optional<std::int64_t>>> opened;
    std::unique_ptr<AgentsPane> pane;

    // Called by the tests and not from a SetUp, so the pane finds the settings and accounts
    // already in place.
    void open() {
        pane = std::make_unique<AgentsPane>(
            fixture.model, [this](const QString& identifier, std::optional<std::int64_t> value) {
                opened.emplace_back(identifier, value);
            });
        pane->show();
        fixture.settle();
    }

    // The switches share one object name and are read in the order the pane holds them.
    // accountSwitches() is looked up by address and would not show a wrong order on screen.
    std::vector<std::string> switchOrder() const {
        std::vector<std::string> texts;
        for (QCheckBox* const box : pane->findChildren<QCheckBox*>("agentsCanSee")) {
            texts.push_back(box->text().toStdString());
        }
        return texts;
    }

    // Tells a key that was never written, nullopt, from a list that is stored but empty.
    std::optional<std::vector<std::string>> hiddenList() const {
        return fixture.defaults.stringArrayForKey("agentsHiddenAccounts");
    }
};

TEST_F(AgentsPaneTest, WithReadingOffTheOtherSwitchesAreDisabled) {
    fixture.model->accounts = std::vector<AccountConfig>{SettingsPaneFixture::account("zed@example.org"),
                                                         SettingsPaneFixture::account("ann@example.org")};
    // Set while reading is still off, to show that its switch keeps its tick and is merely
    // disabled.
    fixture.defaults.set("agentsAllowChanges", true);
    open();
    EXPECT_FALSE(pane->allowRead()->isChecked());
    EXPECT_TRUE(pane->allowChanges()->isChecked());
    EXPECT_FALSE(pane->allowChanges()->isEnabled());
    ASSERT_EQ(pane->accountSwitches().size(), 2u);
    for (const auto& [email, box] : pane->accountSwitches()) {
        EXPECT_FALSE(box->isEnabled()) << email;
    }
    // Scripts do not hang on reading, so this switch can be used from the start.
    EXPECT_TRUE(pane->allowScripts()->isEnabled());
    // Their stored values stay as they were.
    EXPECT_TRUE(fixture.defaults.boolForKey("agentsAllowChanges"));

    pane->allowRead()->click();
    EXPECT_TRUE(fixture.defaults.boolForKey("agentsAllowRead"));
    EXPECT_TRUE(pane->allowChanges()->isEnabled());
    for (const auto& [email, box] : pane->accountSwitches()) {
        EXPECT_TRUE(box->isEnabled()) << email;
    }
    pane->allowScripts()->click();
    EXPECT_TRUE(fixture.defaults.boolForKey("agentsAllowScripts"));
}

// Hides both accounts, shows one again, then goes on with a single account.
TEST_F(AgentsPaneTest, AccountSwitchesWriteTheSortedHiddenList) {
    fixture.defaults.set("agentsAllowRead", true);
    fixture.model->accounts = std::vector<AccountConfig>{SettingsPaneFixture::account("zed@example.org"),
                                                         SettingsPaneFixture::account("ann@example.org")};
    open();
    EXPECT_EQ(switchOrder(),
              (std::vector<std::string>{"Agents can see zed@example.org", "Agents can see ann@example.org"}));
    // The switches are asked for again after each settle(), so no pointer is kept over an update
    // of the pane. at() throws if the account has no switch.
    pane->accountSwitches().at("zed@example.org")->click();
    fixture.settle();
    pane->accountSwitches().at("ann@example.org")->click();
    fixture.settle();
    // Zed was hidden first, yet ann comes first: the list is sorted, following neither the clicks
    // nor the order of the accounts.
    EXPECT_EQ(hiddenList(), (std::vector<std::string>{"ann@example.org", "zed@example.org"}));
    EXPECT_FALSE(pane->accountSwitches().at("zed@example.org")->isChecked());
    pane->accountSwitches().at("zed@example.org")->click();
    fixture.settle();
    EXPECT_EQ(hiddenList(), std::vector<std::string>{"ann@example.org"});

    // Alone, a hidden account keeps its switch until it is visible again; then the switch goes.
    fixture.model->accounts = std::vector<AccountConfig>{SettingsPaneFixture::account("ann@example.org")};
    fixture.settle();
    ASSERT_EQ(pane->accountSwitches().size(), 1u);
    EXPECT_FALSE(pane->accountSwitches().at("ann@example.org")->isChecked());
    pane->accountSwitches().at("ann@example.org")->click();
    fixture.settle();
    // The key stays, with an empty list; a removed key would give nullopt and fail here.
    EXPECT_EQ(hiddenList(), std::vector<std::string>{});
    EXPECT_TRUE(pane->accountSwitches().empty());
}

// Checks the copied text against the line on screen, then that the button for the activity window
// asks for "agents".
TEST_F(AgentsPaneTest, CopyPutsTheShownLineOnTheClipboard) {
    open();
    CommandRow* const row = pane->commandRow();
    EXPECT_EQ(row->command().toStdString(),
              ShellCommands::connectCommand(ShellCommands::runningExecutable()));
    // rfind with position 0 can match only at the very start, so this tests for a prefix; the path
    // after it differs from machine to machine.
    EXPECT_EQ(row->command().toStdString().rfind("claude mcp add tolvex-mail -- ", 0), 0u);
    EXPECT_EQ(row->copyButton()->text(), QStringLiteral("Copy"));
    // Filled with other text first, so a Copy that does nothing cannot pass on what was there
    // before.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    row->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), row->line()->text());
    EXPECT_EQ(row->copyButton()->text(), QStringLiteral("Copied"));
    // A second click must leave the label as it is, not turn it back to "Copy".
    row->copyButton()->click();
    EXPECT_EQ(row->copyButton()->text(), QStringLiteral("Copied"));

    pane->findChild<QPushButton*>("agentActivity")->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front().first, QStringLiteral("agents"));
}

// The terminal pane takes no model and no callback, so open() is not called and the agents pane
// stays null.
TEST_F(AgentsPaneTest, TheTerminalPaneCopiesItsInstallLine) {
    TerminalPane terminal;
    terminal.show();
    CommandRow* const row = terminal.commandRow();
    EXPECT_EQ(row->command().toStdString(),
              ShellCommands::installCommand(ShellCommands::runningExecutable()));
    EXPECT_EQ(row->command().toStdString().rfind("mkdir -p ~/.local/bin && ln -sf ", 0), 0u);
    row->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), row->line()->text());
    EXPECT_EQ(row->copyButton()->text(), QStringLiteral("Copied"));
    // A pane built anew starts with "Copy".
    TerminalPane again;
    // The first pane still says "Copied" at this point, so the state belongs to each row and is
    // not shared.
    EXPECT_EQ(again.commandRow()->copyButton()->text(), QStringLiteral("Copy"));
}

} // namespace
} // namespace tolvex
