/*
 * Encrypts and authenticates single database pages with AES-256-CBC and an HMAC, both driven by
 * one raw key. The page format and the key are set first, then prepare() settles the salt, derives
 * the HMAC key and builds the OpenSSL contexts; encryptPage() refuses to work before that, and so
 * does decryptPage(). Each page ends in a reserve holding its IV, its tag and any padding. The
 * contexts, the salt and the random pool are shared by all calls without a lock, so calls on one
 * object must not overlap.
 */
#include "store/codec/page_codec_cipher.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>

namespace tolvex {

namespace {

constexpr std::uint8_t kHMACSaltMask = 0x3a;
constexpr int kHMACKeyIterations = 2;
// Fits the larger of the two tags, SHA-512's 64 bytes, so the stack buffers serve both formats.
constexpr std::uint32_t kMaxHMACSize = 64;
constexpr char kMagic[] = "SQLite format 3"; // 16 bytes with its NUL

// One HMAC algorithm for the whole process; fetching it per database would cost a provider lookup.
EVP_MAC* hmacAlgorithm() {
    static EVP_MAC* const algorithm = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    return algorithm;
}

} // namespace

// OPENSSL_cleanse is used because a plain memset on memory that is about to die may be optimized
// away.
void PageCodecCipher::wipe(void* data, std::size_t size) {
    OPENSSL_cleanse(data, size);
}

PageCodecCipher::PageCodecCipher() = default;

PageCodecCipher::~PageCodecCipher() {
    OPENSSL_cleanse(key_.data(), key_.size());
    OPENSSL_cleanse(hmacKey_.data(), hmacKey_.size());
    OPENSSL_cleanse(salt_.data(), salt_.size());
    OPENSSL_cleanse(randomPool_.data(), randomPool_.size());
    // The free functions wipe the key schedules.
    EVP_CIPHER_CTX_free(encryptor_);
    EVP_CIPHER_CTX_free(decryptor_);
    EVP_MAC_CTX_free(mac_);
}

// Must run before prepare(), which keys the MAC with the digest chosen here. The sizes also fix
// where the IV and tag sit: with version 4 the body is 4096 - 80 = 4016 bytes, the IV starts at
// 4016 and the tag at 4032.
void PageCodecCipher::setCompatibility(int version) {
    version_ = version;
    if (version == 3) {
        pageSize_ = 1024;
        hmacSize_ = 20;
        reserve_ = 48; // IV 16 + SHA-1 tag 20, rounded up to the AES block
        digestName_ = "SHA1";
    } else {
        pageSize_ = 4096;
        hmacSize_ = 64;
        reserve_ = 80;
        digestName_ = "SHA512";
    }
}

// Only stores the key; the contexts take it up in prepare(), which builds them once, so the key
// has to be set before that. Without a salt the choice is left to prepare().
void PageCodecCipher::setKey(const Key& key, const std::optional<Salt>& salt) {
    key_ = key;
    hasKey_ = true;
    if (salt) {
        salt_ = *salt;
        saltSource_ = SaltSource::key;
    }
}

// A given salt matches only if the stored one also came with the key; equal bytes read from a file
// or drawn at random do not count. The key is compared in constant time, the salt is not, as it
// stands in plain form at the start of the file.
bool PageCodecCipher::isKey(const Key& key, const std::optional<Salt>& salt) const {
    if (!hasKey_ || CRYPTO_memcmp(key.data(), key_.data(), kKeySize) != 0)
        return false;
    if (!salt)
        return true;
    return saltSource_ == SaltSource::key && std::memcmp(salt->data(), salt_.data(), kSaltSize) == 0;
}

// The HMAC key depends on both the key and the salt, so a new salt needs a new derivation. The
// salt is masked byte by byte first, for example 0x01 becomes 0x3b.
bool PageCodecCipher::deriveHMACKey(const Salt& salt, std::array<std::uint8_t, kKeySize>& hmacKey) const {
    Salt masked;
    for (std::size_t i = 0; i < kSaltSize; ++i)
        masked[i] = salt[i] ^ kHMACSaltMask;
    const EVP_MD* digest = version_ == 3 ? EVP_sha1() : EVP_sha512();
    return PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(key_.data()), kKeySize, masked.data(), kSaltSize,
                             kHMACKeyIterations, digest, kKeySize, hmacKey.data()) == 1;
}

