#pragma once
#include <array>
#include <memory>
#include <string_view>

#include "engine/TrieAlphabet.h"

namespace vextil {

// A mutable trie node with one slot per alphabet index. Holds the user's own
// words (a handful); the base lists are packed without it.
class TrieNode {
public:
    std::array<std::unique_ptr<TrieNode>, TrieAlphabet::slotCount> children;
    bool isWordEnd = false;

    // Characters outside the alphabet are skipped (dont's apostrophe is not
    // stored); an empty word is ignored.
    void insert(std::string_view word);
    // Whether the lower-cased text is a path from this node; false for "".
    bool hasPrefix(std::string_view text) const;
    // Whether the lower-cased text is a stored word; false for "".
    bool contains(std::string_view text) const;

    size_t childCount() const;

private:
    const TrieNode* find(std::string_view text) const;
};

} // namespace vextil
