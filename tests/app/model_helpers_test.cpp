// The small helpers shared by the model's operations.
#include "app/accounts/build_settings.h"
#include "app/model_fixture.h"
#include "app/ports/logo_rasterizer.h"
#include "app/receiving_server_rule.h"
#include "net/connection_error.h"
#include "sync/syncer_test_support.h"

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

TEST(ModelHelpers, FoldersSortByRoleRankThenLowerCasedName) {
    const std::vector<std::tuple<std::optional<std::string>, std::string, int, std::string>> cases = {
        {"inbox", "INBOX", 0, "inbox"},       {"flagged", "Starred", 1, "starred"},
        {"drafts", "Drafts", 2, "drafts"},    {"sent", "Sent", 3, "sent"},
        {"archive", "Archive", 4, "archive"}, {"all", "All Mail", 5, "all mail"},
        {"junk", "Spam", 6, "spam"},          {"trash", "Bin", 7, "bin"},
        {"Inbox", "Inbox", 8, "inbox"},       {std::nullopt, "Ärger", 8, "ärger"},
        {"custom", "Lists", 8, "lists"},
    };
    for (const auto& [role, name, rank, key] : cases) {
        EXPECT_EQ(AppModel::folderSortKey(storedFolder("", name, role)), std::make_pair(rank, key)) << name;
    }
    // The keys are (0, "zz") and (3, "sent"), so the rank wins although the name sorts later.
    EXPECT_LT(AppModel::folderSortKey(storedFolder("", "zz", "inbox")),
              AppModel::folderSortKey(storedFolder("", "Sent", "sent")));
    // Both have rank 8. Compared as raw bytes "Banana" would come first, since capitals precede
    // small letters; the lower-cased names put "apple" ahead.
    EXPECT_LT(AppModel::folderSortKey(storedFolder("", "apple", std::nullopt)),
              AppModel::folderSortKey(storedFolder("", "Banana", std::nullopt)));
}

// Both accounts use the same mailbox name, so a key without the account would merge all three
// messages into one group.
TEST(ModelHelpers, GroupingKeepsAccountsApartAndTheInputOrder) {
    std::vector<StoredMessage> messages(3);
    messages[0].accountID = "a@x.org";
    messages[1].accountID = "b@x.org";
    messages[2].accountID = "a@x.org";
    // The uids 1, 2 and 3 follow the input positions, so the order inside a group can be read from
    // them below.
    for (std::size_t index = 0; index < messages.size(); ++index) {
        messages[index].mailbox = "INBOX";
        messages[index].uid = static_cast<std::int64_t>(index + 1);
    }
    const auto groups = AppModel::groupByFolder(messages);
    ASSERT_EQ(groups.size(), 2u);
    const auto& first = groups.at(FolderKey{"a@x.org", "INBOX"});
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].uid, 1);
    EXPECT_EQ(first[1].uid, 3);
}

// Text and HTML carry different codes, so the result shows which part was read. The space inside
// "739 204" is kept as written.
TEST(ModelHelpers, SignInCodesAreSoughtInTheTextThenTheHtml) {
    StoredMessage message;
    message.subject = "Your Acme sign-in code";
    StoredBody body;
    body.text = "Use 739 204 to sign in. This code expires in 10 minutes.";
    body.html = "<p>Use 111 222 to sign in. This code expires in 10 minutes.</p>";
    EXPECT_EQ(AppModel::extractSignInCode(message, body), "739 204");
    body.text.reset();
    EXPECT_EQ(AppModel::extractSignInCode(message, body), "111 222");
    // Neither: the subject alone can still carry the code.
    body.html.reset();
    // With both body parts absent, the eight digits can only come from the subject.
    message.subject = "Here is your launch code: 48291734";
    EXPECT_EQ(AppModel::extractSignInCode(message, body), "48291734");
    message.subject = "Lunch on Friday?";
    // Plain numbers are not enough: a table number and a time of day must not pass for a code.
    body.text = "Table 14 at 12:30.";
    EXPECT_EQ(AppModel::extractSignInCode(message, body), std::nullopt);
}

