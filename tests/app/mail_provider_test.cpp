// The providers offered at account set-up.
#include "app/mail_provider.h"

#include <gtest/gtest.h>

namespace tolvex {
namespace {

// Each row is checked at its own index in allMailProviders, so moving a provider in the list means
// moving its row here too.
TEST(MailProvider, TitlesRoadsAndRawValuesInTileOrder) {
    struct Case {
        MailProvider provider;
        const char* raw;
        const char* title;
        const char* addTitle;
        bool google;
        bool microsoft;
    };
    // Gmail offers only Google sign-in and Outlook only Microsoft's; "other" offers both, as the
    // address may belong to either, and the remaining three offer neither.
    const Case cases[] = {
        {MailProvider::gmail, "gmail", "Gmail", "Add your Gmail account", true, false},
        {MailProvider::outlook, "outlook", "Outlook", "Add your Outlook account", false, true},
        {MailProvider::icloud, "icloud", "iCloud", "Add your iCloud account", false, false},
        {MailProvider::yahoo, "yahoo", "Yahoo", "Add your Yahoo account", false, false},
        {MailProvider::fastmail, "fastmail", "Fastmail", "Add your Fastmail account", false, false},
        {MailProvider::other, "other", "Other", "Add an account", true, true},
    };
    // This check must stop the test, because the loop indexes the provider list by the table's
    // size. A provider added without a row ends here.
    ASSERT_EQ(allMailProviders.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(allMailProviders[i], c.provider);
        EXPECT_EQ(rawValue(c.provider), c.raw);
        EXPECT_EQ(mailProviderFromRaw(c.raw), c.provider);
        EXPECT_EQ(providerTitle(c.provider), c.title);
        EXPECT_EQ(addAccountTitle(c.provider), c.addTitle);
        EXPECT_EQ(offersGoogleSignIn(c.provider), c.google);
        EXPECT_EQ(offersMicrosoftSignIn(c.provider), c.microsoft);
    }
}

// Decoding is case-sensitive and trims nothing, so "gmail " with its trailing space fails. An
// unknown value gives no provider rather than falling back to "other".
TEST(MailProvider, OnlyExactRawValuesDecode) {
    for (const char* raw : {"Other", "Gmail", "", "gmail ", "GMAIL"}) {
        EXPECT_FALSE(mailProviderFromRaw(raw).has_value()) << raw;
    }
}

} // namespace
} // namespace tolvex
