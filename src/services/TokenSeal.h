#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/KeyValueStoreProtocol.h"

namespace vextil {

// AES-256-GCM boxes for short texts: a fresh random 12-byte nonce, the
// ciphertext, the 16-byte tag, no associated data.
class TokenSeal {
public:
    using Key = std::array<uint8_t, 32>;
    static constexpr size_t nonceLength = 12;
    static constexpr size_t tagLength = 16;

    static std::optional<Bytes> seal(const Key& key, std::string_view plain);
    // Absent when the box is short, forged, sealed under another key or not UTF-8.
    static std::optional<std::string> open(const Key& key, const Bytes& box);
    // SHA-256 of the text, as the key of the boxes sealed before the token
    // store existed.
    static Key digestKey(std::string material);
};

} // namespace vextil
