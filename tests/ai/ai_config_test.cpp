// The saved AI choice, the API keys and the provider factory.
#include "ai/make_ai_provider.h"
#include "ai/open_ai_compatible_provider.h"
#include "app/model_fixture.h"
#include "platform/keychain.h"

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

// The order of the members matters: keychain is built from fixture.secrets, so fixture must come
// first. Both use the same store, and a failure set on fixture.secrets reaches the keychain.
struct AIConfigTest : ::testing::Test {
    ModelFixture fixture;
    Keychain keychain{fixture.secrets};

    Outcome<std::shared_ptr<const AIProvider>> make(AIConfig config) {
        return runToEnd(fixture.loop, makeAIProvider(std::move(config), nullptr, keychain));
    }
};

TEST_F(AIConfigTest, UnreadableEntriesReadAsOff) {
    // Nothing has been saved yet, which also reads as off.
    EXPECT_EQ(loadAIConfig(fixture.defaults), AIConfig{});
    // In turn: an unknown kind, a missing address, a model that is not a string, and an entry that
    // is not an object. The result must be the complete default, with no field kept from the
    // entry.
    const std::vector<nlohmann::json> entries = {
        {{"kind", "foo"}, {"model", ""}, {"baseURL", ""}},
        {{"kind", "openAI"}, {"model", "m"}},
        {{"kind", "openAI"}, {"model", 3}, {"baseURL", ""}},
        "openAI",
    };
    for (const nlohmann::json& entry : entries) {
        fixture.defaults.set("aiConfig", entry);
        EXPECT_EQ(loadAIConfig(fixture.defaults), AIConfig{}) << entry.dump();
    }
    // A well-formed entry under the same name does load, so the failures above come from the
    // content.
    fixture.defaults.set("aiConfig", {{"baseURL", "http://h/v1"}, {"kind", "localServer"}, {"model", "q"}});
    EXPECT_EQ(loadAIConfig(fixture.defaults), (AIConfig{AIProviderKind::localServer, "q", "http://h/v1"}));
}

TEST_F(AIConfigTest, EveryAssignmentOfTheModelsChoiceIsWritten) {
    const auto model = fixture.makeModel();
    EXPECT_EQ(model->aiConfig.get(), AIConfig{});
    const AIConfig chosen{AIProviderKind::anthropic, "m", ""};
    model->aiConfig = chosen;
    EXPECT_EQ(loadAIConfig(fixture.defaults), chosen);
    // The model still holds this value. Assigning it again must write even though nothing changes,
    // or the removed entry would stay missing.
    fixture.defaults.remove("aiConfig");
    model->aiConfig = chosen;
    EXPECT_EQ(loadAIConfig(fixture.defaults), chosen);
    // A second model picks up the saved choice when it is made.
    EXPECT_EQ(fixture.makeModel()->aiConfig.get(), chosen);
}

TEST_F(AIConfigTest, KeysAreTrimmedAndABlankKeyDeletesTheItem) {
    ASSERT_TRUE(runToEnd(fixture.loop, saveAPIKey(keychain, " k \n", AIProviderKind::openAI)).value);
    ASSERT_TRUE(runToEnd(fixture.loop, saveAPIKey(keychain, "a", AIProviderKind::anthropic)).value);
    EXPECT_EQ(keychain.read(Keychain::aiKeyService, "openAI"), "k");
    ASSERT_TRUE(runToEnd(fixture.loop, saveAPIKey(keychain, "  \n", AIProviderKind::openAI)).value);
    const auto loaded = runToEnd(fixture.loop, loadAPIKey(keychain, AIProviderKind::openAI));
    // The outer value says that the load finished; the inner one is the key, absent after the
    // blank save. Having no key is therefore not an error.
    ASSERT_TRUE(loaded.value);
    EXPECT_FALSE(*loaded.value);
    EXPECT_EQ(keychain.read(Keychain::aiKeyService, "anthropic"), "a");
    // Read as stored, untrimmed, with invalid bytes replaced.
    keychain.save(" x\xff", Keychain::aiKeyService, "openRouter");
    // The byte FF cannot occur in UTF-8 and becomes U+FFFD, the bytes EF BF BD. The leading space
    // stays because trimming happens on saving.
    const auto raw = runToEnd(fixture.loop, loadAPIKey(keychain, AIProviderKind::openRouter));
    ASSERT_TRUE(raw.value);
    EXPECT_EQ(*raw.value, " x\xEF\xBF\xBD");
}

TEST_F(AIConfigTest, FactoryFailures) {
    struct Case {
        AIConfig config;
        std::string error;
    };
    // No keys are saved in this test. The openAI case lacks one too but reports its bad address,
    // so the address is checked before the key.
    const std::vector<Case> cases = {
        {{}, "AI is turned off. Choose a provider in Settings."},
        {{AIProviderKind::openAI, "", "http://[bad/v1"}, "The server address is not valid."},
        {{AIProviderKind::openRouter, "", ""}, "Add your API key in Settings > AI."},
        {{AIProviderKind::anthropic, "", ""}, "Add your Anthropic API key in Settings > AI."},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(make(entry.config).error, entry.error) << toRaw(entry.config.kind);
    }
}

TEST_F(AIConfigTest, ServerAddressesAndKeys) {
    // The local server never reads the keychain, which fails here.
    fixture.secrets->setFailure(KeychainFailure(-1, "locked"));
    const auto local = make({AIProviderKind::localServer, "", ""});
    ASSERT_TRUE(local.value) << local.error.value_or("");
    // A cast to a reference throws if the provider is of another type, which fails the test here.
    const auto& server = dynamic_cast<const OpenAICompatibleProvider&>(**local.value);
    // An empty address selects the default one for the kind.
    EXPECT_EQ(server.baseURL().toString(), "http://127.0.0.1:11434/v1");
    EXPECT_FALSE(server.apiKey());
    // The providers below do read the keychain, so the failure is lifted first.
    fixture.secrets->setFailure(std::nullopt);

    // The two keys differ, so a lookup under the wrong account would give "key2" below.
    keychain.save("key", Keychain::aiKeyService, "openRouter");
    keychain.save("key2", Keychain::aiKeyService, "anthropic");
    const auto router = make({AIProviderKind::openRouter, "", ""});
    ASSERT_TRUE(router.value);
    EXPECT_EQ(dynamic_cast<const OpenAICompatibleProvider&>(**router.value).baseURL().toString(),
              "https://openrouter.ai/api/v1");
    EXPECT_EQ(dynamic_cast<const OpenAICompatibleProvider&>(**router.value).apiKey(), "key");
    // Anthropic takes no address, so a bad one does not matter.
    EXPECT_TRUE(make({AIProviderKind::anthropic, "", "not an address"}).value);
    EXPECT_TRUE((*make({AIProviderKind::appleOnDevice, "", ""}).value)->onDevice());
}

} // namespace
} // namespace tolvex::test
