/*
 * Provides the checksums used in verification: CRC-32 updated in steps of eight bytes, a combine
 * that joins two CRCs without rereading data, SHA-256 and hex output. The CRC lookup tables are
 * built once, on the first call to Crc32Update. The combine raises a GF(2) operator for one zero
 * bit to the length of the second part by repeated squaring. SHA-256 pads the whole message in
 * memory and then runs each 64-byte block through its schedule and rounds.
 */
#include "verify/hashes.h"

#include <cstdio>
#include <vector>

namespace ps {

namespace {

// Eight tables: the CRC advances a word of eight bytes per step (slicing by eight), fast
// enough to run over every sample of a rip as it passes.
struct CrcTable {
    std::array<std::array<std::uint32_t, 256>, 8> entries{};
    // Table 0 is the usual reflected byte table. Table t gives the effect of a byte followed by t
    // zero bytes, built by running table t-1 one more byte through table 0.
    CrcTable() {
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            entries[0][n] = c;
        }
        for (std::size_t t = 1; t < 8; ++t) {
            for (std::size_t n = 0; n < 256; ++n) {
                const std::uint32_t previous = entries[t - 1][n];
                entries[t][n] = (previous >> 8) ^ entries[0][previous & 0xFF];
            }
        }
    }
};

// Valid only for n from 1 to 31, since a shift by 32 is undefined; every call here passes 2
// through 25.
std::uint32_t Rotr(std::uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

// The message with its padding and bit length (big-endian), in 64-byte blocks.
std::vector<std::uint8_t> Padded(std::string_view data) {
    // After the data comes a 0x80 byte, then zeros up to 56 mod 64, then the bit length in 8
    // bytes. Example: 3 bytes pad to one 64-byte block, while 56 bytes need two blocks (128
    // bytes), because 57 is already past 56.
    std::vector<std::uint8_t> bytes(data.begin(), data.end());
    const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
    bytes.push_back(0x80);
    while (bytes.size() % 64 != 56) {
        bytes.push_back(0);
    }
    for (int shift = 56; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
    return bytes;
}

std::uint32_t BigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

// Writes each word big-endian, so word 0's high byte comes first.
template <std::size_t N>
std::array<std::uint8_t, 4 * N> Digest(const std::array<std::uint32_t, N>& h) {
    std::array<std::uint8_t, 4 * N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        for (int b = 0; b < 4; ++b) {
            out[4 * i + static_cast<std::size_t>(b)] =
                static_cast<std::uint8_t>(h[i] >> (24 - 8 * b));
        }
    }
    return out;
}

}  // namespace

// The CRC is inverted on entry and on exit, so passing a previous result chains correctly and 0
// starts a new one.
std::uint32_t Crc32Update(std::uint32_t crc, const std::uint8_t* data, std::size_t length) {
    static const CrcTable table;
    const auto& t = table.entries;
    std::uint32_t c = ~crc;
    std::size_t i = 0;
    // The first four bytes are folded into the CRC as a little-endian word. Each byte's table
    // index is the number of bytes that still follow it in the step, so the first byte uses table
    // 7 and the eighth uses table 0. Leftover bytes go one at a time.
    for (; i + 8 <= length; i += 8) {
        const std::uint32_t low =
            c ^ (std::uint32_t{data[i]} | (std::uint32_t{data[i + 1]} << 8) |
                 (std::uint32_t{data[i + 2]} << 16) | (std::uint32_t{data[i + 3]} << 24));
        c = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^
            t[4][low >> 24] ^ t[3][data[i + 4]] ^ t[2][data[i + 5]] ^ t[1][data[i + 6]] ^
            t[0][data[i + 7]];
    }
    for (; i < length; ++i) {
        c = t[0][(c ^ data[i]) & 0xFF] ^ (c >> 8);
    }
    return ~c;
}

namespace {

// Multiplies the GF(2) matrix `matrix` by the vector `vector`.
std::uint32_t MatrixTimes(const std::array<std::uint32_t, 32>& matrix, std::uint32_t vector) {
    std::uint32_t sum = 0;
    // Column i is the image of bit i, so the product XORs the columns of the set bits. The loop
    // stops as soon as the vector has no bits left.
    for (std::size_t i = 0; vector != 0; ++i, vector >>= 1) {
        if ((vector & 1) != 0) {
            sum ^= matrix[i];
        }
    }
    return sum;
}

// Row n of the square is the original matrix applied to its own row n, which doubles the number of
// zero bits the operator appends.
std::array<std::uint32_t, 32> MatrixSquare(const std::array<std::uint32_t, 32>& matrix) {
    std::array<std::uint32_t, 32> square{};
    for (std::size_t n = 0; n < 32; ++n) {
        square[n] = MatrixTimes(matrix, matrix[n]);
    }
    return square;
}

}  // namespace

// The zero-extension operator of the CRC, raised to the length of B by squaring.
std::uint32_t Crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t lengthB) {
    // Appending no bytes leaves A's CRC as it is, and crcB is ignored.
    if (lengthB == 0) {
        return crcA;
    }
    // Row 0 carries the polynomial and row n moves bit n to bit n-1; together they are one shift
    // of the CRC register.
    std::array<std::uint32_t, 32> odd{};
    odd[0] = 0xEDB88320u;  // one zero bit
    for (std::size_t n = 1; n < 32; ++n) {
        odd[n] = 1u << (n - 1);
    }
    std::array<std::uint32_t, 32> even = MatrixSquare(odd);  // two zero bits
    odd = MatrixSquare(even);                                // four zero bits
    // Each turn squares the operator, doubling its length from one byte, and applies it when the
    // matching bit of lengthB is set. The two arrays alternate so that nothing is copied. Example:
    // lengthB 3 (binary 11) applies one byte, then two, three bytes in all.
    for (;;) {
        even = MatrixSquare(odd);  // one zero byte, then more at each turn
        if ((lengthB & 1) != 0) {
            crcA = MatrixTimes(even, crcA);
        }
        lengthB >>= 1;
        if (lengthB == 0) {
            break;
        }
        odd = MatrixSquare(even);
        if ((lengthB & 1) != 0) {
            crcA = MatrixTimes(odd, crcA);
        }
        lengthB >>= 1;
        if (lengthB == 0) {
            break;
        }
    }
    // crcA, advanced over lengthB zero bytes and XORed with crcB, is the CRC of A followed by B.
    return crcA ^ crcB;
}

