/*
 * Splits a URL into protocol, user, password, host, port and path, and encodes bytes as standard
 * Base64 with '=' padding.
 */
#include "net/url.h"

#include <algorithm>
#include <cstdint>

namespace ps {

UrlParts splitUrl(std::string_view url) {
    UrlParts parts;
    std::string_view rest = url;
    if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) {
        parts.protocol = std::string(rest.substr(0, scheme));
        rest.remove_prefix(scheme + 3);
    } else if (!rest.empty() && rest.front() == '/' && (rest.size() < 2 || rest[1] != '/')) {
        parts.protocol = "http";
        parts.path = std::string(rest);
        return parts;
    }
    const auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    if (slash != std::string_view::npos) {
        parts.path = std::string(rest.substr(slash));
    }
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        authority.remove_prefix(at + 1);
        const auto colon = userInfo.find(':');
        parts.user = std::string(userInfo.substr(0, colon));
        if (colon != std::string_view::npos) {
            parts.password = std::string(userInfo.substr(colon + 1));
        }
    }
    const auto colon = authority.find(':');
    parts.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
        parts.port = std::string(authority.substr(colon + 1));
    }
    return parts;
}

std::string base64Encode(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            // A final group of n bytes gives n + 1 characters, padded with '=' to four, so "ab"
            // becomes three characters and one '='.
            out += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
        }
    }
    return out;
}

}  // namespace ps