// Leaves the key inside mac_, where later EVP_MAC_init calls with a null key reuse it. Whoever
// loads a trial key must therefore load the right one again.
bool PageCodecCipher::setMACKey(const std::array<std::uint8_t, kKeySize>& hmacKey) {
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digestName_), 0),
        OSSL_PARAM_construct_end(),
    };
    return EVP_MAC_init(mac_, hmacKey.data(), hmacKey.size(), params) == 1;
}

// Does its work once; after a success further calls return true and ignore fileSalt. A salt given
// with the key wins over the file's, and a random one is drawn only when neither exists.
bool PageCodecCipher::prepare(const std::optional<Salt>& fileSalt) {
    if (prepared_)
        return true;
    if (!hasKey_ || hmacAlgorithm() == nullptr)
        return false;
    if (saltSource_ != SaltSource::key) {
        if (fileSalt) {
            salt_ = *fileSalt;
            saltSource_ = SaltSource::file;
        } else {
            if (RAND_bytes(salt_.data(), kSaltSize) != 1)
                return false;
            saltSource_ = SaltSource::random;
        }
    }
    encryptor_ = EVP_CIPHER_CTX_new();
    decryptor_ = EVP_CIPHER_CTX_new();
    mac_ = EVP_MAC_CTX_new(hmacAlgorithm());
    if (encryptor_ == nullptr || decryptor_ == nullptr || mac_ == nullptr)
        return false;
    // A placeholder, as each page sets its own IV before any data passes through. Padding is off
    // because bodies are whole AES blocks (4016 = 251 * 16, or 4000 = 250 * 16 on page 1); with it
    // on, decryption would hold back the last block.
    const std::uint8_t zeroIV[kIVSize] = {};
    if (EVP_EncryptInit_ex2(encryptor_, EVP_aes_256_cbc(), key_.data(), zeroIV, nullptr) != 1 ||
        EVP_DecryptInit_ex2(decryptor_, EVP_aes_256_cbc(), key_.data(), zeroIV, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(encryptor_, 0) != 1 || EVP_CIPHER_CTX_set_padding(decryptor_, 0) != 1)
        return false;
    if (!deriveHMACKey(salt_, hmacKey_) || !setMACKey(hmacKey_))
        return false;
    prepared_ = true;
    return true;
}

// HMAC over the ciphertext (from byte 16 on page 1), the IV and the little-endian page number.
bool PageCodecCipher::tagMatches(const std::uint8_t* image, std::uint32_t pgno) {
    const std::size_t start = pgno == 1 ? kSaltSize : 0;
    const std::uint8_t* iv = image + pageSize_ - reserve_;
    // Including the number ties a page to its place: a valid page copied to another position fails
    // the check. Page 258 gives the bytes 02 01 00 00.
    const std::uint8_t number[4] = {static_cast<std::uint8_t>(pgno), static_cast<std::uint8_t>(pgno >> 8),
                                    static_cast<std::uint8_t>(pgno >> 16),
                                    static_cast<std::uint8_t>(pgno >> 24)};
    std::uint8_t tag[kMaxHMACSize];
    std::size_t tagSize = 0;
    if (EVP_MAC_init(mac_, nullptr, 0, nullptr) != 1 ||
        EVP_MAC_update(mac_, image + start, pageSize_ - reserve_ - start + kIVSize) != 1 ||
        EVP_MAC_update(mac_, number, sizeof number) != 1 ||
        EVP_MAC_final(mac_, tag, &tagSize, sizeof tag) != 1 || tagSize != hmacSize_)
        return false;
    return CRYPTO_memcmp(tag, iv + kIVSize, hmacSize_) == 0;
}

// Needs the decrypted page 1. The size is big-endian, so 0x10 0x00 is 4096, and the stored value 1
// stands for 65536, which does not fit in two bytes.
bool PageCodecCipher::headerFits(const std::uint8_t* page) const {
    std::uint32_t size = (std::uint32_t{page[16]} << 8) | page[17];
    if (size == 1)
        size = 65536;
    return size == pageSize_ && page[20] >= reserve_;
}

// Serves small requests from one larger draw and moves on past bytes already handed out, so no IV
// repeats a pool slice. The size must not exceed the pool, which is refilled only once per call.
bool PageCodecCipher::takeRandom(std::uint8_t* out, std::size_t size) {
    if (randomPool_.size() - randomUsed_ < size) {
        if (RAND_bytes(randomPool_.data(), static_cast<int>(randomPool_.size())) != 1)
            return false;
        randomUsed_ = 0;
    }
    std::memcpy(out, randomPool_.data() + randomUsed_, size);
    randomUsed_ += size;
    return true;
}

bool PageCodecCipher::encryptPage(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pgno) {
    if (!prepared_)
        return false;
    const std::size_t start = pgno == 1 ? kSaltSize : 0;
    const std::size_t bodyEnd = pageSize_ - reserve_;
    std::uint8_t* iv = out + bodyEnd;
    // The whole reserve is random: the IV, and the padding after the tag.
    if (!takeRandom(iv, reserve_))
        return false;
    int written = 0;
    if (EVP_EncryptInit_ex2(encryptor_, nullptr, nullptr, iv, nullptr) != 1 ||
        EVP_EncryptUpdate(encryptor_, out + start, &written, in + start, static_cast<int>(bodyEnd - start)) !=
            1 ||
        static_cast<std::size_t>(written) != bodyEnd - start)
        return false;
    // The first 16 bytes of page 1 are the fixed SQLite magic, so they are not encrypted and their
    // place carries the salt; decryptPage() puts the magic back.
    if (pgno == 1)
        std::memcpy(out, salt_.data(), kSaltSize);

    const std::uint8_t number[4] = {static_cast<std::uint8_t>(pgno), static_cast<std::uint8_t>(pgno >> 8),
                                    static_cast<std::uint8_t>(pgno >> 16),
                                    static_cast<std::uint8_t>(pgno >> 24)};
    std::uint8_t tag[kMaxHMACSize];
    std::size_t tagSize = 0;
    // The tag is taken over the finished ciphertext and IV, so it has to come after encryption. It
    // then overwrites the random bytes behind the IV.
    if (EVP_MAC_init(mac_, nullptr, 0, nullptr) != 1 ||
        EVP_MAC_update(mac_, out + start, bodyEnd - start + kIVSize) != 1 ||
        EVP_MAC_update(mac_, number, sizeof number) != 1 ||
        EVP_MAC_final(mac_, tag, &tagSize, sizeof tag) != 1 || tagSize != hmacSize_)
        return false;
    std::memcpy(iv + kIVSize, tag, hmacSize_);
    return true;
}

// Checks the tag before decrypting anything. On failure the output may already be partly written
// and must not be used.
bool PageCodecCipher::decryptPage(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pgno) {
    if (!prepared_)
        return false;
    if (!tagMatches(in, pgno)) {
        // A page 1 carrying another salt: the file was created by another connection after this one
        // chose a salt, or its salt was not known yet. Adopt it only if the page then verifies.
        if (pgno != 1 || saltSource_ == SaltSource::key || std::memcmp(in, salt_.data(), kSaltSize) == 0)
            return false;
        Salt candidate;
        std::memcpy(candidate.data(), in, kSaltSize);
        std::array<std::uint8_t, kKeySize> candidateKey;
        const bool adopted =
            deriveHMACKey(candidate, candidateKey) && setMACKey(candidateKey) && tagMatches(in, pgno);
        // Only the HMAC key changes with the salt. The AES contexts use the raw key and stay
        // valid.
        if (adopted) {
            salt_ = candidate;
            hmacKey_ = candidateKey;
            saltSource_ = SaltSource::file;
        } else {
            // The trial left the candidate's key in mac_; without this, pages that are intact
            // would fail from here on.
            setMACKey(hmacKey_);
        }
        OPENSSL_cleanse(candidateKey.data(), candidateKey.size());
        if (!adopted)
            return false;
    }
    const std::size_t start = pgno == 1 ? kSaltSize : 0;
    const std::size_t bodyEnd = pageSize_ - reserve_;
    int written = 0;
    if (EVP_DecryptInit_ex2(decryptor_, nullptr, nullptr, in + bodyEnd, nullptr) != 1 ||
        EVP_DecryptUpdate(decryptor_, out + start, &written, in + start, static_cast<int>(bodyEnd - start)) !=
            1 ||
        static_cast<std::size_t>(written) != bodyEnd - start)
        return false;
    // SQLite sees a zeroed reserve: its WAL checksums cover the whole page, so a page must read back
    // exactly as it was written, and SQLite itself never writes the reserve.
    std::memset(out + bodyEnd, 0, reserve_);
    if (pgno == 1) {
        std::memcpy(out, kMagic, kSaltSize);
        if (!headerFits(out))
            return false;
    }
    // Reached only after a page has passed its tag check and, for page 1, the header check too.
    keyConfirmed_ = true;
    return true;
}

} // namespace tolvex