TEST(ModelHelpers, AnAnswerWithNothingFoundDependsOnThePlansSources) {
    ModelFixture fixture;
    const auto model = fixture.makeModel();
    AppModel::AskTurn turn;
    turn.id = "turn-1";
    model->askTurns = std::vector<AppModel::AskTurn>{turn};
    // Attached after the turn is in place, so that first assignment is not counted.
    NotificationCount turns(model->askTurns);

    model->answerNothingFound("turn-1", {ChatPlan::Source::search});
    EXPECT_EQ(model->askTurns->front().answer,
              "Nothing in the mail on this computer matches that. Try other words, or use the search field "
              "first: it also looks on the server.");
    // Only a plan whose single source is search gets the advice to try other words. No source,
    // search with another source, and another source alone all get the short answer.
    for (const auto& sources : std::vector<std::vector<ChatPlan::Source>>{
             {}, {ChatPlan::Source::search, ChatPlan::Source::unread}, {ChatPlan::Source::recent}}) {
        model->answerNothingFound("turn-1", sources);
        EXPECT_EQ(model->askTurns->front().answer, "Nothing there right now.");
    }
    // One write above, three in the loop and this one make five. The answer is the same text as
    // before, so a write that changes nothing still notifies.
    model->answerNothingFound("turn-1", {});
    EXPECT_EQ(turns.count, 5);
    // An unknown turn id leaves the list unwritten, so observers hear nothing.
    model->answerNothingFound("unknown", {});
    EXPECT_EQ(turns.count, 5);
}

TEST(ModelHelpers, AddressDomains) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"Ann@Example.COM", "example.com"},  {"ann", std::nullopt},
        {"ann@localhost", std::nullopt},     {"a@b@example.com", std::nullopt},
        {"ann@@example.com", "example.com"}, {"", std::nullopt},
        {"@example.com", std::nullopt},
    };
    for (const auto& [address, domain] : cases) {
        EXPECT_EQ(AppModel::addressDomain(address), domain) << address;
    }
}

// Phrases from several kinds of servers count, but "Authentication required" does not: the word
// alone is no refusal.
TEST(ModelHelpers, RefusedSignInsAreRecognisedInAnyLetterCase) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {ConnectionError(ConnectionError::Kind::authentication,
                         "127.0.0.1 refused the sign-in: [AUTHENTICATIONFAILED] Authentication failed.")
             .what(),
         true},
        {"Invalid Credentials (Failure)", true},
        {"INVALID LOGIN", true},
        {"invalid_grant: token revoked", true},
        {"Signed out: please sign in to your account again.", true},
        {"The connection to 127.0.0.1 was lost.", false},
        {"Authentication required", false},
    };
    for (const auto& [text, refused] : cases) {
        EXPECT_EQ(AppModel::isAuthenticationFailure(text), refused) << text;
    }
    // The overload for exception pointers judges by the exception's text. A thrown int carries
    // none, so it is not taken for a refusal.
    EXPECT_TRUE(
        AppModel::isAuthenticationFailure(std::make_exception_ptr(std::runtime_error("invalid login"))));
    EXPECT_FALSE(AppModel::isAuthenticationFailure(std::make_exception_ptr(42)));
}

// Only spaces and tabs are trimmed, so "host\n" keeps its line break. A value that is blank after
// trimming, or still one of the three placeholder forms, counts as absent.
TEST(ModelHelpers, BuildValuesAreTrimmedAndUnexpandedVariablesAreAbsent) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {" \tmail.example.com  ", "mail.example.com"},
        {"   ", std::nullopt},
        {"", std::nullopt},
        {"$(TOLVEX_SITE_HOST)", std::nullopt},
        {"@TolvexSiteHost@", std::nullopt},
        {"${TolvexSiteHost}", std::nullopt},
        {"host\n", "host\n"},
    };
    for (const auto& [raw, value] : cases) {
        EXPECT_EQ(usableBuildValue(raw), value) << raw;
    }
    EXPECT_EQ(infoPlistValue("SomethingElse"), std::nullopt);
    // Compared with the lookup instead of a fixed host, so the test holds whatever value the build
    // carries.
    EXPECT_EQ(websiteHost(), infoPlistValue("TolvexSiteHost"));
}

