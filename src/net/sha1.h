#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace ps {

// SHA-1 of `bytes` (FIPS 180-4); used where a service names data by that digest.
std::array<std::uint8_t, 20> sha1(std::string_view bytes);

}  // namespace ps
