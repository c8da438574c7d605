// API keys saved into the desktop's Secret Service, read back by secret-tool.
#include "app/ai_config.h"
#include "app/model_fixture.h"
#include "platform/keychain.h"
#include "support/peer_process.h"
#include "support/peer_required.h"
#include "support/private_keyring.h"

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

TEST(AIConfigKeyring, SavedKeysAreItemsThatSecretToolReads) {
    if (!PrivateKeyring::available()) {
        TOLVEX_PEER_MISSING("dbus-daemon and gnome-keyring-daemon are not installed");
    }
    // Set up before the system keychain is opened, so that the keys go to this keyring; being
    // declared first, it is also destroyed last.
    PrivateKeyring keyring;
    ModelFixture fixture;
    const Keychain keychain = Keychain::system();
    ASSERT_TRUE(runToEnd(fixture.loop, saveAPIKey(keychain, "  sk-test-1\n", AIProviderKind::openAI)).value);
    // Reading through another program checks the service and account the item is filed under,
    // which loadAPIKey alone could not show.
    EXPECT_EQ(runCommand("secret-tool lookup service com.orvand.tolvexmail.ai-key account openAI").output,
              "sk-test-1");
    const auto loaded = runToEnd(fixture.loop, loadAPIKey(keychain, AIProviderKind::openAI));
    ASSERT_TRUE(loaded.value);
    EXPECT_EQ(*loaded.value, "sk-test-1");
    // A key of only spaces trims to nothing, so no item is left and secret-tool prints nothing.
    ASSERT_TRUE(runToEnd(fixture.loop, saveAPIKey(keychain, " ", AIProviderKind::openAI)).value);
    EXPECT_EQ(runCommand("secret-tool lookup service com.orvand.tolvexmail.ai-key account openAI").output,
              "");
}

} // namespace
} // namespace tolvex::test
