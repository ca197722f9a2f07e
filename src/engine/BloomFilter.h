#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/SipHash.h"

namespace vextil {

// A Bloom filter over words with double hashing from a keyed hash. Not
// locked: its owner serialises use.
class BloomFilter {
public:
    // expectedCount >= 1, 0 < falsePositiveRate < 1. The key defaults to the
    // process key; tests pass a fixed one.
    BloomFilter(int64_t expectedCount, double falsePositiveRate,
                const SipHash::Key& key = SipHash::processKey());

    void insert(std::string_view word);
    bool mightContain(std::string_view word) const;
    BloomFilter copy() const { return *this; }
    void clear();
    // hashCount positions (before reduction modulo bitCount).
    std::vector<uint64_t> hashPositions(std::string_view word) const;

    int64_t bitCount() const { return bitCount_; }
    int hashCount() const { return hashCount_; }
    const std::vector<uint64_t>& bits() const { return bits_; }

private:
    void hashPair(std::string_view word, uint64_t& h1, uint64_t& h2) const;

    std::vector<uint64_t> bits_;
    int hashCount_ = 1;
    int64_t bitCount_ = 64;
    SipHash::Key key_;
};

} // namespace vextil
