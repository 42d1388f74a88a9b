#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ps {

// CRC-32 as zlib computes it; `crc` is the value so far (0 to begin).
std::uint32_t Crc32Update(std::uint32_t crc, const std::uint8_t* data, std::size_t length);
// The CRC-32 of A then B from the CRC-32s of A and B and the length of B, so that parts
// summed once can be put together without a second pass over the audio.
std::uint32_t Crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t lengthB);

std::array<std::uint8_t, 32> Sha256(std::string_view data);
std::string HexLower(const std::uint8_t* data, std::size_t length);

}  // namespace ps
