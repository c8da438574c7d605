/*
 * Builds logo data by hand and checks how MarkCertificate finds it in a certificate, unpacks it
 * and accepts or refuses it. A test input starts as SVG text, may be packed as a gzip member, is
 * written as base64 into a data address, and is then wrapped as a tagged string between a few
 * certificate-like bytes. extractLogo must undo all these steps, while gunzip and isSafeLogo are
 * also tested directly. The helpers share no state, but some tests rely on the exact byte
 * positions they produce.
 */
#include "privacy/mark/mark_certificate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace tolvex {
namespace {

using Bytes = MarkCertificate::Bytes;

Bytes toBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Turns three bytes into four characters: "<sv" is 3C 73 76, which splits into 15, 7, 13 and 54
// and gives "PHN2".
std::string base64(const Bytes& data) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size, because size - 2 would wrap around for data shorter than two bytes.
    for (; i + 2 < data.size(); i += 3) {
        const unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], alphabet[v & 63]};
    }
    // One byte left over gives two characters and "==", two give three and "=". Empty data matches
    // neither branch and gives an empty string.
    if (i + 1 == data.size()) {
        const unsigned v = data[i] << 16;
        out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == data.size()) {
        const unsigned v = (data[i] << 16) | (data[i + 1] << 8);
        out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], '='};
    }
    return out;
}

// A gzip member written by hand, with an optional file-name field.
Bytes gzipped(const Bytes& data, const std::string& fileName = "") {
    // The ten header bytes; the fourth holds the flags, where 0x08 announces a file name ended by
    // a zero byte.
    Bytes out = {0x1f, 0x8b, 8, static_cast<std::uint8_t>(fileName.empty() ? 0 : 0x08), 0, 0, 0, 0, 0, 3};
    out.insert(out.end(), fileName.begin(), fileName.end());
    if (!fileName.empty()) {
        out.push_back(0);
    }
    z_stream stream{};
    // Negative window bits ask zlib for a bare deflate stream, since the gzip header and trailer
    // are written here by hand.
    deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest possible result, so a single call with Z_FINISH completes the
    // stream. The buffer is then cut to the bytes produced.
    Bytes deflated(deflateBound(&stream, data.size()));
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = deflated.data();
    stream.avail_out = static_cast<uInt>(deflated.size());
    deflate(&stream, Z_FINISH);
    deflated.resize(stream.total_out);
    deflateEnd(&stream);
    out.insert(out.end(), deflated.begin(), deflated.end());
    const uLong crc = crc32(0, data.data(), static_cast<uInt>(data.size()));
    // The trailer is the checksum and the length of the unpacked data, each as four bytes with the
    // lowest first: a length of 256 becomes 00 01 00 00.
    for (const uLong v : {crc, static_cast<uLong>(data.size())}) {
        for (int shift = 0; shift < 32; shift += 8) {
            out.push_back(static_cast<std::uint8_t>((v >> shift) & 0xFF));
        }
    }
    return out;
}

// The one-byte form suits up to 127 bytes, byte81 up to 255 and byte82 up to 65535. The casts in
// certificateWith cut a larger length without warning, so the caller must choose a form that fits.
enum class LengthForm { oneByte, byte81, byte82 };

// Certificate-like bytes holding `address` as an IA5String with the given length form.
Bytes certificateWith(const std::string& address, LengthForm form) {
    // Nine bytes stand before the string, so its tag is at index 9, which a test below overwrites.
    Bytes out = {0x30, 0x82, 0x00, 0x00, 0xA0, 0x03, 0x02, 0x01, 0x02};
    const std::size_t n = address.size();
    switch (form) {
    case LengthForm::oneByte:
        out.insert(out.end(), {0x16, static_cast<std::uint8_t>(n)});
        break;
    case LengthForm::byte81:
        out.insert(out.end(), {0x16, 0x81, static_cast<std::uint8_t>(n)});
        break;
    case LengthForm::byte82:
        // The high byte comes first: a length of 550 is written as 02 26.
        out.insert(out.end(),
                   {0x16, 0x82, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n & 0xFF)});
        break;
    }
    out.insert(out.end(), address.begin(), address.end());
    // These four bytes make sure the string is not the last thing in the data. The overrun test
    // below counts on there being four.
    out.insert(out.end(), {0x30, 0x0d, 0x06, 0x09});
    return out;
}

