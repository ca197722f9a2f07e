/*
 * Supplies the settings that come from the build and the process environment: the API base
 * address, the test-run flag and the account key. The address is stripped of trailing slashes at
 * construction and validated each time it is asked for. Variable lookup and diagnostic output are
 * passed in, and the default constructor binds them to the real environment and standard output.
 */
#include "model/EnvironmentConfig.h"

#include <cctype>
#include <cstdlib>
#include <iostream>

#include "core/BuildConfig.h"
#include "core/Text.h"

namespace vextil {
namespace {

// Only s is lowered, so the prefix must be given in lower case.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

// Expects a host without port and already in lower case. An IPv6 address keeps its brackets.
bool isLoopbackHost(std::string_view host) {
    if (host == "localhost" || host == "[::1]") return true;
    // 127.0.0.0/8 as a dotted quad.
    int parts = 0;
    size_t i = 0;
    // The bound includes host.size() so that a trailing dot yields one more, empty part.
    // "127.0.0." is refused that way, as is an empty host.
    while (i <= host.size()) {
        size_t end = host.find('.', i);
        if (end == std::string_view::npos) end = host.size();
        auto part = host.substr(i, end - i);
        if (part.empty() || part.size() > 3) return false;
        // At most three digits reach this point, so the value stays below 1000 and cannot
        // overflow.
        int value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        if (value > 255 || (parts == 0 && value != 127)) return false;
        ++parts;
        i = end + 1;
    }
    // Short forms such as "127.1" have valid parts but are refused for having fewer than four.
    return parts == 4;
}

// The host of authority "host[:port]", empty when malformed.
std::string_view hostOf(std::string_view authority) {
    std::string_view host = authority, port;
    // A bracketed IPv6 host contains colons itself, so its end is found by the bracket.
    // "[::1]:8080" gives host "[::1]" and port ":8080", and anything but a colon after the bracket
    // is malformed.
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos) return {};
        host = authority.substr(0, close + 1);
        port = authority.substr(close + 1);
        if (!port.empty() && port.front() != ':') return {};
    } else if (size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon);
    }
    if (!port.empty()) {
        // Drops the colon. "localhost:" then has an empty port and counts as malformed, while a
        // host with no colon at all skips this block.
        port.remove_prefix(1);
        if (port.empty() || port.size() > 5) return {};
        for (char c : port)
            if (c < '0' || c > '9') return {};
    }
    return host;
}

} // namespace

bool EnvironmentConfig::processHasVariable(const char* name) { return std::getenv(name) != nullptr; }

EnvironmentConfig::EnvironmentConfig() : EnvironmentConfig(VEXTIL_API_BASE_URL, processHasVariable, std::cout) {}

EnvironmentConfig::EnvironmentConfig(std::string apiBase, EnvironmentLookup environment, std::ostream& diagnostics)
    : apiBase_(std::move(apiBase)), environment_(std::move(environment)), diagnostics_(diagnostics) {
    while (!apiBase_.empty() && apiBase_.back() == '/') apiBase_.pop_back();
}

bool EnvironmentConfig::isAcceptableApiBase(std::string_view url) {
    // Refuses spaces, control characters and DEL. The cast keeps bytes from 0x80 up from comparing
    // as negative and being refused with them.
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    bool secure = startsWithNoCase(url, "https://");
    if (!secure && !startsWithNoCase(url, "http://")) return false;
    url.remove_prefix(secure ? 8 : 7);
    // The authority ends at the first slash, question mark or hash. Without one, find_first_of
    // returns npos and substr takes the rest.
    std::string_view authority = url.substr(0, url.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) return false;
    std::string host(hostOf(authority));
    // Lowered because the loopback test compares exactly, so "LOCALHOST" is accepted like
    // "localhost".
    for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (host.empty()) return false;
    // With https any well-formed host will do. Plain http is accepted for the local machine only.
    return secure || isLoopbackHost(host);
}

// An unacceptable address comes out as an empty string, not an error, so callers must check for
// it.
std::string EnvironmentConfig::apiBaseURL() const { return isAcceptableApiBase(apiBase_) ? apiBase_ : std::string(); }

bool EnvironmentConfig::isTesting() const {
    // Our test binaries run with VEXTIL_TESTING set; the other two are the
    // variables another test harness sets, still honoured.
    bool isXCTest = environment_("VEXTIL_TESTING");
    bool hasConfig = environment_("XCTestConfigurationFilePath");
    bool hasBundle = environment_("XCTestBundlePath");
    // All three variables were read beforehand, without short-circuiting, so that the diagnostic
    // line can report each. Every call writes that line.
    bool isTest = isXCTest || hasConfig || hasBundle;
    auto text = [](bool b) { return b ? "true" : "false"; };
    diagnostics_ << "DEBUG_TESTING: isXCTest=" << text(isXCTest) << ", hasConfig=" << text(hasConfig)
                 << ", hasBundle=" << text(hasBundle) << ", isTest=" << text(isTest) << std::endl;
    return isTest;
}

Result<std::string> EnvironmentConfig::accountKey(const char* value) {
    // An unset variable arrives as null and succeeds with an empty key, so only malformed UTF-8 is
    // a failure.
    std::string key = value ? value : "";
    if (!text::isValidUtf8(key))
        return Result<std::string>::failure(std::string(accountKeyVariable) +
                                            " is not valid UTF-8; the user dictionary is not synchronised");
    return Result<std::string>::success(std::move(key));
}

EnvironmentConfig& EnvironmentConfig::shared() {
    // Built on the first call, and C++ guarantees that concurrent first calls construct it once.
    static EnvironmentConfig config;
    return config;
}

} // namespace vextil
