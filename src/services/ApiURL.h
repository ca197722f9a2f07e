#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vextil {

// The parts of an absolute http(s) address that decide where a request may go.
struct ApiURL {
    std::string scheme; // lower case
    std::string host;   // lower case; IPv6 in brackets
    std::optional<int> port;

    // Absent for anything but a well-formed absolute http or https address
    // without credentials, spaces or control characters.
    static std::optional<ApiURL> parse(std::string_view url);

    bool isLoopback() const;
    // Tokens and user text travel only over TLS, or to this machine.
    bool isAllowedForApi() const { return scheme == "https" || (scheme == "http" && isLoopback()); }

    static bool isAllowedForApi(std::string_view url) {
        auto parsed = parse(url);
        return parsed && parsed->isAllowedForApi();
    }
};

} // namespace vextil
