// The AI pane's Save with the desktop's Secret Service (a private gnome-keyring), read back by secret-tool.
#include "app/model_fixture.h"
#include "app/settings/ai_key_state.h"
#include "platform/keychain.h"
#include "support/peer_process.h"
#include "support/peer_required.h"
#include "support/private_keyring.h"

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

TEST(AIPaneKeyring, SaveStoresTheTrimmedKeyAndRemoveDeletesIt) {
    if (!PrivateKeyring::available()) {
        TOLVEX_PEER_MISSING("dbus-daemon and gnome-keyring-daemon are not installed");
    }
    PrivateKeyring keyring;
    ModelFixture fixture;
    AIKeyState row(fixture.loop, Keychain::system(), [] {});
    const std::string lookup = "secret-tool lookup service com.orvand.tolvexmail.ai-key account anthropic";

    row.refresh(AIProviderKind::anthropic);
    fixture.loop.runUntilIdle();
    EXPECT_FALSE(row.hasKey());
    row.setKey("  sk-ant-test-1 \n");
    row.save();
    fixture.loop.runUntilIdle();
    EXPECT_EQ(row.keyStatus(), "Saved in your keyring");
    EXPECT_EQ(runCommand(lookup).output, "sk-ant-test-1");

    // Shown again: the stored key is known, never shown.
    AIKeyState reopened(fixture.loop, Keychain::system(), [] {});
    reopened.refresh(AIProviderKind::anthropic);
    fixture.loop.runUntilIdle();
    EXPECT_TRUE(reopened.hasKey());
    EXPECT_EQ(reopened.key(), "");
    reopened.save();
    fixture.loop.runUntilIdle();
    EXPECT_EQ(reopened.keyStatus(), "Removed");
    EXPECT_EQ(runCommand(lookup).output, "");
    // Removing what is no longer there is no failure.
    reopened.setKey(" ");
    reopened.save();
    fixture.loop.runUntilIdle();
    EXPECT_EQ(reopened.keyStatus(), "Removed");
}

} // namespace
} // namespace tolvex::test
