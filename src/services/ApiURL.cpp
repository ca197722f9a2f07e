/*
 * Splits an absolute http or https URL into scheme, host and optional port, and refuses input that
 * does not fit. parse goes from left to right through scheme, authority, host and port; path,
 * query and fragment are checked for forbidden characters but not kept. Scheme and host are stored
 * in lower case, which isLoopback relies on for its plain comparisons.
 */
#include "services/ApiURL.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace vextil {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    // The parameter is unsigned char because tolower is undefined for negative values.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool hasForbiddenCharacter(std::string_view url) {
    // Refuses controls, spaces, DEL and bytes outside ASCII, so an international host name has to
    // come in its ASCII form. Some URL parsers treat a backslash as a slash, which would make the
    // end of the host ambiguous.
    return std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c >= 0x7F || c == '\\'; });
}

bool isHostName(std::string_view host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '.' || c == '-' || c == '_';
           });
}

std::optional<int> parsePort(std::string_view digits) {
    // Five digits at most keep the sum within an int; the range test below then refuses values
    // such as 65536. Leading zeros are accepted: "00080" gives 80.
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    int port = 0;
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return std::nullopt;
    return port;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    // Runs one step past the end to close the last part. Empty parts are kept, and the parts are
    // views into s, which must outlive them.
    for (size_t i = 0; i <= s.size(); ++i)
        if (i == s.size() || s[i] == sep) {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    return parts;
}

} // namespace

std::optional<ApiURL> ApiURL::parse(std::string_view url) {
    if (url.empty() || hasForbiddenCharacter(url)) return std::nullopt;
    auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) return std::nullopt;
    ApiURL result;
    result.scheme = lower(url.substr(0, schemeEnd));
    if (result.scheme != "http" && result.scheme != "https") return std::nullopt;
    std::string_view rest = url.substr(schemeEnd + 3);
    // Without any of these characters the whole rest is the authority: "host:8443/v1" and
    // "host:8443" both give "host:8443".
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // Refuses user information, where the text before the @ could be mistaken for the host.
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    std::string_view host = authority, port;
    // An IPv6 address contains colons itself, so brackets are handled before the search for a
    // port. The host keeps them: "[::1]:8080" gives "[::1]" and "8080".
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
        std::string_view address = host.substr(1, host.size() - 2);
        if (!std::all_of(address.begin(), address.end(),
                         [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; }))
            return std::nullopt;
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return std::nullopt;
            port = after.substr(1);
            if (port.empty()) return std::nullopt;
        }
    } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
        // Splits at the first colon; a second one ends up in the port, as in "a:1:2", and
        // parsePort refuses it.
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        if (port.empty()) return std::nullopt;
        if (!isHostName(host)) return std::nullopt;
    } else if (!isHostName(host)) {
        return std::nullopt;
    }
    // all_of is true for an empty range, so a pair of brackets with nothing inside gets this far.
    if (host.empty() || host == "[]") return std::nullopt;
    // An empty port here means that there was no colon, since a colon without digits has already
    // been refused. No default is filled in for the scheme.
    if (!port.empty()) {
        result.port = parsePort(port);
        if (!result.port) return std::nullopt;
    }
    result.host = lower(host);
    return result;
}

bool ApiURL::isLoopback() const {
    if (host == "localhost" || host == "[::1]") return true;
    auto parts = split(host, '.');
    if (parts.size() != 4) return false;
    for (auto part : parts)
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c); }))
            return false;
    return parts[0] == "127";
}

} // namespace vextil
