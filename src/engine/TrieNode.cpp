/*
 * Stores and looks up words by letting TrieAlphabet::walk feed slots to a callback that moves a
 * node pointer down the tree. Insertion creates the nodes it lacks, while lookup stops at the
 * first gap.
 */
#include "engine/TrieNode.h"

namespace vextil {

void TrieNode::insert(std::string_view word) {
    if (word.empty()) return;
    TrieNode* node = this;
    TrieAlphabet::walk(word, [&](uint8_t slot) {
        if (slot == TrieAlphabet::outside) return true;  // skipped, the walk stays
        auto& child = node->children[slot];
        if (!child) child = std::make_unique<TrieNode>();
        node = child.get();
        return true;
    });
    node->isWordEnd = true;
}

const TrieNode* TrieNode::find(std::string_view text) const {
    if (text.empty()) return nullptr;
    const TrieNode* node = this;
    bool found = TrieAlphabet::walk(text, [&](uint8_t slot) {
        // Lookup does not skip as insertion does: after inserting "a1b", "ab" is found and "a1b"
        // is not.
        if (slot == TrieAlphabet::outside) return false;
        node = node->children[slot].get();
        return node != nullptr;
    });
    return found ? node : nullptr;
}

bool TrieNode::hasPrefix(std::string_view text) const { return find(text) != nullptr; }

bool TrieNode::contains(std::string_view text) const {
    // Reaching a node proves only a prefix: with just "cats" stored, "cat" has a node but
    // isWordEnd is false.
    const TrieNode* node = find(text);
    return node && node->isWordEnd;
}

size_t TrieNode::childCount() const {
    size_t n = 0;
    for (const auto& child : children) n += child != nullptr;
    return n;
}

} // namespace vextil
