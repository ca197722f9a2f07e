/*
 * Computes a keyed 64-bit SipHash of a byte stream with one compression round per 8-byte word and
 * three final rounds. update packs the bytes into little-endian words and keeps an unfinished word
 * in tail_ between calls, so the result does not depend on how the input is split. finish works on
 * copies of the state, so more data may follow it.
 */
#include "engine/SipHash.h"

#include <openssl/rand.h>

#include <cstring>
#include <random>

namespace vextil {
namespace {

constexpr uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

inline void sipRound(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
}

SipHash::Key drawKey() {
    SipHash::Key key{};
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) == 1) {
        std::memcpy(key.data(), bytes, sizeof bytes);
    } else {
        // Used when RAND_bytes reports failure; two 32-bit draws fill each half of the key.
        std::random_device device;
        for (auto& k : key) k = (static_cast<uint64_t>(device()) << 32) ^ device();
    }
    return key;
}

} // namespace

SipHash::SipHash(const Key& key)
    : v0_(0x736f6d6570736575ULL ^ key[0]),
      v1_(0x646f72616e646f6dULL ^ key[1]),
      v2_(0x6c7967656e657261ULL ^ key[0]),
      v3_(0x7465646279746573ULL ^ key[1]) {}

void SipHash::compress(uint64_t m) {
    v3_ ^= m;
    sipRound(v0_, v1_, v2_, v3_);  // one compression round
    v0_ ^= m;
}

void SipHash::update(const void* data, size_t size) {
    auto p = static_cast<const unsigned char*>(data);
    length_ += size;
    // Completes a word left open by an earlier call: "abc" and then "defgh" compress the same word
    // as "abcdefgh" at once.
    while (size > 0 && tailBytes_ != 0) {
        tail_ |= static_cast<uint64_t>(*p++) << (8 * tailBytes_);
        --size;
        if (++tailBytes_ == 8) {
            compress(tail_);
            tail_ = 0;
            tailBytes_ = 0;
        }
    }
    while (size >= 8) {
        uint64_t m = 0;
        // Going from p[7] down puts p[0] in the lowest byte on any machine and needs no alignment.
        for (int i = 7; i >= 0; --i) m = (m << 8) | p[i];
        compress(m);
        p += 8;
        size -= 8;
    }
    while (size > 0) {
        tail_ |= static_cast<uint64_t>(*p++) << (8 * tailBytes_++);
        --size;
    }
}

void SipHash::updateU64(uint64_t value) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    update(bytes, sizeof bytes);
}

uint64_t SipHash::finish() const {
    uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    // The top byte takes the length modulo 256; the tail holds at most 7 bytes, so the two never
    // overlap.
    const uint64_t b = (length_ << 56) | tail_;
    v3 ^= b;
    sipRound(v0, v1, v2, v3);
    v0 ^= b;
    v2 ^= 0xff;
    for (int i = 0; i < 3; ++i) sipRound(v0, v1, v2, v3);  // three finalisation rounds
    return v0 ^ v1 ^ v2 ^ v3;
}

uint64_t SipHash::hash(const Key& key, std::string_view bytes) {
    SipHash h(key);
    h.update(bytes);
    return h.finish();
}

const SipHash::Key& SipHash::processKey() {
    // Initialised once, even when several threads arrive together.
    static const Key key = drawKey();
    return key;
}

} // namespace vextil
