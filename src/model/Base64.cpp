/*
 * Converts between bytes and padded base64 with OpenSSL's block functions, adding the strictness
 * and the exact output length that those do not provide.
 */
#include "model/Base64.h"

#include <openssl/evp.h>

namespace vextil::base64 {

std::string encode(const Bytes& bytes) {
    if (bytes.empty()) return {};
    // Four characters for each started group of three bytes, so 4 bytes need 8. The encoder also
    // writes a closing zero, which lands on the string's own terminator.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                            static_cast<int>(bytes.size()));
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

std::optional<Bytes> decode(std::string_view text) {
    if (text.empty()) return Bytes{};
    if (text.size() % 4 != 0) return std::nullopt;
    // EVP_DecodeBlock skips surrounding white space; a stored value has none.
    for (char c : text)
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return std::nullopt;
    size_t padding = 0;
    if (text.back() == '=') ++padding;
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
    // Padding may stand only at the end. "TQ==" has its first sign at 2, equal to 4 - 2, and
    // passes to give one byte. "ab=c" has it at 2, below 4 - 1, and is refused.
    if (text.find('=') < text.size() - padding) return std::nullopt;
    Bytes out(3 * (text.size() / 4));
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // The block decoder counts the padding as zero bytes.
    out.resize(static_cast<size_t>(n) - padding);
    return out;
}

} // namespace vextil::base64
