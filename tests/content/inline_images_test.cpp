/*
 * Checks which images of a message can be shown inside its HTML, and how a cid: address leads to
 * them. InlineImages::collect goes through the raw message and files each image under its
 * Content-ID without the angle brackets; InlineImages::contentID turns an address into the same
 * bare form, so its result can serve as the key.
 */
#include "content/inline_images.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace tolvex {

// The test library finds this printer through the namespace of InlineImage, so it has to stay
// outside the unnamed namespace below.
void PrintTo(const InlineImage& image, std::ostream* out) {
    *out << image.mimeType << " [" << std::string(image.data.begin(), image.data.end()) << "]";
}

namespace {

std::vector<std::uint8_t> fixture(const std::string& name) {
    std::ifstream file(std::string(TOLVEX_SOURCE_DIR) + "/tests/content/fixtures/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(InlineImagesCollect, KeysImagesByBareContentID) {
    const auto images = InlineImages::collect(fixture("inline_images.eml"));

    std::vector<std::string> keys;
    for (const auto& [key, image] : images) {
        keys.push_back(key);
    }
    // No SVG, no octet-stream, no "<>" identifier, no image without identifier.
    EXPECT_EQ(keys, (std::vector<std::string>{"inner-pic", "logo@example.com", "part-1"}));

    EXPECT_EQ(images.at("logo@example.com"), (InlineImage{"image/png", bytes("\x89PNG\r\n\x1a\nlogo")}));
    // The later part with the same identifier wins over the earlier, attached one.
    EXPECT_EQ(images.at("part-1"), (InlineImage{"image/gif", bytes("second")}));
    // Inside the attached message, quoted-printable undone.
    EXPECT_EQ(images.at("inner-pic"), (InlineImage{"image/jpeg", bytes("inner=picture")}));
}

TEST(InlineImagesCollect, KeepsLowerCasedParametersInTheType) {
    const auto raw =
        bytes("Content-Type: multipart/related; boundary=b\r\n\r\n"
              "--b\r\nContent-Type: IMAGE/PNG; name=\"Logo.PNG\"\r\nContent-ID: <a@b>\r\n\r\nxyz\r\n"
              "--b--\r\n");
    const auto images = InlineImages::collect(raw);
    ASSERT_EQ(images.size(), 1u);
    // The whole header value is put in lower case, so the file name inside it changes as well;
    // code that compares types has to expect parameters after the semicolon.
    EXPECT_EQ(images.at("a@b").mimeType, "image/png; name=\"logo.png\"");
    // The line break before the closing boundary belongs to the boundary, not to the image.
    EXPECT_EQ(images.at("a@b").data, bytes("xyz"));

    // A folded header reads as one line.
    const auto folded =
        InlineImages::collect(bytes("Content-Type: multipart/related; boundary=b\r\n\r\n"
                                    "--b\r\nContent-Type: image/gif;\r\n\tname=\"A.gif\"\r\nContent-ID:\r\n "
                                    "<c@d>\r\n\r\nxyz\r\n--b--\r\n"));
    ASSERT_EQ(folded.size(), 1u);
    // Unfolding takes out the CR LF and leaves the tab that followed it.
    EXPECT_EQ(folded.at("c@d").mimeType, "image/gif;\tname=\"a.gif\"");
}

TEST(InlineImagesCollect, NotAMessageGivesNothing) {
    EXPECT_TRUE(InlineImages::collect(bytes("")).empty());
    EXPECT_TRUE(InlineImages::collect(bytes("just some words, no headers")).empty());
}

TEST(InlineImagesContentID, ResolvesOnlyCidURLs) {
    // Percent escapes are undone, %2D becoming a hyphen. If that fails, for a bad escape or bytes
    // that are not UTF-8 such as %ff, the text stays as written. A bare "cid:" gives an empty
    // identifier, which is different from the missing value for other addresses.
    const struct {
        const char* url;
        std::optional<std::string> expected;
    } cases[] = {
        {"cid:part%2D1", "part-1"},
        {"CID:logo@example.com", "logo@example.com"},
        {"Cid:a%20b", "a b"},
        {"cid:bad%zz", "bad%zz"},
        {"cid:bad%ff", "bad%ff"},
        {"cid:", ""},
        {"https://example.com/cid:x", std::nullopt},
        {"logo@example.com", std::nullopt},
        {"mid:part-1", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InlineImages::contentID(c.url), c.expected) << c.url;
    }
}

} // namespace
} // namespace tolvex
