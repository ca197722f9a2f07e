/*
 * Seals and opens texts with OpenSSL's EVP calls in one flat buffer of nonce, ciphertext and tag.
 * Both directions run a chain of calls in which the first failure stops the rest, and open reads
 * at the offsets where seal wrote. The key comes in with each call and the cipher context lives
 * only for that call, so nothing is shared between them.
 */
#include "services/TokenSeal.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>

#include "core/Text.h"

namespace vextil {

namespace {

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

constexpr size_t nonceLength = TokenSeal::nonceLength;
constexpr size_t tagLength = TokenSeal::tagLength;

} // namespace

std::optional<Bytes> TokenSeal::seal(const Key& key, std::string_view plain) {
    // GCM adds no padding, so the ciphertext is as long as the text: 5 bytes make a box of 12 + 5
    // + 16 = 33.
    Bytes box(nonceLength + plain.size() + tagLength);
    // A nonce repeated under one key breaks GCM, so without random bytes nothing is sealed.
    if (RAND_bytes(box.data(), static_cast<int>(nonceLength)) != 1) return std::nullopt;
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    // The cipher is set first without key or nonce, because the nonce length must be known before
    // the nonce is given.
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceLength), nullptr) == 1 &&
              EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), box.data()) == 1 &&
              EVP_EncryptUpdate(ctx.get(), box.data() + nonceLength, &length,
                                reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx.get(), box.data() + nonceLength + length, &length) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagLength),
                                  box.data() + nonceLength + plain.size()) == 1;
    if (!ok) return std::nullopt;
    return box;
}

std::optional<std::string> TokenSeal::open(const Key& key, const Bytes& box) {
    // Keeps the subtraction below from wrapping around. A box of exactly 28 bytes passes and
    // stands for an empty text.
    if (box.size() < nonceLength + tagLength) return std::nullopt;
    size_t cipherLength = box.size() - nonceLength - tagLength;
    std::string plain(cipherLength, '\0');
    Bytes tag(box.end() - tagLength, box.end());
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    // The tag is compared only in the final call, so until that succeeds the decrypted bytes are
    // unauthenticated.
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceLength), nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), box.data()) == 1 &&
              EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &length,
                                box.data() + nonceLength, static_cast<int>(cipherLength)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagLength), tag.data()) == 1 &&
              EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + length, &length) == 1;
    // Rejected bytes are wiped before the string is freed, so they do not linger on the heap.
    if (!ok || !text::isValidUtf8(plain)) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

TokenSeal::Key TokenSeal::digestKey(std::string material) {
    Key key{};
    SHA256(reinterpret_cast<const unsigned char*>(material.data()), material.size(), key.data());
    // The parameter is taken by value, so this wipes only the local copy; a caller that passed a
    // copy still has its own.
    OPENSSL_cleanse(material.data(), material.size());
    return key;
}

} // namespace vextil
