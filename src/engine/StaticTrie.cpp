#include "engine/StaticTrie.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <limits>
#include <string_view>
#include <utility>

namespace vextil {

std::vector<PackedNode> StaticTrie::pack(const std::vector<BuildNode>& build) {
    std::vector<PackedNode> nodes;
    nodes.reserve(build.size());
    for (const auto& b : build) {
        // Unreachable with 80 slots and lists of a few hundred thousand words.
        if (b.childrenStartIndex > std::numeric_limits<uint32_t>::max() ||
            b.childrenCount >= 65536)
            std::abort();
        nodes.push_back(PackedNode{static_cast<uint32_t>(b.childrenStartIndex),
                                   static_cast<uint16_t>(b.childrenCount), b.charIndex,
                                   static_cast<uint8_t>(b.isWordEnd ? PackedNode::wordEndFlag : 0)});
    }
    return nodes;
}

StaticTrie::StaticTrie(const TrieNode& root) {
    std::vector<BuildNode> build;
    std::deque<std::pair<const TrieNode*, size_t>> queue;
    auto appendChildren = [&](const TrieNode& node) {
        for (size_t slot = 0; slot < node.children.size(); ++slot) {
            const TrieNode* child = node.children[slot].get();
            if (!child) continue;
            build.push_back(BuildNode{static_cast<uint8_t>(slot), child->isWordEnd, 0, 0});
            queue.emplace_back(child, build.size() - 1);
        }
    };
    appendChildren(root);
    rootChildrenCount_ = build.size();
    while (!queue.empty()) {
        auto [node, index] = queue.front();
        queue.pop_front();
        build[index].childrenStartIndex = build.size();
        build[index].childrenCount = node->childCount();
        appendChildren(*node);
    }
    nodes_ = pack(build);
}

StaticTrie StaticTrie::fromWords(const std::vector<std::string>& words) {
    // Each word as its path of alphabet indices (characters outside the
    // alphabet skipped, as TrieNode::insert does), in one buffer.
    std::string paths;
    struct Span {
        uint64_t head;  // the first eight slots, each plus one, big-endian: sorts like the path
        uint32_t first;
        uint32_t second;  // offset and length in paths
    };
    std::vector<Span> spans;
    spans.reserve(words.size());
    std::vector<uint8_t> slots;
    for (const auto& word : words) {
        if (word.empty()) continue;
        TrieAlphabet::indices(word, slots);
        auto offset = static_cast<uint32_t>(paths.size());
        for (uint8_t s : slots)
            if (s != TrieAlphabet::outside) paths.push_back(static_cast<char>(s));
        auto length = static_cast<uint32_t>(paths.size() - offset);
        if (length == 0) continue;  // the root's own mark is dropped
        uint64_t head = 0;
        for (uint32_t i = 0; i < 8 && i < length; ++i)
            head |= static_cast<uint64_t>(static_cast<uint8_t>(paths[offset + i]) + 1) << (56 - 8 * i);
        spans.push_back(Span{head, offset, length});
    }
    auto tail = [&](const Span& s) { return std::string_view(paths).substr(s.first + 8, s.second - 8); };
    auto less = [&](const Span& a, const Span& b) {
        if (a.head != b.head) return a.head < b.head;
        if (a.second <= 8 || b.second <= 8) return a.second < b.second;
        return tail(a) < tail(b);
    };
    auto same = [&](const Span& a, const Span& b) { return !less(a, b) && !less(b, a); };
    std::sort(spans.begin(), spans.end(), less);
    spans.erase(std::unique(spans.begin(), spans.end(), same), spans.end());

    // Sorted paths make every node a contiguous range [lo, hi) at a depth;
    // the paths that end at the node come first in it. Walking the ranges in
    // build order is the breadth-first order of the trie.
    struct Range {
        uint32_t lo, hi, depth;
    };
    StaticTrie trie;
    std::vector<BuildNode> build;
    std::vector<Range> ranges;
    auto appendChildren = [&](const Range& r) {
        size_t count = 0;
        uint32_t i = r.lo;
        while (i < r.hi && spans[i].second == r.depth) ++i;
        while (i < r.hi) {
            const char c = paths[spans[i].first + r.depth];
            uint32_t j = i + 1;
            while (j < r.hi && paths[spans[j].first + r.depth] == c) ++j;
            build.push_back(BuildNode{static_cast<uint8_t>(c), spans[i].second == r.depth + 1, 0, 0});
            ranges.push_back(Range{i, j, r.depth + 1});
            ++count;
            i = j;
        }
        return count;
    };
    trie.rootChildrenCount_ = appendChildren(Range{0, static_cast<uint32_t>(spans.size()), 0});
    for (size_t k = 0; k < ranges.size(); ++k) {
        build[k].childrenStartIndex = build.size();
        build[k].childrenCount = appendChildren(Range(ranges[k]));
    }
    trie.nodes_ = pack(build);
    return trie;
}

const PackedNode* StaticTrie::find(std::string_view text) const {
    if (text.empty()) return nullptr;
    size_t start = 0, count = rootChildrenCount_;
    const PackedNode* found = nullptr;
    bool ok = TrieAlphabet::walk(text, [&](uint8_t slot) {
        if (slot == TrieAlphabet::outside || count == 0) return false;
        const PackedNode* first = nodes_.data() + start;
        const PackedNode* last = first + count;
        const PackedNode* it = std::lower_bound(first, last, slot,
                                                [](const PackedNode& n, uint8_t s) { return n.charIndex < s; });
        if (it == last || it->charIndex != slot) return false;
        found = it;
        start = it->childrenStart;
        count = it->childrenCount;
        return true;
    });
    return ok ? found : nullptr;
}

bool StaticTrie::hasPrefix(std::string_view text) const { return find(text) != nullptr; }

bool StaticTrie::contains(std::string_view text) const {
    const PackedNode* node = find(text);
    return node && node->isWordEnd();
}

} // namespace vextil
