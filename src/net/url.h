#pragma once

#include <string>
#include <string_view>

namespace ps {

struct UrlParts {
    std::string protocol;
    std::string user;
    std::string password;
    std::string host;
    std::string port;
    std::string path;
};

// "proto://user:password@host:port/path". A URL that starts with one "/" is all path
// (protocol "http"); a text without "://" is all authority up to its first "/".
UrlParts splitUrl(std::string_view url);

// RFC 2045 Base64 with padding.
std::string base64Encode(std::string_view bytes);

}  // namespace ps
