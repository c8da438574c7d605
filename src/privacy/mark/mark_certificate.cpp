// Mark certificate documents: PEM blocks, fingerprints, path validation with the pinned anchor, names.
#include "privacy/mark/mark_certificate.h"

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <memory>

#include "platform/ascii_text.h"

#ifndef TOLVEX_MARK_ROOT_SHA256
// Stands in when the build defines no value; pinnedRootDigests() checks the form of whichever text
// is used.
#define TOLVEX_MARK_ROOT_SHA256 ""
#endif

namespace tolvex {

namespace {

struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct StoreContextFree {
    void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};
// Frees the stack alone and not its certificates, which remain owned by the vector in verify();
// freeing them here too would release them twice.
struct StackFree {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
};
struct NamesFree {
    void operator()(GENERAL_NAMES* names) const { GENERAL_NAMES_free(names); }
};
using Certificate = std::unique_ptr<X509, X509Free>;

// A certificate of exactly these DER bytes, or null.
Certificate readCertificate(std::span<const std::uint8_t> der) {
    // d2i_X509 advances this pointer past what it parsed, so comparing it with the end of the
    // input reveals leftover bytes.
    const unsigned char* cursor = der.data();
    Certificate certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    if (certificate && cursor != der.data() + der.size()) {
        certificate.reset(); // trailing bytes
    }
    return certificate;
}

// Gives 64 lowercase digits, the form that pinnedRootDigests() keeps, or an empty string when
// hashing fails.
std::string sha256Hex(std::span<const std::uint8_t> bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        return {};
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // The high half goes first: the byte 0xA3 becomes "a3".
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0x0F]);
    }
    return out;
}

// Path validation of the leaf over the document's certificates, with the anchor as the only trusted
// certificate, no network, at the given date. Purpose and host-name rules are not applied.
bool chainIsValid(const std::vector<Certificate>& certificates, X509* anchor,
                  std::chrono::system_clock::time_point date) {
    // Locals are destroyed in reverse order, so the context, declared last, is freed before the
    // store and the stack it refers to.
    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    std::unique_ptr<STACK_OF(X509), StackFree> untrusted(sk_X509_new_null());
    std::unique_ptr<X509_STORE_CTX, StoreContextFree> context(X509_STORE_CTX_new());
    if (!store || !untrusted || !context || X509_STORE_add_cert(store.get(), anchor) != 1) {
        return false;
    }
    // Starts at 1 because the leaf at index 0 is the certificate to be validated. The others
    // merely help to build the path and gain no trust by being in the document.
    for (std::size_t i = 1; i < certificates.size(); ++i) {
        if (sk_X509_push(untrusted.get(), certificates[i].get()) <= 0) {
            return false;
        }
    }
    if (X509_STORE_CTX_init(context.get(), store.get(), certificates.front().get(), untrusted.get()) != 1) {
        return false;
    }
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
    // Without this OpenSSL would judge validity periods by the current time instead of the
    // caller's date.
    X509_VERIFY_PARAM_set_time(param, std::chrono::system_clock::to_time_t(date));
    // The pinned certificate is the anchor even when it is not self-signed.
    X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
    // Just 1 means success; 0 and negative results both count as an invalid chain.
    return X509_verify_cert(context.get()) == 1;
}

// True when a name equals the domain or is a parent of it. For "mail.example.org" and
// "example.org" the character at 16 - 11 - 1 = 4 is a dot, so the name covers it; for
// "badexample.org" index 2 holds "d", so it does not. The comparison is case-sensitive and expects
// both sides in lowercase.
bool coversDomain(const std::string& domain, const std::vector<std::string>& names) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        return domain == name || (domain.size() > name.size() && domain.ends_with(name) &&
                                  domain[domain.size() - name.size() - 1] == '.');
    });
}

} // namespace

