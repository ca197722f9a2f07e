#include "engine/StaticTrie.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <limits>
#include <string_view>
#include <utility>

namespace vextil {

namespace {

// A word as its path of alphabet slots, in one shared buffer.
struct Span {
    uint64_t head;    // the first eight slots, each plus one, big-endian: sorts like the path
    uint32_t offset;  // in the path buffer
    uint32_t length;
};

// Builds the minimal packed automaton of a sorted, duplicate-free set of
// paths: bottom-up, every child list is stored once, and a node whose list
// equals one already stored points at that one. Equal lists mean equal
// suffix sets, so lookups answer exactly as in the full trie.
class MinimalPacker {
public:
    MinimalPacker(const std::string& paths, const std::vector<Span>& spans, size_t maxLength)
        : paths_(paths), spans_(spans), scratch_(maxLength + 2) {
        table_.assign(1 << 16, 0);
    }

    // The node array with the root's list first, and the root's child count.
    std::pair<std::vector<PackedNode>, size_t> pack() {
        if (spans_.empty()) return {};
        auto [rootStart, rootCount] = build(0, static_cast<uint32_t>(spans_.size()), 0);
        std::vector<PackedNode>().swap(scratch_[0]);
        table_ = {};
        // The root's list was stored last; turn the block order around so it
        // stands at 0, as the lookup expects.
        const auto total = static_cast<uint32_t>(nodes_.size());
        std::vector<PackedNode> out;
        out.reserve(total);
        for (size_t b = blockStarts_.size(); b-- > 0;) {
            uint32_t from = blockStarts_[b];
            uint32_t to = b + 1 < blockStarts_.size() ? blockStarts_[b + 1] : total;
            out.insert(out.end(), nodes_.begin() + from, nodes_.begin() + to);
        }
        for (auto& n : out)
            if (n.childrenCount) n.childrenStart = total - n.childrenStart - n.childrenCount;
        (void)rootStart;
        return {std::move(out), rootCount};
    }

private:
    static uint64_t mix(uint64_t h, const PackedNode& n) {
        uint64_t v = (uint64_t{n.childrenStart} << 32) | (uint64_t{n.childrenCount} << 16) |
                     (uint64_t{n.charIndex} << 8) | n.flags;
        h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
        return h * 0xFF51AFD7ED558CCDULL;
    }

    static uint64_t hashOf(const PackedNode* list, size_t count) {
        uint64_t h = count;
        for (size_t k = 0; k < count; ++k) h = mix(h, list[k]);
        // The table takes the low bits: fold the high ones in.
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ULL;
        return h ^ (h >> 29);
    }

    // The child list of the node whose paths are spans_[lo, hi) at this depth.
    std::pair<uint32_t, uint16_t> build(uint32_t lo, uint32_t hi, uint32_t depth) {
        uint32_t i = lo;
        while (i < hi && spans_[i].length == depth) ++i;  // the paths that end here sort first
        scratch_[depth].clear();
        while (i < hi) {
            const char c = paths_[spans_[i].offset + depth];
            uint32_t j = i + 1;
            while (j < hi && paths_[spans_[j].offset + depth] == c) ++j;
            const bool wordEnd = spans_[i].length == depth + 1;
            auto [start, count] = build(i, j, depth + 1);
            scratch_[depth].push_back(PackedNode{start, count, static_cast<uint8_t>(c),
                                                 static_cast<uint8_t>(wordEnd ? PackedNode::wordEndFlag : 0)});
            i = j;
        }
        return intern(scratch_[depth]);
    }

    std::pair<uint32_t, uint16_t> intern(const std::vector<PackedNode>& list) {
        if (list.empty()) return {0, 0};
        // Unreachable with 80 slots and lists of a few hundred thousand words.
        if (list.size() >= 65536 || nodes_.size() + list.size() > std::numeric_limits<uint32_t>::max())
            std::abort();
        const uint64_t h = hashOf(list.data(), list.size());
        const size_t mask = table_.size() - 1;
        for (size_t slot = h & mask;; slot = (slot + 1) & mask) {
            uint64_t entry = table_[slot];
            if (entry == 0) break;
            auto start = static_cast<uint32_t>((entry >> 16) - 1);
            auto count = static_cast<uint16_t>(entry & 0xFFFF);
            if (count == list.size() && std::equal(list.begin(), list.end(), nodes_.begin() + start))
                return {start, count};
        }
        auto start = static_cast<uint32_t>(nodes_.size());
        auto count = static_cast<uint16_t>(list.size());
        nodes_.insert(nodes_.end(), list.begin(), list.end());
        blockStarts_.push_back(start);
        insertEntry(h, (uint64_t{start} + 1) << 16 | count);
        if (++used_ * 2 > table_.size()) grow();
        return {start, count};
    }

    void insertEntry(uint64_t h, uint64_t entry) {
        const size_t mask = table_.size() - 1;
        size_t slot = h & mask;
        while (table_[slot] != 0) slot = (slot + 1) & mask;
        table_[slot] = entry;
    }

