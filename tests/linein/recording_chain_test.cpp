/*
 * Checks, for each combination of normalizing, encoding, internal codec, codec name, wave deletion
 * and direct encoding, that recordingChainNumber gives the expected number. It also checks that
 * recordingNeedsNormalizing and recordingNeedsEncoding give the same values as UseNormalizing and
 * UseL3enc in every case. In the last case, direct encoding leaves the external-program chain at
 * the same number as without it.
 */
#include <gtest/gtest.h>

#include <cctype>

#include <string>

#include "linein/recording_chain.h"
#include "settings/settings.h"

namespace ps {
namespace {

// direct defaults to false, so only the direct-encoding rows give it.
struct ChainCase {
    const char* name;
    bool normalize;
    bool encode;
    bool internal;
    const char* codec;
    bool deleteWave;
    int expected;
    bool direct = false;
};

// The description follows the encoder settings; direct encoding applies to the internal
// encoders only.
const ChainCase kCases[] = {
    {"wave only", false, false, true, "None", true, 1},
    {"normalized wave", true, false, true, "None", false, 2},
    {"external program", false, true, false, "", false, 3},
    {"normalized, external program", true, true, false, "", false, 4},
    {"external program, wave deleted", false, true, false, "", true, 20},
    {"normalized, external, wave deleted", true, true, false, "", true, 21},
    {"encoder library", false, true, true, "LameEnc 3.100", false, 6},
    {"normalized, encoder library", true, true, true, "LameEnc 3.100", false, 7},
    {"encoder library, wave deleted", false, true, true, "LameEnc 3.100", true, 22},
    {"MP3 codec", false, true, true, "MPEG Layer-3 (128 kBit/s)", false, 9},
    {"normalized, MP2 codec", true, true, true, "MPEG Layer-2", false, 13},
    {"WMA", false, true, true, "Microsoft Windows Media Audio Codec (WMA)", false, 15},
    {"other codec", false, true, true, "GSM 6.10", false, 18},
    {"encoder library, directly", false, true, true, "LameEnc 3.100", true, 5, true},
    {"MP3 codec, directly", false, true, true, "MPEG Layer-3 (128 kBit/s)", false, 8, true},
    {"WMA, directly", false, true, true, "Microsoft Windows Media Audio Codec (WMA)", false, 14,
     true},
    {"external program, not directly", false, true, false, "", false, 3, true},
};

class RecordingChainTest : public testing::TestWithParam<ChainCase> {};

TEST_P(RecordingChainTest, NamesTheLineOfTheSettings) {
    // Each case starts from a default Settings, and only the six fields below are set from the
    // row.
    const ChainCase& c = GetParam();
    Settings s;
    s.UseNormalizing = c.normalize;
    s.UseL3enc = c.encode;
    s.InternalCodec = c.internal;
    s.WhatCodec = c.codec;
    s.DeleteWave = c.deleteWave;
    s.DirectEncode = c.direct;
    EXPECT_EQ(recordingChainNumber(s), c.expected);
    EXPECT_EQ(recordingNeedsNormalizing(s), c.normalize);
    EXPECT_EQ(recordingNeedsEncoding(s), c.encode);
}

// Test names may hold only letters, digits and underscores, so every other character becomes an
// underscore: "normalized, MP2 codec" gives "normalized__MP2_codec".
INSTANTIATE_TEST_SUITE_P(Settings, RecordingChainTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ChainCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p) {
                                 // The cast to unsigned char keeps isalnum defined for characters
                                 // with the high bit set.
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace ps
