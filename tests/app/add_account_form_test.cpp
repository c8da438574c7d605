// What the add-account sheet shows, derived from provider, build keys and fields.
#include "app/setup/add_account_form.h"

#include <gtest/gtest.h>

namespace tolvex {
namespace {

using P = MailProvider;

const char* const googleMissing = "This build has no Google sign-in set up. Use an app password below.";
const char* const typeFirst = "Type your address first. Your browser then opens the provider's own sign-in "
                              "page; Tolvex Mail never sees that password.";
const char* const withOutlook = "Your browser opens the provider's own sign-in page; Tolvex Mail never sees "
                                "that password. Outlook.com: turn on IMAP first in its Settings \u203a Mail "
                                "\u203a Forwarding and IMAP.";
const char* const plain = "Your browser opens the provider's own sign-in page; Tolvex Mail never sees that "
                          "password.";

TEST(AddAccountForm, RowsHelpAndNoticeFollowProviderBuildKeysAndAddress) {
    struct Case {
        std::optional<P> provider;
        bool google;
        bool microsoft;
        const char* email;
        bool googleRow, googleEnabled, microsoftRow, notice;
        const char* oauthHelp; // nullptr: no OAuth help line
        const char* title;
    };
    const Case cases[] = {
        {std::nullopt, true, true, "ann", true, false, true, true, typeFirst, "Add an account"},
        {std::nullopt, true, true, "ann@x", true, true, true, true, withOutlook, "Add an account"},
        {std::nullopt, true, false, "ann@x", true, true, false, true, plain, "Add an account"},
        {P::gmail, false, false, "ann@gmail.com", true, false, false, false, googleMissing,
         "Add your Gmail account"},
        {P::gmail, false, true, "ann@gmail.com", true, false, false, false, googleMissing,
         "Add your Gmail account"},
        // "Other" in a build without Google sign-in: no Google row.
        {P::other, false, true, "ann", false, false, true, false, typeFirst, "Add an account"},
        {P::other, false, true, "ann@x", false, false, true, false, withOutlook, "Add an account"},
        {P::other, false, false, "ann@x", false, false, false, false, nullptr, "Add an account"},
        {P::other, true, false, "ann@x", true, true, false, true, plain, "Add an account"},
        {P::outlook, true, false, "ann@x", false, false, false, false, nullptr, "Add your Outlook account"},
        {P::outlook, false, true, "ann@x", false, false, true, false, withOutlook,
         "Add your Outlook account"},
        {P::icloud, true, true, "ann@x", false, false, false, false, nullptr, "Add your iCloud account"},
        {P::yahoo, true, true, "ann@x", false, false, false, false, nullptr, "Add your Yahoo account"},
        {P::fastmail, true, true, "ann@x", false, false, false, false, nullptr, "Add your Fastmail account"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.provider ? rawValue(*c.provider) : "none") + " g" +
                     std::to_string(c.google) + " m" + std::to_string(c.microsoft) + " " + c.email);
        const AddAccountContext context{c.provider, c.google, c.microsoft};
        AddAccountForm form;
        form.email = c.email;
        EXPECT_EQ(AddAccountForm::showsGoogleRow(context), c.googleRow);
        EXPECT_EQ(form.googleRowEnabled(context), c.googleEnabled);
        EXPECT_EQ(AddAccountForm::showsMicrosoftRow(context), c.microsoftRow);
        EXPECT_EQ(form.microsoftRowEnabled(context),
                  c.microsoftRow && form.email.find('@') != std::string::npos);
        EXPECT_EQ(AddAccountForm::showsGoogleNotice(context), c.notice);
        EXPECT_EQ(AddAccountForm::offersOAuth(context), c.oauthHelp != nullptr);
        if (c.oauthHelp) {
            EXPECT_EQ(form.oauthHelpText(context), c.oauthHelp);
        }
        EXPECT_EQ(AddAccountForm::title(context), c.title);
        form.working = true;
        EXPECT_FALSE(form.googleRowEnabled(context));
        EXPECT_FALSE(form.microsoftRowEnabled(context));
    }
}

TEST(AddAccountForm, PasswordHelpAndPlaceholderByProvider) {
    EXPECT_EQ(AddAccountForm::passwordHelpLine({}),
              "Gmail, iCloud, Yahoo and Fastmail give app passwords. It is kept in your keyring.");
    EXPECT_EQ(
        AddAccountForm::passwordHelpLine({P::outlook, true, false}),
        "Microsoft sign-in is not in this build yet. An app password works only where your organisation "
        "allows it.");
    EXPECT_EQ(AddAccountForm::passwordHelpLine({P::outlook, false, true}),
              "Microsoft accounts sign in with the button above. An app password works only where your "
              "organisation allows it.");
    EXPECT_EQ(AddAccountForm::passwordHelpLine({P::other}),
              "Use the password your provider gives for mail apps. It is kept in your keyring.");
    EXPECT_EQ(AddAccountForm::addressPlaceholder({}), "you@example.com");
    EXPECT_EQ(AddAccountForm::addressPlaceholder({P::other}), "you@example.com");
    EXPECT_EQ(AddAccountForm::addressPlaceholder({P::icloud}), "you@icloud.com");
}

TEST(AddAccountForm, TypingAnAddressProposesServersAndOpensThemForUnknownDomains) {
    AddAccountForm form;
    form.setEmail("ann@Gmail.com");
    EXPECT_EQ(form.host, "imap.gmail.com");
    EXPECT_EQ(form.port, "993");
    EXPECT_EQ(form.smtpHost, "smtp.gmail.com");
    EXPECT_EQ(form.smtpPort, "465");
    EXPECT_FALSE(form.showServers);
    EXPECT_EQ(form.serversSummary(), "imap.gmail.com");

    form.setEmail("ann@company");
    EXPECT_FALSE(form.showServers);
    form.setEmail("ann@company.");
    EXPECT_TRUE(form.showServers);
    EXPECT_EQ(form.host, "imap.gmail.com") << "a missing guess clears nothing";
    form.setEmail("ann@icloud.com");
    EXPECT_TRUE(form.showServers) << "a guess never closes the settings";
    EXPECT_EQ(form.smtpPort, "587");
    EXPECT_EQ(form.smtpSecurity, TransportSecurity::startTLS);

    AddAccountForm fresh;
    EXPECT_EQ(fresh.serversSummary(), "not filled in yet");
}

TEST(AddAccountForm, SignInNeedsAddressPasswordHostAndAWholePort) {
    struct Case {
        const char* port;
        bool whole;
    };
    const Case ports[] = {{"993", true},
                          {"+993", true},
                          {"-1", true},
                          {"70000", true},
                          {"", false},
                          {" 993", false},
                          {"99 3", false},
                          {"0x10", false},
                          {"+", false},
                          {"9223372036854775807", true},
                          {"-9223372036854775808", true},
                          {"9223372036854775808", false}};
    for (const Case& c : ports) {
        SCOPED_TRACE(c.port);
        AddAccountForm form;
        form.email = "a";
        form.password = " ";
        form.host = "h";
        form.port = c.port;
        form.smtpPort = "nonsense";
        EXPECT_EQ(form.canSignIn(), c.whole);
    }
    AddAccountForm form;
    form.email = "a";
    form.password = "p";
    EXPECT_FALSE(form.canSignIn());
    form.host = "h";
    EXPECT_TRUE(form.canSignIn());
    form.working = true;
    EXPECT_FALSE(form.canSignIn());
}

TEST(AddAccountForm, ThePasswordRecordKeepsTheFieldsAsTyped) {
    AddAccountForm form;
    form.email = " Ann@Example.org";
    form.host = "imap.example.org";
    form.port = "x";
    form.security = TransportSecurity::startTLS;
    AccountConfig account = form.passwordAccount();
    EXPECT_EQ(account.email, " Ann@Example.org");
    EXPECT_EQ(account.displayName, " Ann@Example.org");
    EXPECT_EQ(account.username, " Ann@Example.org");
    EXPECT_EQ(account.imap, (ServerEndpoint{"imap.example.org", 993, TransportSecurity::startTLS}));
    EXPECT_FALSE(account.smtp.has_value());
    EXPECT_FALSE(account.auth.has_value());
    EXPECT_FALSE(account.aliases.has_value());

    form.smtpHost = "smtp.example.org";
    form.smtpPort = "";
    form.port = "70000";
    account = form.passwordAccount();
    EXPECT_EQ(account.smtp, (ServerEndpoint{"smtp.example.org", 465, TransportSecurity::implicitTLS}));
    EXPECT_EQ(account.imap.port, 70000) << "kept out of range for the sign-in to refuse";
}

} // namespace
} // namespace tolvex
