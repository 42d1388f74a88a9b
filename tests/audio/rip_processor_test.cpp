/*
 * Tests RipProcessor, which takes extracted audio sectors batch by batch, decides their byte
 * order, applies fades, keeps a running checksum and trims silence before the wave file is
 * finished. Most tests call ResetRipAnalysis or BeginWaveFile with a RipSetup from SetupFor, feed
 * a synthetic track through Rip in batches, then call FinishWaveFile. They check analysis(),
 * Checksum(), the bytes handed to a direct encoder or the file the writer produced. Helpers build
 * tracks from music, silence, constant levels and seeded noise, and FailingFile wraps a stdio
 * stream so the last flush or the close can fail.
 */
#include "audio/rip_processor.h"

#include <gtest/gtest.h>

#include <stdio.h>  // fopencookie

#include <algorithm>
#include <cerrno>
#include <vector>

#include "audio/file_tools.h"
#include "audio_fixtures.h"
#include "support/case_printer.h"

namespace ps {
namespace {

using ps::test::PrintTo;

using test::Bytes;

// Swaps each pair of bytes, which turns 16-bit samples into the other byte order; a trailing odd
// byte stays where it is.
Bytes Swapped(Bytes bytes) {
    for (std::size_t k = 0; k + 1 < bytes.size(); k += 2) {
        std::swap(bytes[k], bytes[k + 1]);
    }
    return bytes;
}

// Gives every frame of the sectors the same left and right sample, two samples per frame.
Bytes Constant(std::size_t sectors, int left, int right) {
    Bytes bytes(sectors * kSectorBytes);
    for (std::size_t f = 0; f < sectors * kSectorFrames; ++f) {
        test::PutSample(bytes, 2 * f, left);
        test::PutSample(bytes, 2 * f + 1, right);
    }
    return bytes;
}

// Every byte random: as rough in one byte order as in the other.
Bytes WhiteNoise(std::size_t sectors, std::uint32_t seed = 1) {
    // A linear congruential generator seeded from the argument; each byte takes the top 8 bits of
    // the state, so the noise is the same on every run.
    Bytes bytes(sectors * kSectorBytes);
    std::uint32_t state = seed * 2654435761u + 99;
    for (std::uint8_t& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

// Delivers a whole track in batches as the extraction does; returns the last result.
int Rip(RipProcessor& rip, Bytes& track, int batchSectors) {
    // Batches have batchSectors sectors and the last one may be shorter. It stops at the first
    // result other than 1 and returns it, or returns 1 once all sectors have gone through. The
    // track is changed in place, because byte-order fixes and fades work on the delivered buffer.
    const int sectors = static_cast<int>(track.size() / kSectorBytes);
    int result = 1;
    for (int at = 0; at < sectors && result == 1; at += batchSectors) {
        const int n = std::min(batchSectors, sectors - at);
        result = rip.DeliverBatch(track.data() + static_cast<std::size_t>(at) * kSectorBytes, n);
    }
    return result;
}

RipSetup SetupFor(std::size_t sectors, bool write = false) {
    RipSetup setup;
    // Only the sector count matters: lastSector is inclusive, so 5000 + sectors - 1 spans exactly
    // that many.
    setup.firstSector = 5000;
    setup.lastSector = 5000 + static_cast<std::int32_t>(sectors) - 1;
    setup.write = write;
    return setup;
}

struct ByteOrderCase {
    const char* name;
    Bytes batch;
    // 0 leaves the decision to the audio, 1 keeps the order as read, and 2 forces the swap.
    int setting;
    // 0 means undecided, 1 as read, 2 swapped.
    int decided;
    bool swappedBack;  // the batch comes out as the unswapped music
};

class ByteOrderTest : public ::testing::TestWithParam<ByteOrderCase> {};

TEST_P(ByteOrderTest, DecidesOnAClearMarginOverSeveralSectorsAndSwapsTheBatch) {
    const auto& c = GetParam();
    RipProcessor rip;
    RipSetup setup = SetupFor(100);
    setup.byteOrder = c.setting;
    rip.ResetRipAnalysis(setup);
    Bytes batch = c.batch;
    // Works on the batch in place and records its decision in analysis().
    rip.FixByteOrder(batch.data(), static_cast<int>(batch.size() / kSectorBytes));
    EXPECT_EQ(rip.analysis().byteOrder, c.decided);
    if (c.swappedBack) {
        EXPECT_EQ(batch, Swapped(c.batch));
    } else {
        EXPECT_EQ(batch, c.batch);
    }
}

// Undecided audio stays as read: a few sectors of music are not enough, and white noise
// is as rough in either order, so neither ever turns the bytes around.
INSTANTIATE_TEST_SUITE_P(
    Batches, ByteOrderTest,
    ::testing::Values(
        ByteOrderCase{"MusicAsRead", test::Music(8), 0, 1, false},
        ByteOrderCase{"MusicSwapped", Swapped(test::Music(8)), 0, 2, true},
        ByteOrderCase{"FewSectorsStayUndecided", Swapped(test::Music(3)), 0, 0, false},
        ByteOrderCase{"WhiteNoiseStaysUndecided", WhiteNoise(40), 0, 0, false},
        ByteOrderCase{"DigitalSilenceStaysUndecided", test::Silence(3), 0, 0, false},
        ByteOrderCase{"ConstantLevelStaysUndecided", Constant(20, 1, 1), 0, 0, false},
        ByteOrderCase{"DecidedBehindSilence",
                      test::Concat({test::Silence(2), Swapped(test::Music(8))}), 0, 2, true},
        ByteOrderCase{"SettingForcesTheSwap", test::Silence(1), 2, 2, true},
        ByteOrderCase{"SettingForbidsTheSwap", Swapped(test::Music(8)), 1, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ByteOrder, DecisionHoldsForTheRestOfTheRip) {
    RipProcessor rip;
    rip.ResetRipAnalysis(SetupFor(100));
    // Eight sectors of swapped music are enough to settle on swapping.
    Bytes first = Swapped(test::Music(8, 3));
    rip.FixByteOrder(first.data(), 8);
    ASSERT_EQ(rip.analysis().byteOrder, 2);
    Bytes later = test::Music(1, 4);  // would look as read on its own
    const Bytes original = later;
    // Swapped because the decision already holds, whatever this sector shows on its own.
    rip.FixByteOrder(later.data(), 1);
    EXPECT_EQ(later, Swapped(original));
}

// Sectors that tell over several batches add up; a rip still undecided after a couple
// of seconds of sound keeps the order it was read in, so no late decision turns the
// rest of a file around.
TEST(ByteOrder, SectorsAddUpAcrossBatchesUntilTheOrderIsSettledAsRead) {
    RipProcessor rip;
    rip.ResetRipAnalysis(SetupFor(1000));
    Bytes music = Swapped(test::Music(8, 5));
    // One sector at a time: seven are not enough and the eighth settles the order, so evidence is
    // kept between calls.
    for (int i = 0; i < 7; ++i) {
        rip.FixByteOrder(music.data() + static_cast<std::size_t>(i) * kSectorBytes, 1);
        ASSERT_EQ(rip.analysis().byteOrder, 0) << i;
    }
    rip.FixByteOrder(music.data() + 7 * kSectorBytes, 1);
    EXPECT_EQ(rip.analysis().byteOrder, 2);

    rip.ResetRipAnalysis(SetupFor(1000));
    // 150 sectors that never tell either way settle as read.
    Bytes noise = WhiteNoise(150);
    rip.FixByteOrder(noise.data(), 150);
    EXPECT_EQ(rip.analysis().byteOrder, 1);
    Bytes late = Swapped(test::Music(8, 6));
    const Bytes original = late;
    // Once the order is settled as read, later music that looks swapped is left alone.
    rip.FixByteOrder(late.data(), 8);
    EXPECT_EQ(late, original);
}

// Delivered in small batches, as the synchronised methods deliver the start of a track,
// the audio waits for the decision: the whole track comes out in one order, and an
// undecided one (white noise) comes out as read when the file is finished.
TEST(ByteOrder, DeliveredAudioWaitsForTheDecision) {
    const struct {
        const char* name;
        Bytes delivered;
        Bytes expected;
    } cases[] = {
        {"swapped music", Swapped(test::Music(30, 7)), test::Music(30, 7)},
        {"music", test::Music(30, 7), test::Music(30, 7)},
        {"white noise", WhiteNoise(30), WhiteNoise(30)},
        {"silence, then swapped music", test::Concat({test::Silence(3), Swapped(test::Music(27))}),
         test::Concat({test::Silence(3), test::Music(27)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RipProcessor rip;
        RipSetup setup = SetupFor(30);
        Bytes out;
        // Collects whatever the processor hands to the encoder, in order; returning true reports
        // success.
        setup.directEncoder = [&out](const std::uint8_t* data, std::size_t length) {
            out.insert(out.end(), data, data + length);
            return true;
        };
        rip.ResetRipAnalysis(setup);
        Bytes track = c.delivered;
        // Two sectors per batch, as early in a rip. The output is checked only after
        // FinishWaveFile has released any audio still held.
        EXPECT_EQ(Rip(rip, track, 2), 1);
        EXPECT_TRUE(rip.FinishWaveFile());
        EXPECT_TRUE(out == c.expected);
    }

    // An encoder that fails on the audio released at the end says so there.
    RipProcessor rip;
    RipSetup setup = SetupFor(30);
    // An encoder that refuses every block.
    setup.directEncoder = [](const std::uint8_t*, std::size_t) { return false; };
    rip.ResetRipAnalysis(setup);
    Bytes noise = WhiteNoise(30);
    EXPECT_EQ(Rip(rip, noise, 2), 1);
    // Nothing reached the encoder during the rip, because the undecided audio was still held; the
    // failure appears only when FinishWaveFile releases it.
    EXPECT_FALSE(rip.analysis().encoderFailed);
    rip.FinishWaveFile();
    EXPECT_TRUE(rip.analysis().encoderFailed);
}

struct FadeCase {
    const char* name;
    bool fadeIn;
    bool quadratic;
    int sectorOffset;  // from the first sector; negative counts from the end (-1 = last)
    int frame;
    int left;  // expected, from +32767 and -32767
    int right;
};

class FadeTest : public ::testing::TestWithParam<FadeCase> {};

// Worked values: halfway, the linear factor is 0.5, and 32767 * 0.5 = 16383.5 truncates to 16383.
// The quadratic factor 0.25 gives 8191.75, so 8191. At the last faded frame, 132299 / 132300 of
// 32767 is 32766.75, so 32766.
TEST_P(FadeTest, ScalesBySinglePrecisionFactorTruncatingTowardZero) {
    const auto& c = GetParam();
    // 450 sectors, twice the 225-sector fade, so the fade-in and fade-out regions never overlap.
    const std::size_t sectors = 450;
    RipProcessor rip;
    RipSetup setup = SetupFor(sectors);
    setup.fadeIn = c.fadeIn;
    setup.fadeOut = !c.fadeIn;
    setup.fadeSeconds = 3;
    // logarithmicFade selects the quadratic curve named in the cases.
    setup.logarithmicFade = c.quadratic;
    // The order is fixed as read, so the constant samples are never swapped and only the fade
    // changes them.
    setup.byteOrder = 1;
    rip.ResetRipAnalysis(setup);
    // A full-scale constant level, +32767 left and -32767 right, so each expected value is the
    // fade factor times 32767, truncated toward zero.
    Bytes track = Constant(sectors, 32767, -32767);
    Rip(rip, track, 10);
    // Negative offsets count from the end, so -1 is sector 449.
    const std::size_t sector =
        c.sectorOffset >= 0 ? static_cast<std::size_t>(c.sectorOffset) : sectors + c.sectorOffset;
    const std::size_t frame = sector * kSectorFrames + static_cast<std::size_t>(c.frame);
    EXPECT_EQ(test::GetSample(track, 2 * frame), c.left);
    EXPECT_EQ(test::GetSample(track, 2 * frame + 1), c.right);
}

// Fade time 3 s: 225 sectors, 132,300 frames. Frame 66,150 (sector 112, frame 294) is half way.
INSTANTIATE_TEST_SUITE_P(
    Frames, FadeTest,
    ::testing::Values(FadeCase{"InStartsAtZero", true, false, 0, 0, 0, 0},
                      FadeCase{"InHalfWay", true, false, 112, 294, 16383, -16383},
                      FadeCase{"InHalfWayQuadratic", true, true, 112, 294, 8191, -8191},
                      FadeCase{"InLastFadedFrame", true, false, 224, 587, 32766, -32766},
                      FadeCase{"InEndsBelowSPlus225", true, false, 225, 0, 32767, -32767},
                      FadeCase{"OutLastFrameNearlySilent", false, false, -1, 587, 0, 0},
                      FadeCase{"OutHalfWay", false, false, -113, 294, 16383, -16383},
                      FadeCase{"OutHalfWayQuadratic", false, true, -113, 294, 8191, -8191},
                      FadeCase{"OutNotBeforeEMinus225", false, false, -226, 587, 32767, -32767}),
    [](const auto& info) { return std::string(info.param.name); });

// 257 samples of 1000: the first 256 carry weights 1 to 256, summing to 1000 * 32896, and the
// 257th carries weight 1 again.
TEST(AudioChecksum, WeightsCycleFrom1To256) {
    AudioChecksum sum;
    const std::vector<std::int16_t> samples(257, 1000);
    sum.add(samples.data(), samples.size());
    // Weight 256 is used once, then the weight starts again at 1.
    EXPECT_EQ(sum.checksum, 1000u * (256 * 257 / 2) + 1000u * 1);
    // Weight 2 is next, for the following sample.
    EXPECT_EQ(sum.weight, 2u);
}

TEST(AudioChecksum, ChecksumStopsAtTheLastLoudSample) {
    AudioChecksum sum;
    // 127 and -127 count as quiet, so the checksum keeps the value after -300: 200 * 1 - 300 * 2.
    const std::vector<std::int16_t> samples = {200, -300, 127, -127, 0};
    sum.add(samples.data(), samples.size());
    EXPECT_EQ(sum.checksum, 200u - 600u);
    // The running sum takes every sample, quiet or loud, with weights 3, 4 and 5; the last sample
    // is 0.
    EXPECT_EQ(sum.sum, 200u - 600u + 127u * 3 - 127u * 4);
    // Three samples have followed the last loud one.
    EXPECT_EQ(sum.sinceLoud, 3u);
}

TEST(AudioChecksum, ChunkedSumsEqualTheDefinitionAndWrap) {
    // Music, then silence, then more music, so the checksum must come from the last loud sample of
    // the final music.
    const Bytes bytes = test::Concat({test::Music(30, 9), test::Silence(2), test::Music(1, 2)});
    std::vector<std::int16_t> samples(bytes.size() / 2);
    LoadSamples(bytes.data(), samples.data(), samples.size());
    std::uint32_t sum = 0;
    std::uint32_t weight = 1;
    std::uint32_t expected = 0;
    // Reference definition: a weighted sum that wraps in 32 bits, with the checksum being the sum
    // as it stood at the last loud sample.
    for (std::int16_t s : samples) {
        sum += static_cast<std::uint32_t>(s * static_cast<int>(weight));
        weight = weight == 256 ? 1 : weight + 1;
        if (IsLoud(s)) {
            expected = sum;
        }
    }
    AudioChecksum chunked;
    for (std::size_t at = 0; at < samples.size(); at += 1000) {  // odd pieces, like sectors
        chunked.add(samples.data() + at, std::min<std::size_t>(1000, samples.size() - at));
    }
    EXPECT_EQ(chunked.checksum, expected);
    EXPECT_EQ(chunked.sum, sum);
}

TEST(RipChecksumText, FourForms) {
    // Each form starts with a space. An X marks each end without silence, and the value is eight
    // upper-case hex digits with leading zeros.
    EXPECT_EQ(RipChecksumText({0x1A2B3C4D, RipSilenceKind::StartsAndEnds}), " 1A2B3C4D");
    EXPECT_EQ(RipChecksumText({0x1A2B3C4D, RipSilenceKind::StartsOnly}), " 1A2B3C4DX");
    EXPECT_EQ(RipChecksumText({0x1A2B3C4D, RipSilenceKind::EndsOnly}), " X1A2B3C4D");
    EXPECT_EQ(RipChecksumText({0x0000ABCD, RipSilenceKind::Neither}), " X0000ABCDX");
    EXPECT_EQ(SilenceKindOf(true, false), RipSilenceKind::StartsOnly);
    EXPECT_EQ(SilenceKindOf(false, true), RipSilenceKind::EndsOnly);
}

// BeginWaveFile without writing (SetupFor leaves write false), so only the checksum is exercised.
RipChecksum ChecksumOfRip(const Bytes& audio, int batchSectors = 26) {
    RipProcessor rip;
    rip.BeginWaveFile(SetupFor(audio.size() / kSectorBytes));
    Bytes track = audio;
    Rip(rip, track, batchSectors);
    rip.FinishWaveFile();
    return rip.Checksum();
}

TEST(RipChecksum, IndependentOfSilenceAroundTheMusic) {
    const Bytes music = test::Music(40, 5);
    // Reference: one silent sector on each side, in batches of 26.
    const RipChecksum plain =
        ChecksumOfRip(test::Concat({test::Silence(1), music, test::Silence(1)}));
    EXPECT_EQ(plain.kind, RipSilenceKind::StartsAndEnds);
    // More silence in front or behind, in batches of 13, must give the same value, so silence at
    // either end stays out of the checksum.
    for (const auto& audio : {test::Concat({test::Silence(7), music, test::Silence(1)}),
                              test::Concat({test::Silence(1), music, test::Silence(30)})}) {
        const RipChecksum other = ChecksumOfRip(audio, 13);
        EXPECT_EQ(other.value, plain.value);
        EXPECT_EQ(other.kind, RipSilenceKind::StartsAndEnds);
    }
    // Music from the first sample: the same digits, marked as not comparable.
    const RipChecksum loudStart = ChecksumOfRip(test::Concat({music, test::Silence(1)}));
    EXPECT_EQ(loudStart.value, plain.value);
    EXPECT_EQ(loudStart.kind, RipSilenceKind::EndsOnly);
    EXPECT_EQ(ChecksumOfRip(test::Concat({test::Silence(1), music})).kind,
              RipSilenceKind::StartsOnly);
}

TEST(RipChecksum, SilentTrackIsZeroAndSilentAtBothEnds) {
    const RipChecksum silent = ChecksumOfRip(test::Silence(30));
    EXPECT_EQ(silent.value, 0u);
    EXPECT_EQ(silent.kind, RipSilenceKind::StartsAndEnds);
}

TEST(RipChecksum, FileChecksumOfTheRipIsTheRipChecksum) {
    test::TempDir dir;
    const std::string path = dir.file("temp.wav");
    RipProcessor rip;
    // The writer creates the file before BeginWaveFile; write = true in the setup sends the audio
    // to it.
    ASSERT_TRUE(rip.writer().create(path));
    Bytes track = test::Concat({test::Silence(5), test::Music(60, 8), test::Silence(5)});
    RipSetup setup = SetupFor(track.size() / kSectorBytes, true);
    ASSERT_EQ(rip.BeginWaveFile(setup), 1);
    ASSERT_EQ(Rip(rip, track, 26), 1);
    rip.FinishWaveFile();
    // Reads the finished file back and checksums its audio independently of the rip.
    const FileChecksumResult file = FileChecksum(path, nullptr, {});
    ASSERT_EQ(file.status, FileChecksumStatus::Done);
    EXPECT_EQ(file.checksum, rip.Checksum().value);
    // FileChecksumText lacks the leading space that RipChecksumText puts in front.
    EXPECT_EQ(" " + FileChecksumText(file), RipChecksumText(rip.Checksum()));
}

// A file whose writes (once armed) or close fail, as a full disk or a network file
// system would make them; reads and seeks go to the real file.
struct FailingFile {
    // The real file that reads, seeks and unfailing writes go to; the cookie stream wraps it.
    std::FILE* real = nullptr;
    bool failWrites = false;
    bool failClose = false;
    // Failures take effect only once armed, so the header written by BeginWaveFile gets through.
    bool armed = false;

    static ssize_t Read(void* c, char* data, size_t size) {
        return static_cast<ssize_t>(std::fread(data, 1, size, static_cast<FailingFile*>(c)->real));
    }
    static ssize_t Write(void* c, const char* data, size_t size) {
        auto* self = static_cast<FailingFile*>(c);
        if (self->armed && self->failWrites) {
            // ENOSPC makes the failure look like a full disk to the caller.
            errno = ENOSPC;
            return -1;
        }
        return static_cast<ssize_t>(std::fwrite(data, 1, size, self->real));
    }
    static int Seek(void* c, off64_t* offset, int whence) {
        auto* self = static_cast<FailingFile*>(c);
        // The position goes through long for fseek and comes back from ftell; the new position is
        // returned in *offset, as fopencookie expects.
        if (std::fseek(self->real, static_cast<long>(*offset), whence) != 0) {
            return -1;
        }
        *offset = std::ftell(self->real);
        return 0;
    }
    static int Close(void* c) {
        auto* self = static_cast<FailingFile*>(c);
        // The real file is always closed, even when the close is reported as failed.
        const int closed = std::fclose(self->real);
        return self->armed && self->failClose ? -1 : closed;
    }
};

TEST(FinishWaveFile, EveryStepOfFinishingTheFileReportsFailure) {
    struct Case {
        const char* name;
        bool failWrites;
        bool failClose;
        bool finished;
    };
    for (const Case& c : {Case{"written", false, false, true},
                          Case{"full disk at the last flush", true, false, false},
                          Case{"failing close", false, true, false}}) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = dir.file("temp.wav");
        FailingFile failing;
        failing.real = std::fopen(path.c_str(), "wb+");
        ASSERT_NE(failing.real, nullptr);
        // The real file is unbuffered, so bytes that leave the cookie stream reach it at once.
        std::setvbuf(failing.real, nullptr, _IONBF, 0);
        failing.failWrites = c.failWrites;
        failing.failClose = c.failClose;
        std::FILE* file = fopencookie(
            &failing, "wb+",
            {&FailingFile::Read, &FailingFile::Write, &FailingFile::Seek, &FailingFile::Close});
        ASSERT_NE(file, nullptr);
        std::vector<char> buffer(1 << 20);  // the whole track stays buffered to the end
        // With the cookie stream fully buffered, writes reach FailingFile::Write only at the last
        // flush inside FinishWaveFile, which is where a full disk must be reported.
        std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());

        RipProcessor rip;
        rip.writer().adopt(file, path);
        Bytes track = test::Music(20, 3);
        ASSERT_EQ(rip.BeginWaveFile(SetupFor(track.size() / kSectorBytes, true)), 1);
        // Armed only after BeginWaveFile has written the header.
        failing.armed = true;
        // Delivery succeeds in every case, because nothing has been flushed yet.
        ASSERT_EQ(Rip(rip, track, 5), 1);
        EXPECT_EQ(rip.FinishWaveFile(), c.finished);
        // Whether or not finishing failed, the writer must end up closed.
        EXPECT_FALSE(rip.writer().isOpen());
    }
}

TEST(AnalyseBatch, ProbeReadsAreNotAnalysed) {
    RipProcessor rip;
    rip.ResetRipAnalysis(SetupFor(26));
    Bytes batch = test::Music(26);
    // A 26-sector batch here returns 0 and leaves the analysis unstarted, as the test expects for
    // probe reads.
    EXPECT_EQ(rip.AnalyseBatch(batch.data(), 26), 0);
    EXPECT_FALSE(rip.analysis().started);
}

TEST(AnalyseBatch, DirectEncoderFailureStopsTheExtraction) {
    RipProcessor rip;
    RipSetup setup = SetupFor(100);
    int calls = 0;
    setup.directEncoder = [&](const std::uint8_t*, std::size_t length) {
        // Each batch reaches the encoder whole, two sectors at a time.
        EXPECT_EQ(length, 2 * kSectorBytes);
        // The first call succeeds and the second fails.
        return ++calls < 2;
    };
    rip.ResetRipAnalysis(setup);
    Bytes batch = test::Music(2);
    EXPECT_EQ(rip.AnalyseBatch(batch.data(), 2), 1);
    // The encoder's failure turns the result to 0, which stops the extraction, and is recorded in
    // the analysis.
    EXPECT_EQ(rip.AnalyseBatch(batch.data(), 2), 0);
    EXPECT_TRUE(rip.analysis().encoderFailed);
}

TEST(AnalyseBatch, LevelOfTheBatchCountsFromTheFirstLoudSample) {
    RipProcessor rip;
    rip.ResetRipAnalysis(SetupFor(100));
    Bytes batch = Constant(2, 30000, -20000);
    // The first sample is quiet; the rest is the constant 30000 / -20000 level.
    test::PutSample(batch, 0, -100);  // quiet, before the music
    rip.AnalyseBatch(batch.data(), 2);
    EXPECT_EQ(rip.analysis().batchPeak, 30000);
    EXPECT_EQ(rip.analysis().batchLow, -20000);
    // One quiet sample does not make the batch count as starting with silence.
    EXPECT_FALSE(rip.analysis().startsWithSilence);
}

struct TrimCase {
    const char* name;
    std::size_t leadSilence, music, trailSilence;
    // Silent sectors asked to be kept before and after the music.
    int keepLead, keepTrail;
    // Sectors per delivered batch.
    int batch;
    std::size_t keptSilenceBefore;  // silent sectors left in front of the music
    std::size_t keptSilenceAfter;
};

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

// The counts break down as follows. KeepSome keeps the first sector plus 3 silent ones in front,
// making 4, and 2 behind. In LongTrackTrimsWithin300, the front keeps the first sector, the 5
// asked for and the 20 silent sectors past the 300 examined, making 26. Behind, it keeps 10
// unexamined sectors plus 5, making 15.
TEST_P(TrimTest, KeepsTheFirstSectorAndTheAskedSilence) {
    const auto& c = GetParam();
    test::TempDir dir;
    const std::string path = dir.file("temp.wav");
    const Bytes music = test::Music(c.music, 11);
    // Leading silence, music from seed 11, trailing silence.
    Bytes track =
        test::Concat({test::Silence(c.leadSilence), music, test::Silence(c.trailSilence)});
    RipProcessor rip;
    ASSERT_TRUE(rip.writer().create(path));
    RipSetup setup = SetupFor(track.size() / kSectorBytes, true);
    setup.keepLead = c.keepLead;
    setup.keepTrail = c.keepTrail;
    ASSERT_EQ(rip.BeginWaveFile(setup), 1);
    ASSERT_EQ(Rip(rip, track, c.batch), 1);
    rip.FinishWaveFile();

    // The expected file is a plain wave of the kept silence around the unchanged music.
    const Bytes expected = test::WaveBytes(test::Concat(
        {test::Silence(c.keptSilenceBefore), music, test::Silence(c.keptSilenceAfter)}));
    const Bytes file = test::ReadAll(path);
    ASSERT_EQ(file.size(), expected.size());
    EXPECT_TRUE(file == expected);
}

INSTANTIATE_TEST_SUITE_P(
    Tracks, TrimTest,
    ::testing::Values(TrimCase{"KeepNothing", 10, 20, 10, 0, 0, 1, 1, 0},
                      TrimCase{"KeepSome", 10, 20, 10, 3, 2, 1, 4, 2},
                      TrimCase{"KeepAll", 10, 20, 10, 3000, 3000, 1, 10, 10},
                      TrimCase{"MusicFromTheStart", 0, 20, 4, 0, 1, 1, 0, 1},
                      // Only the first and last 300 sectors are examined.
                      TrimCase{"LongTrackTrimsWithin300", 320, 40, 310, 5, 5, 26, 26, 15},
                      // The maps judge a sector by its batch so far: silence behind
                      // music in the same batch counts as loud and stays.
                      TrimCase{"WholeBatches", 10, 20, 10, 0, 0, 26, 1, 10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Trim, AnalogRingCutsBehindTheLastSectorAbove500) {
    test::TempDir dir;
    const std::string path = dir.file("temp.wav");
    // 340 sectors of music, then 20 sectors at a constant ±300, below 500, which count as ring and
    // are cut.
    const Bytes music = test::Concat({test::Music(340, 4), Constant(20, 300, -300)});
    Bytes track = test::Concat({test::Silence(5), music, test::Silence(35)});
    RipProcessor rip;
    ASSERT_TRUE(rip.writer().create(path));
    RipSetup setup = SetupFor(track.size() / kSectorBytes, true);  // the ring wraps
    setup.analog = true;
    setup.keepTrail = 0;
    ASSERT_EQ(rip.BeginWaveFile(setup), 1);
    // One sector per batch, so each sector is judged on its own.
    Rip(rip, track, 1);
    rip.FinishWaveFile();
    EXPECT_EQ(rip.analysis().trailIndex, 244);  // sector 344 of the last 300
    // The five leading silent sectors stay, and the music is kept; the low ring and the silence
    // behind it are cut.
    EXPECT_TRUE(test::ReadAll(path) ==
                test::WaveBytes(test::Concat({test::Silence(5), test::Music(340, 4)})));
}

// An analog recording rarely holds exactly the track's sectors: its trailing silence is
// cut where the recording ends, short of the track's end or past it.
TEST(Trim, AnalogRecordingTrimsWhereItEnds) {
    // A 120-sector recording against a track of 400 sectors (the recording ends early) or 60 (the
    // recording runs past the track).
    for (const std::size_t trackSectors : {400u, 60u}) {
        SCOPED_TRACE(trackSectors);
        test::TempDir dir;
        const std::string path = dir.file("temp.wav");
        Bytes recording = test::Concat({test::Music(80, 6), test::Silence(40)});
        RipProcessor rip;
        ASSERT_TRUE(rip.writer().create(path));
        RipSetup setup = SetupFor(trackSectors, true);
        setup.analog = true;
        // All leading silence is kept and none trailing, so only the end is trimmed.
        setup.keepLead = 3000;
        setup.keepTrail = 0;
        ASSERT_EQ(rip.BeginWaveFile(setup), 1);
        Rip(rip, recording, 20);
        // Trims the end of the recording as delivered, before the file is finished.
        rip.TrimRecordingSilences();
        EXPECT_TRUE(rip.FinishWaveFile());
        EXPECT_TRUE(test::ReadAll(path) == test::WaveBytes(test::Music(80, 6)));
    }
}

TEST(Trim, SilentTrackLeavesOnlyTheHeader) {
    test::TempDir dir;
    const std::string path = dir.file("temp.wav");
    RipProcessor rip;
    ASSERT_TRUE(rip.writer().create(path));
    Bytes track = test::Silence(40);
    RipSetup setup = SetupFor(40, true);
    setup.keepLead = 0;
    setup.keepTrail = 0;
    ASSERT_EQ(rip.BeginWaveFile(setup), 1);
    Rip(rip, track, 26);
    // All 40 sectors are counted as leading silence.
    EXPECT_EQ(rip.analysis().leadFound, 40);
    rip.FinishWaveFile();
    // Nothing but the wave header remains.
    EXPECT_EQ(test::ReadAll(path), test::WaveBytes({}));
}

}  // namespace
}  // namespace ps
