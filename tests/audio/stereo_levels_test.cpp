#include <gtest/gtest.h>

#include <vector>

#include "audio/stereo_levels.h"

namespace ps {
namespace {

std::vector<std::uint8_t> Frames(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> bytes;
    for (std::int16_t sample : samples) {
        const auto word = static_cast<std::uint16_t>(sample);
        bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    }
    return bytes;
}

TEST(PeakLevels, TheLoudestSampleOfEachChannelInTenThousandths) {
    struct Case {
        std::vector<std::int16_t> samples;  // left, right, left, right, ...
        std::size_t bytes;                  // of them handed over
        StereoLevels expected;
    };
    const Case cases[] = {
        {{}, 0, {0, 0}},
        {{-32768, 16384, 100, -32767}, 8, {10000, 9999}},
        {{1000, 0, -3277, 200, 0, 327}, 12, {1000, 99}},
        // A partial frame at the end is left out.
        {{0, 0, 32767, -32768}, 6, {0, 0}},
        // The little-endian byte order: 0x0100 is 256, not 1.
        {{256, 1}, 4, {78, 0}},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> bytes = Frames(c.samples);
        EXPECT_EQ(PeakLevels(bytes.data(), c.bytes), c.expected)
            << ::testing::PrintToString(c.samples);
    }
}

}  // namespace
}  // namespace ps
