/*
 * Feeds mailto links to MailtoLink::draft and compares the optional draft it returns field by
 * field. One test walks a table of standard examples; the other packs repeated, mixed-case and
 * malformed items into a few links. Both share one constant sender, and a helper cuts recipient
 * lists down to plain strings so that they compare with short literals.
 */
#include "content/mailto_link.h"

#include <gtest/gtest.h>

namespace tolvex {
namespace {

const MailAddress me{"Me", "me@home.example"};

// Keeps order and duplicates, so an expected list must name the recipients in the order in which
// the link gives them.
std::vector<std::string> addresses(const std::vector<MailAddress>& list) {
    std::vector<std::string> out;
    for (const MailAddress& address : list) {
        out.push_back(address.address);
    }
    return out;
}

TEST(MailtoLinkTest, ReadsTheExamplesOfRfc6068) {
    struct Case {
        std::string url;
        std::vector<std::string> to;
        std::vector<std::string> cc;
        std::string subject;
        std::string text;
    };
    // Splitting has to come before percent-decoding: unlikely%3Faddress keeps its question mark
    // because only a raw one starts the items. In bodies %0D%0A comes out as a single \n.
    // In-Reply-To and blat have no column; their rows check that such items leave the listed
    // fields alone.
    const std::vector<Case> cases{
        {"mailto:chris@example.com", {"chris@example.com"}, {}, "", ""},
        {"mailto:infobot@example.com?subject=current-issue",
         {"infobot@example.com"},
         {},
         "current-issue",
         ""},
        {"mailto:infobot@example.com?body=send%20current-issue",
         {"infobot@example.com"},
         {},
         "",
         "send current-issue"},
        {"mailto:infobot@example.com?body=send%20current-issue%0D%0Asend%20index",
         {"infobot@example.com"},
         {},
         "",
         "send current-issue\nsend index"},
        {"mailto:list@example.org?In-Reply-To=%3C3469A91.D10AF4C@example.com%3E",
         {"list@example.org"},
         {},
         "",
         ""},
        {"mailto:majordomo@example.com?body=subscribe%20bamboo-l",
         {"majordomo@example.com"},
         {},
         "",
         "subscribe bamboo-l"},
        {"mailto:joe@example.com?cc=bob@example.com&body=hello",
         {"joe@example.com"},
         {"bob@example.com"},
         "",
         "hello"},
        {"mailto:gorby%25kremvax@example.com", {"gorby%kremvax@example.com"}, {}, "", ""},
        {"mailto:unlikely%3Faddress@example.com?blat=foop", {"unlikely?address@example.com"}, {}, "", ""},
        {"mailto:Mike%26family@example.org", {"Mike&family@example.org"}, {}, "", ""},
        {"mailto:%22not%40me%22@example.org", {"\"not@me\"@example.org"}, {}, "", ""},
        {"mailto:%22oh%5C%5Cno%22@example.org", {"\"oh\\\\no\"@example.org"}, {}, "", ""},
        // The quoted local part holds a blank, which no address may carry here.
        {"mailto:%22%5C%5C%5C%22it's%5C%20ugly%5C%5C%5C%22%22@example.org", {}, {}, "", ""},
        {"mailto:user@example.org?subject=caf%C3%A9", {"user@example.org"}, {}, "caf\u00e9", ""},
        {"mailto:user@example.org?subject=%3D%3Futf-8%3FQ%3Fcaf%3DC3%3DA9%3F%3D",
         {"user@example.org"},
         {},
         "=?utf-8?Q?caf=C3=A9?=",
         ""},
        {"mailto:user@%E7%B4%8D%E8%B1%86.example.org?subject=Test&body=NATTO",
         {"user@\u7d0d\u8c46.example.org"},
         {},
         "Test",
         "NATTO"},
        {"mailto:addr1@an.example,addr2@an.example", {"addr1@an.example", "addr2@an.example"}, {}, "", ""},
        {"mailto:?to=addr1@an.example,addr2@an.example",
         {"addr1@an.example", "addr2@an.example"},
         {},
         "",
         ""},
        {"mailto:addr1@an.example?to=addr2@an.example", {"addr1@an.example", "addr2@an.example"}, {}, "", ""},
    };
    for (const Case& c : cases) {
        const std::optional<OutgoingMessage> draft = MailtoLink::draft(c.url, me, std::nullopt);
        // Stops at a refused link, since the lines below dereference the optional. Even the row
        // with an unusable address must yield a draft, just without recipients.
        ASSERT_TRUE(draft) << c.url;
        EXPECT_EQ(addresses(draft->to), c.to) << c.url;
        EXPECT_EQ(addresses(draft->cc), c.cc) << c.url;
        EXPECT_EQ(draft->subject, c.subject) << c.url;
        EXPECT_EQ(draft->text, c.text) << c.url;
        EXPECT_TRUE(draft->bcc.empty());
        EXPECT_EQ(draft->from, me);
    }
}

TEST(MailtoLinkTest, ReadsItemsLikeTheComposeWindowNeedsThem) {
    // Item names match in any case. Repeated to and cc items add up, while a repeated subject or
    // body replaces the earlier one, so "x+y" and "z" vanish.
    const std::optional<OutgoingMessage> draft = MailtoLink::draft(
        "MailTo:a@x.org,b@x.org?TO=c@x.org&Cc=d@x.org&cc=e@x.org;f@x.org&bcc=g@x.org&subject=one"
        "&SUBJECT=two%0Dlines%0Ahere&body=x+y%0D%0Az&body=last%0D%0Aline",
        me, std::string(" Me "));
    ASSERT_TRUE(draft);
    EXPECT_EQ(addresses(draft->to), (std::vector<std::string>{"a@x.org", "b@x.org", "c@x.org"}));
    EXPECT_EQ(addresses(draft->cc), (std::vector<std::string>{"d@x.org", "e@x.org", "f@x.org"}));
    EXPECT_TRUE(draft->bcc.empty());
    // CR and LF in a subject each become a blank, which keeps the value on one line.
    EXPECT_EQ(draft->subject, "two lines here");
    // The signature " Me " is trimmed and follows the body after an empty line and the "-- "
    // separator.
    EXPECT_EQ(draft->text, "last\nline\n\n-- \nMe");
    EXPECT_FALSE(draft->inReplyTo);
    EXPECT_TRUE(draft->references.empty());
    EXPECT_TRUE(draft->messageID.ends_with("@home.example>"));

    const std::string long_subject(1200, 'a');
    // An overlong subject is cut, not refused: 1200 letters go in and 998 remain.
    EXPECT_EQ(MailtoLink::draft("mailto:a@x.org?subject=" + long_subject, me, std::nullopt)->subject.size(),
              998u);
    // A plus sign is literal in a mailto link, unlike in form data, where it stands for a blank.
    EXPECT_EQ(MailtoLink::draft("mailto:a@x.org?body=x+y", me, std::nullopt)->text, "x+y");
    EXPECT_TRUE(MailtoLink::draft("mailto:not-an-address", me, std::nullopt)->to.empty());
    // A header smuggled into the path stays out of the recipients.
    EXPECT_EQ(addresses(MailtoLink::draft("mailto:a@x.org%0D%0ABcc:%20e@evil.org", me, std::nullopt)->to),
              std::vector<std::string>{"a@x.org"});

    // These give no draft at all: a foreign scheme, no scheme, a raw blank, a broken percent
    // escape and an empty string.
    for (const std::string url :
         {"https://x.org", "a@x.org", "mailto:a@x.org?subject=two words", "mailto:%zz", ""}) {
        EXPECT_FALSE(MailtoLink::draft(url, me, std::nullopt)) << url;
    }
}

} // namespace
} // namespace tolvex
