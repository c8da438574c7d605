// The agent server and the command line on a store whose write-ahead log is found damaged while they run:
// a changing tool answers with the error that names the log, and the reading tools still answer.
#include "mail_tools_fixture.h"
#include "store/sql/store_damage.h"
#include "support/running_log_damage.h"

#include <chrono>
#include <thread>

namespace tolvex::test {
namespace {

class MailToolsDamage : public MailToolsFixture {};

TEST_F(MailToolsDamage, AChangeAnswersWithTheDamageNamingTheLogAndReadsGoOn) {
    const std::int64_t first = save(message(ann, "INBOX", 1, "First"));
    const RunningLogDamage damage(databasePath(), mailToolsKey());
    // A write of the process's own: its commit finds the log past its limit and starts a checkpoint.
    save(message(ann, "INBOX", 2, "Second"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!store_->damage() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(store_->damage()) << "the damage was never found";

    const MCPToolResult answer = run("archive", "{\"ids\":[" + std::to_string(first) + "]}");
    EXPECT_TRUE(answer.isError);
    EXPECT_NE(answer.text.find("Nothing was changed."), std::string::npos) << answer.text;
    EXPECT_NE(answer.text.find("The mail database is damaged: frame " +
                               std::to_string(damage.damagedFrame()) + " of its write-ahead log " +
                               damage.log().string()),
              std::string::npos)
        << answer.text;
    EXPECT_TRUE(store_->fetchPendingChanges(ann).empty());

    const MCPToolResult listed = run("list_mail", "{}");
    EXPECT_FALSE(listed.isError) << listed.text;
    EXPECT_NE(listed.text.find("Second"), std::string::npos) << listed.text;
}

} // namespace
} // namespace tolvex::test
