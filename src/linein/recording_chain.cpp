/*
 * Picks which of the 22 processing-chain descriptions applies, from the normalizing and encoder
 * settings. chainOf sorts the codec name into a family by case-insensitive prefix, and
 * recordingChainNumber combines that family with whether encoding is direct, follows the wave
 * file, or follows normalizing.
 */
#include "linein/recording_chain.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "settings/settings.h"

namespace ps {

namespace {

enum class Chain { Codec, Mp3Codec, Mp2Codec, Wma, Library };

// The name is upper-cased first, and rfind(prefix, 0) == 0 is a starts-with test. The checks run
// in order, and any name that matches none falls to the generic Codec family.
Chain chainOf(const std::string& whatCodec) {
    std::string upper = whatCodec;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const auto starts = [&upper](const char* prefix) { return upper.rfind(prefix, 0) == 0; };
    if (starts("LAME") || starts("BLADEENC")) {
        return Chain::Library;
    }
    if (starts("MICROSOFT WINDOWS")) {
        return Chain::Wma;
    }
    if (starts("QDESIGN") || starts("MPEG LAYER-2")) {
        return Chain::Mp2Codec;
    }
    if (starts("FRAUNHOFER") || starts("MPEG LAYER-3")) {
        return Chain::Mp3Codec;
    }
    return Chain::Codec;
}

}  // namespace

bool recordingNeedsNormalizing(const Settings& s) {
    return s.UseNormalizing;
}

bool recordingNeedsEncoding(const Settings& s) {
    return s.UseL3enc;
}

bool recordingEncodesDirectly(const Settings& s) {
    // Direct encoding needs the internal encoder with direct encoding on, and is excluded when all
    // tracks are to be recorded before encoding.
    return s.UseL3enc && s.InternalCodec && s.DirectEncode && !s.RipAllTracksBeforeEncoding;
}

// Without encoding the result is 1 or 2. An external encoder gives 3 or 4, or 20 or 21 when the
// wave file is deleted. An internal family adds step to its base of 5, 8, 11, 14 or 17; for
// example, a LAME name, not direct, with normalizing gives 5 + 2 = 7.
int recordingChainNumber(const Settings& s) {
    const bool normalize = s.UseNormalizing;
    if (!s.UseL3enc) {
        return normalize ? 2 : 1;
    }
    if (!s.InternalCodec) {
        if (s.DeleteWave) {
            return normalize ? 21 : 20;
        }
        return normalize ? 4 : 3;
    }
    // Each encoder has three lines: direct, after the wave file, after normalizing.
    const int step = recordingEncodesDirectly(s) ? 0 : normalize ? 2 : 1;
    switch (chainOf(s.WhatCodec)) {
        case Chain::Library:
            // Only the library family with the wave file deleted and step 1 has its own number,
            // 22.
            return s.DeleteWave && step == 1 ? 22 : 5 + step;
        case Chain::Mp3Codec:
            return 8 + step;
        case Chain::Mp2Codec:
            return 11 + step;
        case Chain::Wma:
            return 14 + step;
        case Chain::Codec:
            break;
    }
    return 17 + step;
}

}  // namespace ps