const std::string smallSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 8 8"><rect width="8" height="8"/></svg>)";

TEST(LogoSvgExtract, DataAddressForms) {
    const std::string encoded = base64(toBytes(smallSvg));
    struct Case {
        const char* name;
        Bytes certificate;
        std::optional<std::string> expected;
    };
    const std::string plain = "data:image/svg+xml;base64," + encoded;
    std::string longSvg = smallSvg;
    // The last six characters are "</svg>", so the spaces go inside the root element. The text
    // grows from 92 to 392 bytes and its address to 26 + 524 = 550, which needs the two-byte
    // length.
    longSvg.insert(longSvg.size() - 6, std::string(300, ' '));
    // A logo comes out only for unbroken base64 marked as such, with or without other parameters
    // before the mark. Gzip data is returned unpacked, so both gzip cases expect the plain SVG.
    const std::vector<Case> cases = {
        {"one length byte",
         certificateWith("data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=", LengthForm::oneByte), "<svg></svg>"},
        {"0x81 form", certificateWith(plain, LengthForm::byte81), smallSvg},
        {"0x82 form",
         certificateWith("data:image/svg+xml;base64," + base64(toBytes(longSvg)), LengthForm::byte82),
         longSvg},
        {"charset parameter before ;base64",
         certificateWith("data:image/svg+xml;charset=utf-8;base64," + encoded, LengthForm::byte81), smallSvg},
        {"percent-encoded, no ;base64",
         certificateWith("data:image/svg+xml,%3Csvg%3E%3C/svg%3E", LengthForm::oneByte), std::nullopt},
        {"base64 broken into lines",
         certificateWith("data:image/svg+xml;base64," + encoded.substr(0, 40) + "\r\n" + encoded.substr(40),
                         LengthForm::byte81),
         std::nullopt},
        {"no comma", certificateWith("data:image/svg+xml;base64", LengthForm::oneByte), std::nullopt},
        {"nothing after the comma", certificateWith("data:image/svg+xml;base64,", LengthForm::oneByte),
         std::nullopt},
        {"gzip",
         certificateWith("data:image/svg+xml;base64," + base64(gzipped(toBytes(smallSvg))),
                         LengthForm::byte81),
         smallSvg},
        {"gzip with a file name",
         certificateWith("data:image/svg+xml;base64," + base64(gzipped(toBytes(smallSvg), "logo.svg")),
                         LengthForm::byte81),
         smallSvg},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto logo = MarkCertificate::extractLogo(c.certificate);
        if (c.expected) {
            ASSERT_TRUE(logo.has_value());
            EXPECT_EQ(std::string(logo->begin(), logo->end()), *c.expected);
        } else {
            EXPECT_FALSE(logo.has_value());
        }
    }
}

TEST(LogoSvgExtract, MalformedHeadersAndBounds) {
    const std::string address = "data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=";
    Bytes tooLong = certificateWith(address, LengthForm::byte81);
    // Drops the four trailing bytes and five of the string: the length still says 42, but only 37
    // bytes remain.
    tooLong.resize(tooLong.size() - 4 - 5); // the string now runs past the end
    EXPECT_FALSE(MarkCertificate::extractLogo(tooLong));

    Bytes wrongTag = certificateWith(address, LengthForm::oneByte);
    wrongTag[9] = 0x0C; // UTF8String instead of IA5String
    EXPECT_FALSE(MarkCertificate::extractLogo(wrongTag));

    EXPECT_FALSE(MarkCertificate::extractLogo(toBytes("\x16"
                                                      "\x2a" +
                                                      address))); // starts before position 4
    EXPECT_FALSE(MarkCertificate::extractLogo(toBytes("no logo here at all")));

    // The length, 18, is that of "data:image/svg+xml", so the string is complete but has neither
    // comma nor data.
    Bytes justPrefix = {0, 0, 0x16, 18};
    justPrefix.insert(justPrefix.end(), address.begin(), address.begin() + 18);
    EXPECT_FALSE(MarkCertificate::extractLogo(justPrefix)); // a string of only the media type
}

