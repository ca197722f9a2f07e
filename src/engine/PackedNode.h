#pragma once
#include <cstdint>

namespace vextil {

// One node of a packed trie. The fields are laid out widest first so that a
// node takes 8 bytes.
struct PackedNode {
    uint32_t childrenStart = 0;  // index of the first child in the node array
    uint16_t childrenCount = 0;  // children follow contiguously, sorted by charIndex
    uint8_t charIndex = 0;       // alphabet index of the node's character
    uint8_t flags = 0;           // bit 0: a word ends here

    static constexpr uint8_t wordEndFlag = 1;
    bool isWordEnd() const { return (flags & wordEndFlag) != 0; }
    bool operator==(const PackedNode&) const = default;
};
static_assert(sizeof(PackedNode) == 8, "a packed trie node must stay 8 bytes");

} // namespace vextil
