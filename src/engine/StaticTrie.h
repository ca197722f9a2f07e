#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/PackedNode.h"
#include "engine/TrieNode.h"

namespace vextil {

// An immutable word automaton in one array of 8-byte nodes: each node's
// children stand together, sorted, so a step is a binary search. It is the
// packed trie minimised: equal child lists (equal sets of word endings) are
// stored once and shared, so the lists cost a fraction of their trie. The
// root's children come first.
class StaticTrie {
public:
    StaticTrie() = default;
    // Packs a filled trie; the empty word, if marked on the root, is dropped.
    explicit StaticTrie(const TrieNode& root);
    // Packs a word list directly, equal to packing a TrieNode that holds the
    // same words. The words need not be sorted or unique; they are lower-cased.
    static StaticTrie fromWords(const std::vector<std::string>& words);
    static StaticTrie fromWordViews(const std::vector<std::string_view>& words);

    bool contains(std::string_view text) const;
    bool hasPrefix(std::string_view text) const;

    size_t nodeCount() const { return nodes_.size(); }
    size_t estimatedMemoryBytes() const { return nodes_.size() * sizeof(PackedNode); }
    const std::vector<PackedNode>& nodes() const { return nodes_; }
    size_t rootChildrenStart() const { return 0; }
    size_t rootChildrenCount() const { return rootChildrenCount_; }

private:
    // The node reached by the text, or nullptr.
    const PackedNode* find(std::string_view text) const;

    std::vector<PackedNode> nodes_;
    size_t rootChildrenCount_ = 0;
};

} // namespace vextil