TEST(LogoSvgExtract, DecodedSizeLimit) {
    const auto svgOfSize = [](std::size_t size) {
        std::string svg = "<svg>";
        // The two tags take 11 characters, so the result is exactly the requested size. A size
        // below 11 would wrap around.
        svg += std::string(size - 11, ' ');
        svg += "</svg>";
        return toBytes(svg);
    };
    // The limit is inclusive and applies to the unpacked SVG, both on extraction and when the text
    // is checked directly.
    for (const auto& [size, accepted] :
         std::vector<std::pair<std::size_t, bool>>{{256000, true}, {256001, false}}) {
        SCOPED_TRACE(size);
        const Bytes svg = svgOfSize(size);
        // a string holds at most 65535 bytes, so a logo this large comes compressed
        const auto packed = MarkCertificate::extractLogo(
            certificateWith("data:image/svg+xml;base64," + base64(gzipped(svg)), LengthForm::byte82));
        EXPECT_EQ(packed.has_value(), accepted);
        EXPECT_EQ(MarkCertificate::isSafeLogo(svg), accepted);
    }
}

TEST(LogoSvgGunzip, DamagedAndBoundedInflation) {
    const Bytes svg = toBytes(smallSvg);
    EXPECT_EQ(MarkCertificate::gunzip(gzipped(svg)), svg);

    Bytes damaged = gzipped(svg);
    // Indexes 12 and 13 lie just past the ten-byte header, within the deflate data.
    damaged[12] ^= 0xFF;
    damaged[13] ^= 0xFF;
    EXPECT_FALSE(MarkCertificate::gunzip(damaged));

    Bytes truncated = gzipped(svg);
    // The cut takes the eight trailer bytes and six of the deflate stream.
    truncated.resize(truncated.size() - 14); // deflate stream cut short, trailer-sized tail left
    EXPECT_FALSE(MarkCertificate::gunzip(truncated));

    Bytes wrongMethod = gzipped(svg);
    // The third byte names the compression method, and only 8, deflate, is accepted.
    wrongMethod[2] = 7;
    EXPECT_FALSE(MarkCertificate::gunzip(wrongMethod));

    Bytes unterminatedName = {0x1f, 0x8b, 8, 0x08, 0, 0, 0, 0, 0, 3};
    // The flag promises a name, but no zero byte ever ends it, so the search has to stop at the
    // end of the data.
    unterminatedName.insert(unterminatedName.end(), 20, 'a');
    EXPECT_FALSE(MarkCertificate::gunzip(unterminatedName));
    // Ten header bytes and eight for the trailer leave no deflate data in between.
    EXPECT_FALSE(MarkCertificate::gunzip(Bytes{0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0}));

    // 64 MB of zeros compress to about 64 KB; inflation stops right after the cap
    const Bytes bomb = gzipped(Bytes(64 * 1024 * 1024, 0));
    // Makes sure the input really is tiny next to what it unpacks to, or the next check would
    // prove little.
    ASSERT_LT(bomb.size(), 200000u);
    EXPECT_FALSE(MarkCertificate::gunzip(bomb));
    // The second argument caps the unpacked size and is inclusive: 1000 bytes pass, 1001 do not.
    EXPECT_FALSE(MarkCertificate::gunzip(gzipped(Bytes(1001, 'a')), 1000));
    EXPECT_TRUE(MarkCertificate::gunzip(gzipped(Bytes(1000, 'a')), 1000));
}

