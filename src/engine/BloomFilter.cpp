/*
 * Sizes a bit array from an expected word count and a false-positive rate, then sets or tests bits
 * at positions derived from two keyed hashes of a word. Insertion and lookup share hashPair and
 * the same position formula, so a word leads to the same bits while the key and sizes stay fixed.
 * One clear bit proves that a word was not inserted since the last clear; all bits set means only
 * that it may have been.
 */
#include "engine/BloomFilter.h"

#include <algorithm>
#include <cmath>

#include "core/Text.h"

namespace vextil {
namespace {

// ASCII (without CR) and two-byte Cyrillic: no character spans code points.
bool isSimpleText(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            // CR followed by LF is one character in Unicode segmentation, so counting code points
            // would give two.
            if (b == '\r') return false;
            continue;
        }
        if (b != 0xD0 && b != 0xD1) return false;  // U+0400..U+047F lead bytes
        if (i + 1 >= s.size()) return false;
        auto c = static_cast<unsigned char>(s[i + 1]);
        if ((c & 0xC0) != 0x80) return false;
        if (b == 0xD1 && c > 0x9F) return false;  // beyond U+045F
        ++i;
    }
    return true;
}

} // namespace

BloomFilter::BloomFilter(int64_t expectedCount, double falsePositiveRate, const SipHash::Key& key) : key_(key) {
    const double n = static_cast<double>(std::max<int64_t>(expectedCount, 1));
    // For n = 100000 and a rate of 0.01 this gives 958506 bits; the hash count below is then
    // ceil(9.585 * 0.693) = 7.
    const double m = std::ceil(-n * std::log(falsePositiveRate) / 0.4804530139182014);
    // The floor of 64 also keeps the modulo in insert and mightContain from dividing by zero.
    bitCount_ = std::max<int64_t>(64, static_cast<int64_t>(m));
    const double k = std::ceil(static_cast<double>(bitCount_) / n * 0.6931471805599453);
    hashCount_ = static_cast<int>(std::clamp(k, 1.0, 10.0));
    bits_.assign(static_cast<size_t>((bitCount_ + 63) / 64), 0);
}

// h1 hashes the text; h2 hashes the character count followed by the
// characters in reverse order.
void BloomFilter::hashPair(std::string_view word, uint64_t& h1, uint64_t& h2) const {
    h1 = SipHash::hash(key_, word);
    SipHash second(key_);
    if (isSimpleText(word) && word.size() <= 64) {
        // One code point per character: the count and the code points
        // backwards, fed in one piece (the same bytes as one by one).
        char buffer[8 + 64];
        // Continuation bytes are skipped, so "аb" (D0 B0 62) counts 2; the buffer gets 2 as eight
        // bytes, lowest first, then 62 D0 B0.
        uint64_t count = 0;
        for (unsigned char c : word) count += (c & 0xC0) != 0x80;
        for (int b = 0; b < 8; ++b) buffer[b] = static_cast<char>(count >> (8 * b));
        size_t out = 8, end = word.size();
        while (end > 0) {
            size_t begin = end - 1;
            while (begin > 0 && (static_cast<unsigned char>(word[begin]) & 0xC0) == 0x80) --begin;
            // Only the order of characters is reversed; the bytes within one stay forwards.
            for (size_t k = begin; k < end; ++k) buffer[out++] = word[k];
            end = begin;
        }
        h2 = SipHash::hash(key_, std::string_view(buffer, out));
        return;
    }
    if (isSimpleText(word)) {
        // One code point per character: walk the code points backwards.
        size_t count = 0;
        for (unsigned char c : word) count += (c & 0xC0) != 0x80;
        second.updateU64(count);
        size_t end = word.size();
        while (end > 0) {
            size_t begin = end - 1;
            while (begin > 0 && (static_cast<unsigned char>(word[begin]) & 0xC0) == 0x80) --begin;
            second.update(word.data() + begin, end - begin);
            end = begin;
        }
    } else {
        auto chars = text::characters(word);
        second.updateU64(chars.size());
        for (auto it = chars.rbegin(); it != chars.rend(); ++it) second.update(*it);
    }
    h2 = second.finish();
}

std::vector<uint64_t> BloomFilter::hashPositions(std::string_view word) const {
    uint64_t h1, h2;
    hashPair(word, h1, h2);
    std::vector<uint64_t> positions(static_cast<size_t>(hashCount_));
    // Unsigned arithmetic wraps modulo 2^64, so overflow is well defined here.
    for (int i = 0; i < hashCount_; ++i) positions[static_cast<size_t>(i)] = h1 + static_cast<uint64_t>(i) * h2;
    return positions;
}

void BloomFilter::insert(std::string_view word) {
    uint64_t h1, h2;
    hashPair(word, h1, h2);
    const auto m = static_cast<uint64_t>(bitCount_);
    for (int i = 0; i < hashCount_; ++i) {
        // With h1 = 100, h2 = 30 and m = 200, the first three bits are 100, 130 and 160: bit 36 of
        // word 1, then bits 2 and 32 of word 2.
        uint64_t bit = (h1 + static_cast<uint64_t>(i) * h2) % m;
        bits_[bit / 64] |= uint64_t{1} << (bit % 64);
    }
}

bool BloomFilter::mightContain(std::string_view word) const {
    uint64_t h1, h2;
    hashPair(word, h1, h2);
    const auto m = static_cast<uint64_t>(bitCount_);
    for (int i = 0; i < hashCount_; ++i) {
        uint64_t bit = (h1 + static_cast<uint64_t>(i) * h2) % m;
        if ((bits_[bit / 64] & (uint64_t{1} << (bit % 64))) == 0) return false;
    }
    return true;
}

// The size, hash count and key stay, so the filter can be refilled at once.
void BloomFilter::clear() { std::fill(bits_.begin(), bits_.end(), 0); }

} // namespace vextil
