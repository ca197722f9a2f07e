/*
 * Yields a device identifier from the first source that works: a machine id passed through HMAC, a
 * random id stored earlier, or a new random id that is then stored. Nothing is cached, so each
 * call repeats the search in that order, and a usable machine id takes precedence over a stored
 * random one. Both kinds have the same form, 32 bytes written as 64 hexadecimal characters.
 */
#include "platform/linux/MachineIdentity.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <optional>
#include <system_error>

#include "core/AtomicFile.h"

namespace vextil {

namespace {

// Fixed id of this program: the HMAC key that makes the value ours alone.
constexpr unsigned char applicationKey[16] = {0x5f, 0x0c, 0x6a, 0x3e, 0x9b, 0x1d, 0x4e, 0x27,
                                              0xa8, 0xc3, 0xf6, 0x1b, 0x0d, 0x92, 0xe4, 0xa7};

// The high half of each byte comes first and zeros are kept: 0x0c gives "0c", so n bytes always
// give 2n characters.
std::string hex(const unsigned char* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    return out;
}

// Upper-case digits are refused; the callers here pass lines that readFirstLine() has already put
// in lower case.
bool isHex(const std::string& s, size_t length) {
    return s.size() == length && std::all_of(s.begin(), s.end(), [](unsigned char c) {
               return std::isdigit(c) || (c >= 'a' && c <= 'f');
           });
}

// Absent when the file cannot be opened or is empty. A blank first line comes back as an empty
// string, which the callers' length check rejects.
std::optional<std::string> readFirstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return std::tolower(c); });
    return line;
}

// The order of the files is their priority; one that is missing or malformed just passes the turn
// to the next.
std::optional<std::string> machineId(const std::vector<std::filesystem::path>& files) {
    for (const auto& file : files) {
        auto id = readFirstLine(file);
        // An all-zero or "uninitialized" id is not an identity.
        if (id && isHex(*id, 32) && *id != std::string(32, '0')) return id;
    }
    return std::nullopt;
}

void storePrivately(const std::filesystem::path& file, const std::string& id) {
    std::error_code ec;
    // A bare file name has no parent, and creating an empty path would report an error and skip
    // the write.
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path(), ec);
        if (ec) return;
    }
    // Unstored, the id is only made anew at the next start.
    AtomicFile::write(file, id + "\n", 0600);
}

} // namespace

std::string MachineIdentity::applicationSpecificId(const std::string& machineId) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // The machine id goes in as its text, not as decoded bytes. Changing that, the key or the hash
    // would give every device with a machine id a new identifier. SHA-256 sets length to 32.
    HMAC(EVP_sha256(), applicationKey, sizeof applicationKey, reinterpret_cast<const unsigned char*>(machineId.data()),
         machineId.size(), digest.data(), &length);
    return hex(digest.data(), length);
}

std::string MachineIdentity::deviceIdentifier(const std::filesystem::path& fallbackFile,
                                              const std::vector<std::filesystem::path>& machineIdFiles) {
    if (auto id = machineId(machineIdFiles)) return applicationSpecificId(*id);
    // A truncated or edited file fails this test and is replaced by a new id below.
    if (auto stored = readFirstLine(fallbackFile); stored && isHex(*stored, 64)) return *stored;
    std::array<unsigned char, 32> random{};
    // An empty string is the only sign of failure, and nothing is stored then.
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) return {};
    std::string id = hex(random.data(), random.size());
    storePrivately(fallbackFile, id);
    return id;
}

} // namespace vextil