TEST(LogoSvgSafety, Cases) {
    struct Case {
        const char* name;
        std::string svg;
        bool safe;
    };
    // Left open on purpose, so each case adds its content and the closing tag. The xlink prefix is
    // declared here, because a parser that knows namespaces needs it for xlink:href.
    const std::string open =
        R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">)";
    // Defines the id "g", so a reference to "#g" stays within the same document.
    const std::string gradient = R"(<defs><linearGradient id="g"><stop offset="0"/></linearGradient></defs>)";
    // The text tests do not care where a word stands: an iframe inside a comment or "onclick =" in
    // plain text is refused, while "src of light" passes because no equals sign follows.
    // References may only point into the document itself, whatever the spacing or quotes around
    // them. The last case is accepted although its byte E9 is not valid UTF-8 and no encoding is
    // declared.
    const std::vector<Case> cases = {
        {"plain shapes", open + R"(<rect width="4" height="4"/></svg>)", true},
        {"own gradient by href and url(",
         open + gradient + R"x(<rect fill="url( '#g')"/><path xlink:href= "#g"/></svg>)x", true},
        {"no <svg>", R"(<html><body>hello</body></html>)", false},
        {"script", open + "<script>alert(1)</script></svg>", false},
        {"capitalised script", open + "<SCRIPT>alert(1)</SCRIPT></svg>", false},
        {"forbidden word in character data", open + "<text>a &lt;b&gt; <!-- <iframe --></text></svg>", false},
        {"foreignObject", open + "<foreignObject><div/></foreignObject></svg>", false},
        {"image", open + R"(<image href="#x"/></svg>)", false},
        {"anchor", open + R"(<a href="#x"><rect/></a></svg>)", false},
        {"animation", open + R"(<rect><set attributeName="x" to="1"/></rect></svg>)", false},
        {"css import", open + "<style>@import 'x.css';</style></svg>", false},
        {"javascript address", open + "<text>javascript:void(0)</text></svg>", false},
        {"external href", open + gradient + R"(<path xlink:href="https://tracker.example/x"/></svg>)", false},
        {"external url(", open + R"x(<rect fill="url(https://tracker.example/x)"/></svg>)x", false},
        {"url( at the very end", open + "<rect/></svg><!-- url(", false},
        {"href = and nothing more", open + "<rect/></svg> href =", false},
        {"src word in text", open + "<text>src of light</text></svg>", true},
        {"src attribute outside", open + R"(<text x="1" src = 'http://x.example/'>a</text></svg>)", false},
        {"onload attribute", open + R"x(<rect onload="x()"/></svg>)x", false},
        {"onclick in character data", open + "<text>say onclick = yes</text></svg>", false},
        {"tab before handler", open + "<rect\tonmouseover=\"x()\"/></svg>", false},
        // shapes of markup that the plain text tests miss; the parsed document catches them
        {"namespace-prefixed script",
         R"x(<svg xmlns="http://www.w3.org/2000/svg" xmlns:s="http://www.w3.org/2000/svg"><s:script>alert(1)</s:script></svg>)x",
         false},
        {"href written with character references",
         open + gradient + R"(<path xlink:href="&#104;ttp://x.example/"/></svg>)", false},
        {"url( written with a character reference",
         open + R"x(<rect style="fill: u&#114;l(http://x.example/)"/></svg>)x", false},
        {"slash before handler (not XML)", "<svg/onload=alert(1)></svg>", false},
        {"not well-formed", open + "<rect></svg>", false},
        {"Latin-1 text", "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>caf\xE9</text></svg>", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MarkCertificate::isSafeLogo(toBytes(c.svg)), c.safe);
    }
}

} // namespace
} // namespace tolvex