std::array<std::uint8_t, 32> Sha256(std::string_view data) {
    static constexpr std::array<std::uint32_t, 64> k{
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
        0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
        0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
        0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
        0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
        0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
        0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
        0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
        0xc67178f2};
    std::array<std::uint32_t, 8> h{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    const std::vector<std::uint8_t> bytes = Padded(data);
    // Each block's sixteen words are widened to 64 schedule words, mixed through 64 rounds, and
    // added into the running state.
    for (std::size_t at = 0; at < bytes.size(); at += 64) {
        std::array<std::uint32_t, 64> w{};
        for (std::size_t i = 0; i < 16; ++i) {
            w[i] = BigEndian32(&bytes[at + 4 * i]);
        }
        for (std::size_t i = 16; i < 64; ++i) {
            const std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::array<std::uint32_t, 8> v = h;
        for (std::size_t i = 0; i < 64; ++i) {
            const std::uint32_t s1 = Rotr(v[4], 6) ^ Rotr(v[4], 11) ^ Rotr(v[4], 25);
            const std::uint32_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
            const std::uint32_t t1 = v[7] + s1 + ch + k[i] + w[i];
            const std::uint32_t s0 = Rotr(v[0], 2) ^ Rotr(v[0], 13) ^ Rotr(v[0], 22);
            const std::uint32_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
            const std::uint32_t t2 = s0 + maj;
            v[7] = v[6];
            v[6] = v[5];
            v[5] = v[4];
            v[4] = v[3] + t1;
            v[3] = v[2];
            v[2] = v[1];
            v[1] = v[0];
            v[0] = t1 + t2;
        }
        for (std::size_t i = 0; i < 8; ++i) {
            h[i] += v[i];
        }
    }
    return Digest(h);
}

// Two lowercase hex digits per byte; the buffer holds both digits and the terminating NUL. Empty
// input gives an empty string.
std::string HexLower(const std::uint8_t* data, std::size_t length) {
    std::string text;
    char pair[4];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", data[i]);
        text += pair;
    }
    return text;
}

}  // namespace ps
