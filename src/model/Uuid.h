#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vextil {

// A 128-bit identifier; random ones are version 4 from the system's CSPRNG.
class Uuid {
public:
    Uuid() = default;  // the nil UUID
    explicit Uuid(const std::array<uint8_t, 16>& bytes) : bytes_(bytes) {}

    static Uuid random();
    // Accepts the 36-character form in either case; absent for anything else.
    static std::optional<Uuid> parse(std::string_view text);

    // The 36-character form, upper case (as stored by earlier versions).
    std::string string() const;
    const std::array<uint8_t, 16>& bytes() const { return bytes_; }
    bool isNil() const;

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    std::array<uint8_t, 16> bytes_{};
};

} // namespace vextil

template <>
struct std::hash<vextil::Uuid> {
    size_t operator()(const vextil::Uuid& u) const noexcept {
        size_t h = 0;
        for (uint8_t b : u.bytes()) h = h * 131 + b;
        return h;
    }
};
