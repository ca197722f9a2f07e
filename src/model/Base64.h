#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "model/KeyValueStoreProtocol.h"

// Standard base64 (RFC 4648, with padding) for byte buffers inside JSON.
namespace vextil::base64 {

std::string encode(const Bytes& bytes);
// Absent for anything but canonical padded base64 (no white space).
std::optional<Bytes> decode(std::string_view text);

} // namespace vextil::base64