// The base class is built before kind_, so the lambda captures the parameter. The return after the
// switch serves values outside the enumerators.
MarkCertificate::Failure::Failure(Kind kind)
    : std::runtime_error([kind] {
          switch (kind) {
          case Kind::unreadable:
              return "unreadable";
          case Kind::untrustedRoot:
              return "untrustedRoot";
          case Kind::invalidChain:
              return "invalidChain";
          case Kind::wrongDomain:
              return "wrongDomain";
          case Kind::noLogo:
              return "noLogo";
          case Kind::unsafeLogo:
              return "unsafeLogo";
          }
          return "unreadable";
      }()),
      kind_(kind) {}

// Built once, on first use. A configured value that is not exactly 64 hex digits leaves the set
// empty, and no document can then find an anchor through it.
const std::set<std::string>& MarkCertificate::pinnedRootDigests() {
    static const std::set<std::string> digests = [] {
        std::set<std::string> set;
        const std::string configured = lowercasedASCII(TOLVEX_MARK_ROOT_SHA256);
        if (configured.size() == 64 &&
            configured.find_first_not_of("0123456789abcdef") == std::string::npos) {
            set.insert(configured);
        }
        return set;
    }();
    return digests;
}

// Strict mode rejects a character outside the alphabet, lenient mode skips it, as the line breaks
// of PEM need. Padding is required in both modes, and empty text yields empty bytes rather than
// nullopt.
std::optional<MarkCertificate::Bytes> MarkCertificate::decodeBase64(std::string_view text, bool lenient) {
    const auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    std::string symbols;
    symbols.reserve(text.size());
    for (const char c : text) {
        if (value(c) >= 0 || c == '=') {
            symbols.push_back(c);
        } else if (!lenient) {
            return std::nullopt;
        }
    }
    // Checked after skipping, so in lenient mode line breaks do not count towards the groups of
    // four.
    if (symbols.size() % 4 != 0) {
        return std::nullopt;
    }
    const auto padding = symbols.find('=');
    // Padding may be one or two signs and must end the text: "TWE=" passes, "TW=E" does not.
    if (padding != std::string::npos &&
        (symbols.size() - padding > 2 || symbols.find_first_not_of('=', padding) != std::string::npos)) {
        return std::nullopt;
    }
    Bytes out;
    out.reserve(symbols.size() / 4 * 3);
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (const char c : symbols) {
        if (c == '=') {
            break;
        }
        // For "TWE=" the bit count runs 6, 12, 10: the second and third symbols each complete a
        // byte, 0x4D and 0x61, and the last two bits are dropped. Older bits shift out of the
        // unsigned accumulator harmlessly, since at most 12 are pending.
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((accumulator >> bits) & 0xFF));
        }
    }
    return out;
}

// Returns the decoded blocks in document order, which verify() relies on to take the first as the
// leaf. Blocks that are empty or do not decode are left out.
std::vector<MarkCertificate::Bytes> MarkCertificate::pemCertificates(std::span<const std::uint8_t> document) {
    static constexpr std::string_view begin = "-----BEGIN CERTIFICATE-----";
    static constexpr std::string_view end = "-----END CERTIFICATE-----";
    // Only ASCII matters here, so the bytes are searched as they are.
    const std::string_view text(reinterpret_cast<const char*>(document.data()), document.size());
    std::vector<Bytes> blocks;
    std::size_t at = text.find(begin);
    while (at != std::string_view::npos) {
        const std::size_t start = at + begin.size();
        // The next opening marker bounds this block, so one without an end marker cannot swallow
        // its successor.
        const std::size_t next = text.find(begin, start);
        std::string_view candidate =
            text.substr(start, next == std::string_view::npos ? text.npos : next - start);
        if (const auto endAt = candidate.find(end); endAt != std::string_view::npos) {
            candidate = candidate.substr(0, endAt);
        }
        if (auto block = decodeBase64(candidate, true); block && !block->empty()) {
            blocks.push_back(std::move(*block));
        }
        at = next;
    }
    return blocks;
}

