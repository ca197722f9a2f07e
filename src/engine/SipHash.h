#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace vextil {

// SipHash-1-3: a keyed 64-bit hash, fed incrementally.
class SipHash {
public:
    using Key = std::array<uint64_t, 2>;

    explicit SipHash(const Key& key);
    void update(const void* data, size_t size);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    void updateU64(uint64_t value);  // little-endian
    uint64_t finish() const;

    static uint64_t hash(const Key& key, std::string_view bytes);
    // Drawn from the system's random source once per process.
    static const Key& processKey();

private:
    void compress(uint64_t m);

    uint64_t v0_, v1_, v2_, v3_;
    uint64_t tail_ = 0;
    size_t tailBytes_ = 0;
    uint64_t length_ = 0;
};

} // namespace vextil
