#pragma once

namespace ps {

struct Settings;

// Which of the 22 descriptions of the recording's processing chain ("1: Record to wave
// file. 2: Normalize. ...", keys RecMode1LineIn to RecMode22LineIn) the encoder and
// normalization settings call for.
int recordingChainNumber(const Settings& settings);

// The takes are encoded by the internal encoder while they are recorded, and no wave file
// is written.
bool recordingEncodesDirectly(const Settings& settings);

// What a finished recording still needs after it was written as a wave file.
bool recordingNeedsNormalizing(const Settings& settings);
bool recordingNeedsEncoding(const Settings& settings);

}  // namespace ps
