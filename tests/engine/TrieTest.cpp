#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "engine/StaticTrie.h"
#include "engine/TrieNode.h"

namespace vextil {
namespace {

TEST(TrieNodeTest, LooksUpInAnyCase) {
    TrieNode root;
    root.insert("Ёжик");
    EXPECT_TRUE(root.contains("ёжик"));
    EXPECT_TRUE(root.contains("ЁЖИК"));
    EXPECT_TRUE(root.hasPrefix("ёЖ"));
    EXPECT_TRUE(root.hasPrefix("ЁЖ"));
    EXPECT_FALSE(root.contains("ёж"));
    EXPECT_FALSE(root.hasPrefix(""));
    EXPECT_FALSE(root.contains(""));
}

TEST(TrieNodeTest, SkipsCharactersOutsideTheAlphabetOnInsertButFailsOnThemInLookups) {
    TrieNode root;
    root.insert("don\u2019t");  // the typographic apostrophe is outside the alphabet
    EXPECT_TRUE(root.contains("dont"));
    EXPECT_FALSE(root.contains("don\u2019t"));
    root.insert("\u0450ab");  // ѐ is outside the alphabet
    EXPECT_TRUE(root.contains("ab"));
    root.insert("");
    EXPECT_FALSE(root.isWordEnd);
}

TEST(TrieAlphabetTest, MapsSlots) {
    EXPECT_EQ(TrieAlphabet::index(U'a'), 0);
    EXPECT_EQ(TrieAlphabet::index(U'z'), 25);
    EXPECT_EQ(TrieAlphabet::index(U'а'), 32);
    EXPECT_EQ(TrieAlphabet::index(U'я'), 63);
    EXPECT_EQ(TrieAlphabet::index(U'ё'), 64);
    EXPECT_EQ(TrieAlphabet::index(0x45F), 78);
    EXPECT_EQ(TrieAlphabet::index(0x450), TrieAlphabet::outside);
    EXPECT_EQ(TrieAlphabet::index(U'-'), 26);
    EXPECT_EQ(TrieAlphabet::index(U'\''), 27);
    EXPECT_EQ(TrieAlphabet::index(0x2019), TrieAlphabet::outside);
    std::vector<uint8_t> slots;
    TrieAlphabet::indices("\u0130X", slots);  // İ lower-cases to i + combining dot
    EXPECT_EQ(slots, (std::vector<uint8_t>{8, 23}));
}

TEST(StaticTrieTest, EmptyTrieAnswersFalse) {
    TrieNode root;
    StaticTrie packed(root);
    EXPECT_EQ(packed.nodeCount(), 0u);
    EXPECT_FALSE(packed.contains("a"));
    EXPECT_FALSE(packed.hasPrefix("a"));
    EXPECT_EQ(StaticTrie::fromWords({}).nodeCount(), 0u);
}

TEST(StaticTrieTest, AnswersAsTheTrieItWasPackedFrom) {
    const std::vector<std::string> words = {"cat", "cats", "car", "dog", "ёж", "ежик", "do"};
    TrieNode root;
    for (const auto& w : words) root.insert(w);
    StaticTrie packed(root);
    EXPECT_EQ(packed.rootChildrenCount(), 4u);  // c, d, е and ё, which has its own slot
    for (const auto& w : words) {
        EXPECT_TRUE(packed.contains(w)) << w;
        EXPECT_TRUE(packed.contains(w == "ёж" ? "ЁЖ" : w)) << w;
    }
    EXPECT_TRUE(packed.hasPrefix("ca"));
    EXPECT_FALSE(packed.contains("ca"));
    EXPECT_TRUE(packed.hasPrefix("еж"));
    EXPECT_FALSE(packed.contains("еж"));
    EXPECT_FALSE(packed.hasPrefix("cb"));
    EXPECT_FALSE(packed.hasPrefix("c'"));
    EXPECT_FALSE(packed.contains(""));
    EXPECT_EQ(packed.estimatedMemoryBytes(), packed.nodeCount() * 8);
}

// The base lists are packed straight from their words; the result must be the
// very array that packing a filled TrieNode gives.
TEST(StaticTrieTest, PackingWordsDirectlyEqualsPackingATrieNode) {
    std::vector<std::string> words = {"the", "The", "then", "there", "a", "ab", "abc", "don't", "ѐx", "'",
                                      "привет", "Приветы", "ёлка", "елка", "zz", "z", "the"};
    std::mt19937 random(7);
    const std::u32string letters = U"abcxyzабвгдеёжя";
    for (int i = 0; i < 3000; ++i) {
        std::u32string w;
        for (int n = 1 + random() % 6; n > 0; --n) w += letters[random() % letters.size()];
        std::string utf8;
        for (char32_t c : w) {
            if (c < 0x80) utf8 += static_cast<char>(c);
            else {
                utf8 += static_cast<char>(0xC0 | (c >> 6));
                utf8 += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        words.push_back(utf8);
    }
    TrieNode root;
    for (const auto& w : words) root.insert(w);
    StaticTrie fromNode(root);
    StaticTrie direct = StaticTrie::fromWords(words);
    EXPECT_EQ(direct.rootChildrenCount(), fromNode.rootChildrenCount());
    ASSERT_EQ(direct.nodeCount(), fromNode.nodeCount());
    EXPECT_TRUE(direct.nodes() == fromNode.nodes());
    for (const auto& w : words) EXPECT_EQ(direct.contains(w), root.contains(w)) << w;
}

// Equal word endings are stored once: "walked", "talked", "walking" and
// "talking" share their endings, yet every text answers as in the trie.
TEST(StaticTrieTest, SharesEqualEndingsAndAnswersEveryTextAsTheTrie) {
    std::vector<std::string> words;
    for (const char* stem : {"walk", "talk", "chalk"})
        for (const char* ending : {"", "ed", "ing", "s"}) words.push_back(std::string(stem) + ending);
    // w a l k t c h, the three "alk" ending lists shared, and e d i n g s:
    // the paths of "ed", "ing" and "s" after each stem are one.
    EXPECT_EQ(StaticTrie::fromWords(words).nodeCount(), 3u + 2u + 1u + 1u + 6u);
    std::mt19937 random(3);
    const std::string letters = "abcdeklst";
    for (int i = 0; i < 2000; ++i) {
        std::string w;
        for (int n = 1 + random() % 7; n > 0; --n) w += letters[random() % letters.size()];
        words.push_back(w);
    }
    TrieNode root;
    for (const auto& w : words) root.insert(w);
    StaticTrie packed = StaticTrie::fromWords(words);
    size_t trieNodes = 0;
    auto count = [&](auto& self, const TrieNode& node) -> void {
        for (const auto& child : node.children)
            if (child) ++trieNodes, self(self, *child);
    };
    count(count, root);
    EXPECT_LT(packed.nodeCount(), trieNodes);
    // Every prefix of every word, and each with one more letter.
    for (const auto& w : words) {
        for (size_t n = 1; n <= w.size(); ++n) {
            for (const std::string& t : {w.substr(0, n), w.substr(0, n) + "a", w.substr(0, n) + "z"}) {
                EXPECT_EQ(packed.contains(t), root.contains(t)) << t;
                EXPECT_EQ(packed.hasPrefix(t), root.hasPrefix(t)) << t;
            }
        }
    }
}

TEST(StaticTrieTest, EveryProperPrefixIsAPrefixButNoWord) {
    StaticTrie packed = StaticTrie::fromWords({"абвгд"});
    for (const char* p : {"а", "аб", "абв", "абвг"}) {
        EXPECT_TRUE(packed.hasPrefix(p)) << p;
        EXPECT_FALSE(packed.contains(p)) << p;
    }
    EXPECT_TRUE(packed.contains("абвгд"));
    EXPECT_FALSE(packed.hasPrefix("абвгде"));
}

} // namespace
} // namespace vextil