struct StretchingRasterizer final : LogoRasterizer {
    std::optional<std::vector<std::uint8_t>>
    rasterize(const std::vector<std::uint8_t>& image) const override {
        // Empty input is refused; anything else gives the same four bytes, which differ from the
        // input and so prove that the rasteriser was used.
        if (image.empty()) {
            return std::nullopt;
        }
        return std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'};
    }
};

TEST(ModelHelpers, LogosGoThroughTheRasteriserAndAreAbsentWithoutOne) {
    ModelFixture fixture;
    EXPECT_EQ(fixture.makeModel()->logoPNG({1, 2, 3}), std::nullopt);
    // Starts from the fixture's own environment, so the second model differs only in having a
    // rasteriser.
    AppModel::Environment environment = fixture.makeModel()->environment();
    environment.logoRasterizer = std::make_shared<StretchingRasterizer>();
    const auto model = AppModel::make(environment);
    EXPECT_EQ(model->logoPNG({1, 2, 3}), (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'}));
    EXPECT_EQ(model->logoPNG({}), std::nullopt);
}

// The given headers go in front of From, so they are the topmost ones. Each must end with its own
// line break, or it would run into the From line.
ReceivingServerRule::Sample sample(const std::string& from, const std::string& headers) {
    const std::string raw = headers + "From: " + from + "\r\nSubject: hi\r\n\r\nbody\r\n";
    return {from, std::vector<std::uint8_t>(raw.begin(), raw.end())};
}

// The header is folded after the identifier, so reading it has to cope with a continuation line.
std::string results(const std::string& identifier) {
    return "Authentication-Results: " + identifier + ";\r\n dkim=pass header.d=example.com\r\n";
}

TEST(ModelHelpers, TheReceivingServerIsAdoptedOnlyFromEnoughMessagesAndSenderDomains) {
    const std::vector<std::string> domains = {"a.org", "b.org", "c.org", "d.org", "e.org"};
    // A forged header lower down never counts: only the topmost one does.
    const std::string forged = "Received: from x\r\n" + results("evil.example");
    // Builds 20 messages: the first ones name the server and rotate through the first domainCount
    // domains, the rest have no result header. inbox(5, 3) uses a, b, c, a, b. domainCount must
    // lie between 1 and 5.
    const auto inbox = [&](int matching, int domainCount) {
        std::vector<ReceivingServerRule::Sample> samples;
        for (int index = 0; index < matching; ++index) {
            samples.push_back(sample("s" + std::to_string(index) + "@" + domains[index % domainCount],
                                     results("MX.Example.net") + forged));
        }
        for (int index = matching; index < 20; ++index) {
            samples.push_back(sample("other@z.org", "Received: from y\r\n"));
        }
        return samples;
    };
    // Four messages are too few even with three domains, and five messages are too few with two
    // domains. Five over three domains meet both limits, and the name comes back in lower case.
    EXPECT_EQ(ReceivingServerRule::infer(inbox(4, 3)), std::nullopt);
    EXPECT_EQ(ReceivingServerRule::infer(inbox(5, 2)), std::nullopt);
    EXPECT_EQ(ReceivingServerRule::infer(inbox(5, 3)), "mx.example.net");

    // Only the newest 20 are looked at.
    std::vector<ReceivingServerRule::Sample> late = inbox(0, 1);
    // These sit at positions 20 to 24, behind 20 messages without the header. Five messages from
    // five domains would be enough if they were looked at.
    for (int index = 0; index < 5; ++index) {
        late.push_back(sample("s@" + domains[index], results("mx.example.net")));
    }
    EXPECT_EQ(ReceivingServerRule::infer(late), std::nullopt);

    // Folded header lines and a message without a header block.
    EXPECT_EQ(ReceivingServerRule::topIdentifier(
                  sample("a@b.org", "Authentication-Results:\r\n  mx.example.net; spf=pass\r\n").raw),
              "mx.example.net");
    EXPECT_EQ(ReceivingServerRule::topIdentifier(std::vector<std::uint8_t>{}), std::nullopt);
}

} // namespace
} // namespace tolvex::test
