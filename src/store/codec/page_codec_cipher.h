// The page cipher of one encrypted database: its key, salt and derived HMAC key, and the encryption and
// authentication of single page images in SQLCipher's layout. Owned by the page codec's main-file object
// and shared with that database's WAL and journal; one connection uses it at a time (SQLite serialises the
// I/O of a connection), so it has no lock of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

struct evp_cipher_ctx_st;
struct evp_mac_ctx_st;

namespace tolvex {

class PageCodecCipher {
public:
    static constexpr std::size_t kKeySize = 32;
    static constexpr std::size_t kSaltSize = 16;
    static constexpr std::size_t kIVSize = 16;
    using Key = std::array<std::uint8_t, kKeySize>;
    using Salt = std::array<std::uint8_t, kSaltSize>;

    // Overwrites secret bytes in a way the compiler keeps.
    static void wipe(void* data, std::size_t size);

    PageCodecCipher();
    ~PageCodecCipher();
    PageCodecCipher(const PageCodecCipher&) = delete;
    PageCodecCipher& operator=(const PageCodecCipher&) = delete;

    // SQLCipher's parameter sets: 4 (default) or 3. Only before the keys are prepared.
    void setCompatibility(int version);
    int compatibility() const { return version_; }
    std::uint32_t pageSize() const { return pageSize_; }
    std::uint32_t reserve() const { return reserve_; }

    // The raw key, and the salt when the key carries one (the 96-digit form).
    void setKey(const Key& key, const std::optional<Salt>& salt);
    bool hasKey() const { return hasKey_; }
    bool isKey(const Key& key, const std::optional<Salt>& salt) const;

    // Derives the HMAC key and sets up the cipher contexts, once. The salt comes from the key, else
    // `fileSalt` (bytes 0-15 of the file), else 16 random bytes. Returns false when OpenSSL fails.
    bool prepare(const std::optional<Salt>& fileSalt);
    bool isPrepared() const { return prepared_; }

    // True once any page image has passed its HMAC check: the key fits the file.
    bool keyConfirmed() const { return keyConfirmed_; }

    // Encrypts the plaintext page `in` into `out` (both pageSize() bytes, distinct) with a fresh IV.
    // Returns false when the random source or the cipher fails.
    bool encryptPage(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pgno);

    // Checks the HMAC of the stored page image `in`, then decrypts it into `out` (`out` may be `in`).
    // On page 1 it also adopts the salt the image carries when that is what makes it verify (another
    // process created the file), and checks page size and reserve in the decrypted header. Returns false,
    // with `out` untouched unless it is page 1's header that fails, when the page does not verify.
    bool decryptPage(const std::uint8_t* in, std::uint8_t* out, std::uint32_t pgno);

    // Checks only the HMAC of the stored page image, for an image that is copied on as it is.
    bool verifyPage(const std::uint8_t* image, std::uint32_t pgno) { return tagMatches(image, pgno); }

private:
    bool deriveHMACKey(const Salt& salt, std::array<std::uint8_t, kKeySize>& hmacKey) const;
    bool setMACKey(const std::array<std::uint8_t, kKeySize>& hmacKey);
    bool tagMatches(const std::uint8_t* image, std::uint32_t pgno);
    bool takeRandom(std::uint8_t* out, std::size_t size);
    bool headerFits(const std::uint8_t* page) const;

    enum class SaltSource { none, key, file, random };

    int version_ = 4;
    std::uint32_t pageSize_ = 4096;
    std::uint32_t reserve_ = 80;
    std::uint32_t hmacSize_ = 64;
    const char* digestName_ = "SHA512";

    bool hasKey_ = false;
    bool prepared_ = false;
    bool keyConfirmed_ = false;
    Key key_{};
    Salt salt_{};
    SaltSource saltSource_ = SaltSource::none;
    std::array<std::uint8_t, kKeySize> hmacKey_{};

    // Random bytes for the reserves of the next pages, drawn from the generator many pages at a time.
    std::array<std::uint8_t, 4096> randomPool_{};
    std::size_t randomUsed_ = randomPool_.size();

    evp_cipher_ctx_st* encryptor_ = nullptr;
    evp_cipher_ctx_st* decryptor_ = nullptr;
    evp_mac_ctx_st* mac_ = nullptr;
};

} // namespace tolvex
