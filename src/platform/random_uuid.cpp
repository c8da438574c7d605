/*
 * Builds a UUID text from two 64-bit draws of a generator that each thread seeds once for itself,
 * so calls need no lock.
 */
#include "platform/random_uuid.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>

namespace tolvex {

std::string randomUUID() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        const std::uint64_t value = generator();
        for (std::size_t k = 0; k < 8; ++k) {
            bytes[i + k] = static_cast<std::uint8_t>(value >> (8 * k));
        }
    }
    // The top four bits become the version: 0xAB turns into 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    // The top two bits become 10, so this group starts with 8, 9, a or b: 0xFF turns into 0xBF.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    // 32 hex digits, 4 hyphens and the closing NUL.
    char uuid[37];
    std::snprintf(uuid, sizeof uuid, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return uuid;
}

} // namespace tolvex
