/*
 * Creates, reads and writes identifiers as 16 bytes held in text order. Parsing takes either
 * letter case and writing gives upper case, so a round trip can change the text but not the bytes.
 * Parsing checks only the layout and the digits, not the version or variant.
 */
#include "model/Uuid.h"

#include <cstdio>
#include <cstdlib>
#include <openssl/rand.h>

namespace vextil {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isDashPosition(size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

} // namespace

Uuid Uuid::random() {
    std::array<uint8_t, 16> b{};
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
        // Without randomness identities could collide; that is a broken invariant.
        std::fputs("RAND_bytes failed\n", stderr);
        std::abort();
    }
    // Replaces the high four bits and keeps the random low ones: 0xAB becomes 0x4B.
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return Uuid(b);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::array<uint8_t, 16> b{};
    size_t n = 0;
    for (size_t i = 0; i < 36; ++i) {
        if (isDashPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        int hi = hexValue(text[i]);
        // Every group has an even number of digits, so a valid pair never straddles a dash and
        // exactly 16 bytes get filled. A dash in a digit's place yields -1 and rejects the text.
        int lo = i + 1 < 36 ? hexValue(text[i + 1]) : -1;
        if (hi < 0 || lo < 0) return std::nullopt;
        b[n++] = static_cast<uint8_t>(hi << 4 | lo);
        ++i;
    }
    return Uuid(b);
}

std::string Uuid::string() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < 16; ++i) {
        // Counted in bytes, not characters: four bytes make eight digits, which puts the first
        // dash at position 8, where parse() expects it.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(digits[bytes_[i] >> 4]);
        out.push_back(digits[bytes_[i] & 0x0F]);
    }
    return out;
}

bool Uuid::isNil() const {
    for (uint8_t b : bytes_)
        if (b) return false;
    return true;
}

} // namespace vextil