    void grow() {
        std::vector<uint64_t> old(table_.size() * 2, 0);
        old.swap(table_);
        for (uint64_t entry : old) {
            if (entry == 0) continue;
            auto start = static_cast<uint32_t>((entry >> 16) - 1);
            auto count = static_cast<uint16_t>(entry & 0xFFFF);
            insertEntry(hashOf(nodes_.data() + start, count), entry);
        }
    }

    const std::string& paths_;
    const std::vector<Span>& spans_;
    std::vector<std::vector<PackedNode>> scratch_;  // one list under construction per depth
    std::vector<PackedNode> nodes_;
    std::vector<uint32_t> blockStarts_;
    std::vector<uint64_t> table_;  // (start + 1) << 16 | count of each stored list; 0 is free
    size_t used_ = 0;
};

// Sorts the paths, drops duplicates and packs them.
std::pair<std::vector<PackedNode>, size_t> packPaths(const std::string& paths, std::vector<Span>& spans) {
    auto tail = [&](const Span& s) { return std::string_view(paths).substr(s.offset + 8, s.length - 8); };
    auto less = [&](const Span& a, const Span& b) {
        if (a.head != b.head) return a.head < b.head;
        if (a.length <= 8 || b.length <= 8) return a.length < b.length;
        return tail(a) < tail(b);
    };
    auto same = [&](const Span& a, const Span& b) { return !less(a, b) && !less(b, a); };
    // Lists shipped in code-point order are in path order already.
    if (!std::is_sorted(spans.begin(), spans.end(), less)) std::sort(spans.begin(), spans.end(), less);
    spans.erase(std::unique(spans.begin(), spans.end(), same), spans.end());
    size_t maxLength = 0;
    for (const auto& s : spans) maxLength = std::max<size_t>(maxLength, s.length);
    return MinimalPacker(paths, spans, maxLength).pack();
}

void addPath(std::string& paths, std::vector<Span>& spans, uint32_t offset) {
    auto length = static_cast<uint32_t>(paths.size() - offset);
    if (length == 0) return;  // the root's own mark is dropped
    uint64_t head = 0;
    for (uint32_t i = 0; i < 8 && i < length; ++i)
        head |= static_cast<uint64_t>(static_cast<uint8_t>(paths[offset + i]) + 1) << (56 - 8 * i);
    spans.push_back(Span{head, offset, length});
}

// The slots of a word already in lower case made of a..z, а..я and ё (every
// word of the shipped lists); false, with a partial result, for any other.
bool appendLowerPlainSlots(std::string_view word, std::string& paths) {
    for (size_t i = 0; i < word.size(); ++i) {
        auto b = static_cast<unsigned char>(word[i]);
        if (b >= 'a' && b <= 'z') {
            paths.push_back(static_cast<char>(b - 'a'));
            continue;
        }
        if ((b != 0xD0 && b != 0xD1) || i + 1 >= word.size()) return false;
        auto c = static_cast<unsigned char>(word[++i]);
        if ((c & 0xC0) != 0x80) return false;
        char32_t cp = ((b & 0x1F) << 6) | (c & 0x3F);
        if (!((cp >= 0x430 && cp <= 0x44F) || cp == 0x451)) return false;
        paths.push_back(static_cast<char>(TrieAlphabet::index(cp)));
    }
    return true;
}

} // namespace

StaticTrie::StaticTrie(const TrieNode& root) {
    // Every marked node's path, depth first.
    std::string paths, current;
    std::vector<Span> spans;
    auto visit = [&](auto& self, const TrieNode& node) -> void {
        for (size_t slot = 0; slot < node.children.size(); ++slot) {
            const TrieNode* child = node.children[slot].get();
            if (!child) continue;
            current.push_back(static_cast<char>(slot));
            if (child->isWordEnd) {
                auto offset = static_cast<uint32_t>(paths.size());
                paths += current;
                addPath(paths, spans, offset);
            }
            self(self, *child);
            current.pop_back();
        }
    };
    visit(visit, root);
    std::tie(nodes_, rootChildrenCount_) = packPaths(paths, spans);
}

StaticTrie StaticTrie::fromWords(const std::vector<std::string>& words) {
    std::vector<std::string_view> views(words.begin(), words.end());
    return fromWordViews(views);
}

StaticTrie StaticTrie::fromWordViews(const std::vector<std::string_view>& words) {
    // Characters outside the alphabet are skipped, as TrieNode::insert does.
    std::string paths;
    std::vector<Span> spans;
    spans.reserve(words.size());
    std::vector<uint8_t> slots;
    size_t bytes = 0;
    for (const auto& word : words) bytes += word.size();
    paths.reserve(bytes);
    for (const auto& word : words) {
        if (word.empty()) continue;
        auto offset = static_cast<uint32_t>(paths.size());
        if (!appendLowerPlainSlots(word, paths)) {
            paths.resize(offset);
            TrieAlphabet::indices(word, slots);
            for (uint8_t s : slots)
                if (s != TrieAlphabet::outside) paths.push_back(static_cast<char>(s));
        }
        addPath(paths, spans, offset);
    }
    StaticTrie trie;
    std::tie(trie.nodes_, trie.rootChildrenCount_) = packPaths(paths, spans);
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