// An unreadable certificate or one without alternative names gives an empty list, which verify()
// turns into wrongDomain.
std::vector<std::string> MarkCertificate::dnsNames(std::span<const std::uint8_t> certificate) {
    std::vector<std::string> names;
    const Certificate parsed = readCertificate(certificate);
    if (!parsed) {
        return names;
    }
    std::unique_ptr<GENERAL_NAMES, NamesFree> alternatives(
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(parsed.get(), NID_subject_alt_name, nullptr, nullptr)));
    if (!alternatives) {
        return names;
    }
    for (int i = 0; i < sk_GENERAL_NAME_num(alternatives.get()); ++i) {
        const GENERAL_NAME* entry = sk_GENERAL_NAME_value(alternatives.get(), i);
        if (entry->type != GEN_DNS) {
            continue;
        }
        // Built with the stored length, because an ASN.1 string may contain a zero byte that would
        // cut a C string short.
        const std::string name(reinterpret_cast<const char*>(ASN1_STRING_get0_data(entry->d.dNSName)),
                               static_cast<std::size_t>(ASN1_STRING_length(entry->d.dNSName)));
        // A name without a dot is refused because coversDomain() would accept "org" as a parent of
        // "example.org". Wildcards are left out, not expanded.
        if (name.find('.') != std::string::npos && name.find('*') == std::string::npos &&
            name.find('\0') == std::string::npos) {
            names.push_back(lowercasedASCII(name));
        }
    }
    return names;
}

MarkCertificate::Bytes MarkCertificate::verify(std::span<const std::uint8_t> document,
                                               std::string_view domain,
                                               std::chrono::system_clock::time_point date) {
    return verify(document, domain, date, pinnedRootDigests());
}

// Returns the logo bytes of the leaf, or throws a Failure whose kind names the first step that
// failed. The logo is not extracted until the chain and the domain have passed.
MarkCertificate::Bytes MarkCertificate::verify(std::span<const std::uint8_t> document,
                                               std::string_view domain,
                                               std::chrono::system_clock::time_point date,
                                               const std::set<std::string>& pinnedRoots) {
    using Kind = Failure::Kind;
    // 1. size bound before any parsing
    if (document.size() > maxDocumentSize) {
        throw Failure(Kind::unreadable);
    }
    // 2. certificates, leaf first
    const auto blocks = pemCertificates(document);
    // Stays parallel to blocks, since an unreadable block throws instead of being skipped; the
    // anchor search depends on equal indexes.
    std::vector<Certificate> certificates;
    for (const Bytes& block : blocks) {
        Certificate certificate = readCertificate(block);
        if (!certificate) {
            throw Failure(Kind::unreadable);
        }
        certificates.push_back(std::move(certificate));
    }
    // A leaf alone is not enough: the document has to bring at least one further certificate.
    if (certificates.size() < 2) {
        throw Failure(Kind::unreadable);
    }
    // 3. the pinned anchor
    X509* anchor = nullptr;
    // The digest covers the decoded DER bytes, not the PEM text. The first match wins, and anchor
    // is a borrowed pointer, valid while certificates lives.
    for (std::size_t i = 0; i < blocks.size() && !anchor; ++i) {
        if (pinnedRoots.contains(sha256Hex(blocks[i]))) {
            anchor = certificates[i].get();
        }
    }
    if (!anchor) {
        throw Failure(Kind::untrustedRoot);
    }
    // 4. path validation at the date
    if (!chainIsValid(certificates, anchor, date)) {
        throw Failure(Kind::invalidChain);
    }
    // 5. the leaf names the sender's domain or a parent of it
    if (!coversDomain(lowercasedASCII(domain), dnsNames(blocks.front()))) {
        throw Failure(Kind::wrongDomain);
    }
    // 6, 7. the logo
    auto logo = extractLogo(blocks.front());
    if (!logo) {
        throw Failure(Kind::noLogo);
    }
    if (!isSafeLogo(*logo)) {
        throw Failure(Kind::unsafeLogo);
    }
    // The explicit move is needed because *logo is not a local variable by itself and would
    // otherwise be copied.
    return std::move(*logo);
}

} // namespace tolvex
