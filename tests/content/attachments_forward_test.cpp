// A forward carries the attachments that the attachment strip lists, an attached message without a
// file name as "forwarded.eml".
#include "content/attachments.h"
#include "content/compose_factory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace tolvex {
namespace {

std::vector<std::uint8_t> fixture(const std::string& name) {
    std::ifstream file(std::string(TOLVEX_SOURCE_DIR) + "/tests/content/fixtures/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(AttachmentsForward, NamesANamelessAttachedMessageForwardedEml) {
    const auto raw = fixture("attached_messages.eml");
    const auto draft = ComposeFactory::makeDraftWithSender(
        ComposeFactory::Kind::forward, raw, MailAddress::make("Me", "me@example.org"), std::nullopt);
    const auto listed = Attachments::extract(raw);
    // The strip's list comes from the same bytes as the draft, so both must agree in count and
    // order. ASSERT ends the test on a mismatch; otherwise the indexing below could run past the
    // end of the shorter list.
    ASSERT_EQ(draft.attachments.size(), listed.size());
    ASSERT_EQ(draft.attachments.size(), 3u);
    EXPECT_EQ(draft.attachments[0].filename, "forwarded.eml");
    EXPECT_EQ(draft.attachments[0].mimeType, "message/rfc822");
    // A name that the message does give stays as written, capitals in the extension included; the
    // fallback is for nameless messages.
    EXPECT_EQ(draft.attachments[1].filename, "Fwd.EML");
    for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(draft.attachments[i].data, listed[i].data);
    }
}

} // namespace
} // namespace tolvex
