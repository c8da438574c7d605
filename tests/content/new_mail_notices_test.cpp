/*
 * Checks which newly synced messages get a notice and which are searched for sign-in codes. Each
 * test turns short Mail rows into stored messages, pairs them with a report of added uids and
 * compares the uids that come back, order included. Ages count back from one fixed instant, so no
 * result depends on the real clock.
 */
#include "content/new_mail_notices.h"

#include <gtest/gtest.h>

namespace tolvex {
namespace {

using namespace std::chrono;

// Fixed at noon UTC so that limits can be hit exactly: an age of 72 hours lands right on the
// three-day edge.
const system_clock::time_point kNow = sys_days{year{2024} / 5 / 10} + hours{12};

// Rows are filled by position, so field order matters. The defaults give an unseen primary message
// in INBOX from someone else, and a row names only what differs.
struct Mail {
    std::int64_t uid;
    std::optional<system_clock::duration> age; // none: undated; negative: dated in the future
    std::string subject = "Hello";
    std::string from = "friend@example.com";
    MailCategory category = MailCategory::primary;
    bool seen = false;
    std::string mailbox = "INBOX";
};

StoredMessage stored(const Mail& mail) {
    StoredMessage message;
    message.accountID = "me@example.com";
    message.mailbox = mail.mailbox;
    message.uid = mail.uid;
    message.subject = mail.subject;
    message.fromAddress = mail.from;
    message.snippet = "Some words of the message.";
    message.seen = mail.seen;
    message.category = mail.category;
    if (mail.age) {
        // A negative age moves the date past kNow: minus ten minutes gives 12:10. The clock may
        // tick finer than microseconds, and a lossy conversion needs the explicit cast.
        message.date = time_point_cast<microseconds>(kNow - *mail.age);
    }
    return message;
}

std::vector<StoredMessage> stored(const std::vector<Mail>& mails) {
    std::vector<StoredMessage> messages;
    for (const auto& mail : mails) {
        messages.push_back(stored(mail));
    }
    return messages;
}

std::vector<std::int64_t> uids(const std::vector<StoredMessage>& messages) {
    std::vector<std::int64_t> result;
    for (const auto& message : messages) {
        result.push_back(message.uid);
    }
    return result;
}

// Message 2 below writes the alias in yet another letter case, so it is recognised as an own
// address only if case is ignored.
const std::vector<std::string> kOwn = {"me@example.com", "Alias@Example.com"};

NewMailNotices::Report report(std::vector<std::int64_t> added, bool initial = false) {
    return NewMailNotices::Report{"INBOX", std::move(added), initial};
}

TEST(NewMailNotices, AnnouncesAndSearchesByTheRules) {
    const auto messages = stored(std::vector<Mail>{
        {1, minutes{5}},
        {2, minutes{5}, "Hi", "ALIAS@example.COM"},                        // own address: not announced
        {3, minutes{1}, "Sale", "shop@example.com", MailCategory::promos}, // promotions: not announced
        {4, hours{96}},                                                    // four days old
        {5, std::nullopt},                                                 // undated: announced last
        {6, -minutes{10}},                                                 // ten minutes in the future
        {7, minutes{20}},                                                  // announced, not searched
        {8, minutes{2}, "Hello", "friend@example.com", MailCategory::primary, true}, // already seen
        {9, minutes{3}, "Hello", "friend@example.com", MailCategory::primary, false, "Archive"},
        {10, hours{72}},    // exactly three days
        {11, seconds{900}}, // exactly fifteen minutes
        {12, minutes{7}},   // not in the report
    });
    const auto sync = report({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});

    EXPECT_EQ(uids(NewMailNotices::toAnnounce(sync, messages, kOwn, kNow)),
              (std::vector<std::int64_t>{6, 1, 11, 7, 10, 5}));
    // The own address and the promotion still count for codes; newest first, three at most.
    EXPECT_EQ(uids(NewMailNotices::signInCandidates(sync, messages, kNow)),
              (std::vector<std::int64_t>{6, 3, 1}));
}

TEST(NewMailNotices, FirstSyncAndEmptyReportsYieldNothing) {
    const auto messages =
        stored(std::vector<Mail>{{1, minutes{1}, "Your verification code"}, {2, minutes{2}}});
    // Both messages are recent and unseen, so only the report can hold them back.
    for (const auto& sync : {report({1, 2}, true), report({})}) {
        EXPECT_TRUE(NewMailNotices::toAnnounce(sync, messages, kOwn, kNow).empty());
        EXPECT_TRUE(NewMailNotices::signInCandidates(sync, messages, kNow).empty());
    }
}

TEST(NewMailNotices, SignInMailComesFirstEvenWhenOldest) {
    const auto messages = stored(std::vector<Mail>{
        {1, minutes{1}},
        {2, minutes{2}},
        {3, minutes{3}},
        {4, minutes{4}},
        {5, minutes{14}, "Your verification code"},
    });
    // At 14 minutes message 5 is still recent enough, and its subject lifts it to the front. The
    // two newest others fill the remaining places.
    EXPECT_EQ(uids(NewMailNotices::signInCandidates(report({1, 2, 3, 4, 5}), messages, kNow)),
              (std::vector<std::int64_t>{5, 1, 2}));
}

TEST(NewMailNotices, EqualDatesKeepTheirOrder) {
    // Sorting ties by uid or by report order would give 1, 3, 5 here instead of 3, 1, 5.
    const auto messages = stored(std::vector<Mail>{
        {3, minutes{1}}, {1, minutes{1}}, {2, std::nullopt}, {4, std::nullopt}, {5, minutes{1}}});
    EXPECT_EQ(uids(NewMailNotices::toAnnounce(report({1, 2, 3, 4, 5}), messages, kOwn, kNow)),
              (std::vector<std::int64_t>{3, 1, 5, 2, 4}));
    EXPECT_EQ(uids(NewMailNotices::signInCandidates(report({1, 2, 3, 4, 5}), messages, kNow)),
              (std::vector<std::int64_t>{3, 1, 5}));
}

TEST(NewMailNotices, FolderNamesCompareExactly) {
    auto messages = stored(std::vector<Mail>{{1, minutes{1}}});
    messages[0].mailbox = "inbox";
    EXPECT_TRUE(NewMailNotices::toAnnounce(report({1}), messages, kOwn, kNow).empty());
    EXPECT_TRUE(NewMailNotices::signInCandidates(report({1}), messages, kNow).empty());
}

} // namespace
} // namespace tolvex
