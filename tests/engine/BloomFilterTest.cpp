/*
 * Pins the Bloom filter, and the keyed SipHash that supplies its positions, to exact numbers. The
 * filter tests cover its size, its error rate on words never inserted, copying, clearing and how
 * the positions derive from one hash value. The hash tests compare fixed vectors and feed a
 * message in two parts. Nearly all of them share one constant key, so each run gives the same
 * answers.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/BloomFilter.h"
#include "engine/SipHash.h"

namespace vextil {
namespace {

// Read as little-endian words this is the byte sequence 00 to 0f, the key that the SipHash vectors
// below require.
const SipHash::Key fixedKey = {0x0706050403020100ULL, 0x0F0E0D0C0B0A0908ULL};

TEST(BloomFilterTest, SizesFollowExpectedCountAndRate) {
    BloomFilter en(100000, 0.01, fixedKey);
    EXPECT_EQ(en.bitCount(), 958506);
    EXPECT_EQ(en.hashCount(), 7);
    EXPECT_EQ(en.bits().size(), 14977u);
    BloomFilter ru(200000, 0.01, fixedKey);
    EXPECT_EQ(ru.bitCount(), 1917012);
    EXPECT_EQ(ru.hashCount(), 7);
    EXPECT_EQ(ru.bits().size(), 29954u);
    // The usual formula asks for about 1.44 bits here, yet the filter has a full 64-bit word and
    // 10 hashes.
    BloomFilter tiny(1, 0.5, fixedKey);
    EXPECT_EQ(tiny.bitCount(), 64);
    EXPECT_EQ(tiny.hashCount(), 10);
}

TEST(BloomFilterTest, HasNoFalseNegativesAndAboutOnePercentFalsePositives) {
    BloomFilter filter(100000, 0.01, fixedKey);
    for (int i = 0; i < 100000; ++i) filter.insert("word" + std::to_string(i));
    for (int i = 0; i < 100000; ++i) ASSERT_TRUE(filter.mightContain("word" + std::to_string(i))) << i;
    int falsePositives = 0;
    const int probes = 100000;
    // No "other" word was inserted, so each true is a false positive; more than 500 and fewer than
    // 1500 must come up.
    for (int i = 0; i < probes; ++i) falsePositives += filter.mightContain("other" + std::to_string(i));
    const double rate = static_cast<double>(falsePositives) / probes;
    EXPECT_GT(rate, 0.005);
    EXPECT_LT(rate, 0.015);
}

TEST(BloomFilterTest, ClearEmptiesAndCopyIsIndependent) {
    BloomFilter filter(1000, 0.01, fixedKey);
    filter.insert("alpha");
    BloomFilter copy = filter.copy();
    filter.insert("beta");
    EXPECT_TRUE(copy.mightContain("alpha"));
    EXPECT_FALSE(copy.mightContain("beta"));
    filter.clear();
    EXPECT_FALSE(filter.mightContain("alpha"));
    for (uint64_t word : filter.bits()) EXPECT_EQ(word, 0u);
    EXPECT_EQ(filter.bitCount(), copy.bitCount());
}

TEST(BloomFilterTest, PositionsAreDoubleHashesOfTheKeyedHash) {
    BloomFilter filter(1000, 0.01, fixedKey);
    auto positions = filter.hashPositions("слово");
    ASSERT_EQ(positions.size(), static_cast<size_t>(filter.hashCount()));
    // The subtraction also holds when the second position has wrapped, since unsigned arithmetic
    // is modulo 2^64.
    const uint64_t h1 = positions[0], h2 = positions[1] - positions[0];
    for (size_t i = 0; i < positions.size(); ++i) EXPECT_EQ(positions[i], h1 + i * h2);
    EXPECT_EQ(h1, SipHash::hash(fixedKey, "слово"));
    BloomFilter otherKey(1000, 0.01, {1, 2});
    EXPECT_NE(otherKey.hashPositions("слово")[0], h1);
}

TEST(SipHashTest, MatchesReferenceVectorsOfSipHash13) {
    // Key 00..0f, messages 00 01 02 ... of the given lengths.
    struct Case {
        size_t length;
        uint64_t expected;
    } cases[] = {{0, 0xabac0158050fc4dcULL}, {7, 0xd3927d989bb11140ULL}, {8, 0x369095118d299a8eULL},
                 {15, 0xd320d86d2a519956ULL}};
    for (const auto& c : cases) {
        std::string message;
        for (size_t i = 0; i < c.length; ++i) message.push_back(static_cast<char>(i));
        EXPECT_EQ(SipHash::hash(fixedKey, message), c.expected) << c.length;
    }
}

TEST(SipHashTest, IncrementalFeedEqualsOneShot) {
    const std::string message = "the quick brown fox jumps over the lazy dog, twice over";
    // Steps of 3 put the cut at every offset within an 8-byte block, and split 0 feeds an empty
    // first part.
    for (size_t split = 0; split <= message.size(); split += 3) {
        SipHash h(fixedKey);
        h.update(message.substr(0, split));
        h.update(message.substr(split));
        EXPECT_EQ(h.finish(), SipHash::hash(fixedKey, message)) << split;
    }
    EXPECT_NE(SipHash::hash(fixedKey, "a"), SipHash::hash(fixedKey, "b"));
    // SipHash mixes the length into its last block, which keeps an empty message apart from a
    // single zero byte.
    EXPECT_NE(SipHash::hash(fixedKey, ""), SipHash::hash(fixedKey, std::string(1, '\0')));
}

} // namespace
} // namespace vextil
