#include "ai/ai_test_support.h"
#include "ai/apple_on_device_provider.h"
#include "ai/schema_instruction.h"

#include <gtest/gtest.h>

namespace tolvex {
namespace {

TEST(AIOnDevice, SaysWhyItCannotBeUsedAndSendsNothing) {
    const std::string reason = "The on-device model is not available on this system.";
    EXPECT_EQ(AppleOnDeviceProvider::unavailableReason(), reason);

    const AppleOnDeviceProvider provider;
    EXPECT_TRUE(provider.onDevice());
    EXPECT_EQ(provider.destination(), "On this computer");
    const AnyJSON::Object schema = {{"type", "object"}};
    for (const AIRequest& request :
         {AIRequest{"", "Hi", std::nullopt, 1, "Ask"}, AIRequest{"Be brief.", "Hi", schema, 4000, "Ask"}}) {
        const std::optional<AIError> error = test::aiErrorOf(provider.complete(request));
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, AIError::unavailable(reason));
        EXPECT_EQ(error->description(), reason);
    }
}

TEST(AIOnDevice, ErrorsDescribeThemselves) {
    const struct {
        AIError error;
        std::string description;
    } cases[] = {
        {AIError::unavailable("No key."), "No key."},
        {AIError::badResponse("no text"), "Unexpected answer from the model: no text"},
        {AIError::http(500, "overloaded"), "The AI provider returned an error (500): overloaded"},
        {AIError::notConfigured(), "AI is turned off. Choose a provider in Settings."},
        {AIError::rejectedKey(), "The provider rejected the API key. Check it in Settings."},
        {AIError::refused(), "The model declined this request."},
        {AIError::truncated(), "The answer was cut off. Try a shorter message."},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(item.error.description(), item.description);
    }
    EXPECT_NE(AIError::http(500, "a"), AIError::http(502, "a"));
    EXPECT_NE(AIError::http(500, "a"), AIError::http(500, "b"));
    EXPECT_NE(AIError::unavailable("a"), AIError::badResponse("a"));
}

} // namespace
} // namespace tolvex
