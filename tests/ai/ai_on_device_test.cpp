/*
 * Checks that the on-device provider, on a system without the model, still describes itself as
 * local but fails each request with the reason it reports beforehand.
 */
#include "ai/ai_test_support.h"
#include "ai/apple_on_device_provider.h"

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
    // One request is plain and one has a system text and a schema; neither may change the error.
    for (const AIRequest& request :
         {AIRequest{"", "Hi", std::nullopt, 1, "Ask"}, AIRequest{"Be brief.", "Hi", schema, 4000, "Ask"}}) {
        const std::optional<AIError> error = test::aiErrorOf(provider.complete(request));
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, AIError::unavailable(reason));
        // The description is the bare reason, with nothing put before it.
        EXPECT_EQ(error->description(), reason);
    }
}

} // namespace
} // namespace tolvex
