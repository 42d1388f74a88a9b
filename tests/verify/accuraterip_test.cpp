/*
 * Checks disc identification and the AccurateRip, CTDB and hash arithmetic against worked numbers.
 * Two helpers turn absolute sector addresses (LBA plus 150) into a DiscToc, from which the
 * AccurateRip id, its URL, reply slots and the CTDB TOC id are derived and compared. Words() packs
 * stereo sample words little-endian as the disc holds them, so AccurateRipSum, the frame-450
 * checksum and TrackSumsBuilder can be fed whole or in pieces and must give the same sums either
 * way. Reply() builds a database reply chunk by chunk for ParseAccurateRipReply, whose parsed
 * chunks EvaluateAccurateRip then judges per track slot. CRC-32, SHA-1 and SHA-256 are tested on
 * standard vectors.
 */
#include "verify/accuraterip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "net/sha1.h"
#include "verify/ctdb.h"
#include "verify/database_lookup.h"
#include "verify/hashes.h"
#include "verify/track_sums.h"

namespace ps {
namespace {

// A TOC from a CDTOC-style list of absolute (LBA + 150) hex starts, the lead-out last;
// `dataTrack` marks one track number as data.
DiscToc TocFromAbsoluteHex(const std::string& list, int dataTrack = 0) {
    // Splits on '+' and reads each piece as hex; stoul throws on a piece that is not hex.
    std::vector<std::int32_t> values;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, '+')) {
        values.push_back(static_cast<std::int32_t>(std::stoul(item, nullptr, 16)));
    }
    DiscToc toc;
    // Every value but the last becomes a track numbered from 1, shifted down by 150 so an absolute
    // start of 150 is LBA 0; the last value is only the lead-out.
    for (std::size_t k = 0; k + 1 < values.size(); ++k) {
        const int number = static_cast<int>(k) + 1;
        toc.tracks.push_back({number, values[k] - 150, number == dataTrack});
    }
    toc.leadOut = values.back() - 150;
    return toc;
}

// Same as above from decimal starts and a separate lead-out: starts 150 and 11563 become tracks 1
// and 2 at LBA 0 and 11413.
DiscToc TocFromAbsolute(const std::vector<std::int32_t>& starts, std::int32_t leadOut,
                        int dataTrack = 0) {
    DiscToc toc;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const int number = static_cast<int>(k) + 1;
        toc.tracks.push_back({number, starts[k] - 150, number == dataTrack});
    }
    toc.leadOut = leadOut - 150;
    return toc;
}

struct IdCase {
    const char* name;
    DiscToc toc;
    const char* arId;
    const char* ctdbId;  // empty: no published value
};

TEST(AccurateRipId, WorkedExamplesGiveThePublishedIdsAndUrl) {
    const IdCase cases[] = {
        {"plain four tracks", TocFromAbsolute({150, 11563, 25174, 45863}, 55370),
         "004-0002189a-00087f33-1f02e004", "VukMWWItblELRM.CEFpXxw0FlME-"},
        // The data session's real lead-out counts, not the end of the audio session.
        {"enhanced, data last",
         TocFromAbsolute(
             {150, 12767, 40487, 63225, 93410, 118115, 151865, 184340, 215260, 247455, 281735},
             333801, 11),
         "010-00164419-00b9f6e2-9e11600b", ""},
        {"CD-Extra",
         TocFromAbsoluteHex("96+3B5D+78E3+B441+EC83+134F4+17225+1A801+1EA5C+23B5B+27CEF+2B58B+"
                            "2F974+35D56+514C8",
                            14),
         "013-001802ed-00f8ee31-b611560e", "gmEsiU5wvQFA1Nq9YE_posiwgK8-"},
        {"track 1 not at sector 0",
         TocFromAbsoluteHex("B6+5352+62AC+99D6+E218+12AC0+135E7+142E9+178B0+19D22+1B0D0+1E7FA+"
                            "22882+247DB+27074+2A1BD+2C0FB"),
         "016-0018be61-012232a8-d6096410", "iL4EZ56YD5WmG..M4v5qzPG0cFY-"},
    };
    // Each case checks the AccurateRip id text and, where a CTDB value is given, the CTDB TOC id
    // of the same TOC.
    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AccurateRipIdOf(c.toc).text(), c.arId);
        if (*c.ctdbId != '\0') {
            EXPECT_EQ(CtdbTocId(c.toc), c.ctdbId);
        }
    }
    const AccurateRipId plain = AccurateRipIdOf(cases[0].toc);
    // The directories a/9/8 are the last three hex digits of the id's second field 0002189a, last
    // first, followed by dBAR-, the id text and .bin.
    EXPECT_EQ(plain.url("http://ar.test:8080/"),
              "http://ar.test:8080/accuraterip/a/9/8/dBAR-004-0002189a-00087f33-1f02e004.bin");
}

TEST(AccurateRipId, MixedModeLeavesTheLeadingDataTrackOutOfTheSums) {
    // Audio renumbered 1..N; the data track only counts for the CDDB id.
    const DiscToc mixed = TocFromAbsolute({150, 20150, 40150, 60150}, 80150, 1);
    const DiscToc audioOnly = TocFromAbsolute({20150, 40150, 60150}, 80150);
    const AccurateRipId id = AccurateRipIdOf(mixed);
    const AccurateRipId reference = AccurateRipIdOf(audioOnly);
    // Both id sums equal the audio-only disc's and three audio tracks are counted, while the CDDB
    // id's low byte is 4, counting the data track.
    EXPECT_EQ(id.audioTracks, 3);
    EXPECT_EQ(id.id1, reference.id1);
    EXPECT_EQ(id.id2, reference.id2);
    EXPECT_EQ(id.cddb & 0xFF, 4u);
    // Its reply's slot 1 is the data track: the audio tracks sit one slot later.
    EXPECT_EQ(AccurateRipSlot(mixed, 1), 2u);
    EXPECT_EQ(AccurateRipSlot(mixed, 3), 4u);
    // Without a data track the slot equals the number passed.
    EXPECT_EQ(AccurateRipSlot(audioOnly, 3), 3u);
}

// Stereo sample words as the disc holds them, little-endian.
std::vector<std::uint8_t> Words(const std::vector<std::uint32_t>& words) {
    // Byte b of each word holds bits 8b to 8b+7, so 0x00020001 packs as 01 00 02 00.
    std::vector<std::uint8_t> bytes(4 * words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        for (int b = 0; b < 4; ++b) {
            bytes[4 * i + static_cast<std::size_t>(b)] =
                static_cast<std::uint8_t>(words[i] >> (8 * b));
        }
    }
    return bytes;
}

TEST(AccurateRipSum, ArithmeticVectorsAndTheEndExclusions) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> words;
        bool first;
        bool last;
        std::uint32_t v1;
        std::uint32_t v2;
    };
    // Ten sectors of 588 stereo samples, each word distinct so the one surviving position shows in
    // the sum.
    std::vector<std::uint32_t> oneTrackDisc(5880);
    for (std::size_t i = 0; i < oneTrackDisc.size(); ++i) {
        oneTrackDisc[i] = 0x10000u + static_cast<std::uint32_t>(i);
    }
    // Only position 2940 of a ten-sector single track counts: word 0x10000 + 2939.
    const std::uint32_t only = (0x10000u + 2939u) * 2940u;
    // v1 weights each word by its 1-based position, 1*1+2*2+3*3 = 14, and v2 adds each product's
    // high 32 bits, zero here; for 0xFFFFFFFF*2 = 0x1FFFFFFFE, v1 keeps 0xFFFFFFFE and v2 adds the
    // high 1 for 0xFFFFFFFF.
    const Case cases[] = {
        {"middle track 1,2,3", {1, 2, 3}, false, false, 14, 14},
        {"high half of the product", {0, 0xFFFFFFFF}, false, false, 0xFFFFFFFE, 0xFFFFFFFF},
        {"single track of ten sectors", oneTrackDisc, true, true, only, only},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> bytes = Words(c.words);
        AccurateRipSum whole(c.words.size(), c.first, c.last);
        whole.add(bytes.data(), c.words.size());
        EXPECT_EQ(whole.v1(), c.v1);
        EXPECT_EQ(whole.v2(), c.v2);
        // Fed in uneven pieces the sums are the same.
        AccurateRipSum pieces(c.words.size(), c.first, c.last);
        for (std::size_t at = 0; at < c.words.size();) {
            // Piece sizes cycle through 1 to 7 words, capped at what remains, so the pieces end at
            // varied positions.
            const std::size_t n = std::min<std::size_t>(c.words.size() - at, 1 + at % 7);
            pieces.add(bytes.data() + 4 * at, n);
            at += n;
        }
        EXPECT_EQ(pieces.v1(), c.v1);
        EXPECT_EQ(pieces.v2(), c.v2);
    }
    // The first track leaves out exactly 2939 samples, the last exactly 2940.
    std::vector<std::uint32_t> words(10000, 0);
    words[2938] = 1;
    words[10000 - 2940] = 1;
    const std::vector<std::uint8_t> bytes = Words(words);
    AccurateRipSum first(words.size(), true, false);
    first.add(bytes.data(), words.size());
    // Index 2938, position 2939, lies in the first track's excluded start; only index 7060 counts,
    // at weight 7061.
    EXPECT_EQ(first.v1(), 10000u - 2940u + 1u);
    AccurateRipSum last(words.size(), false, true);
    last.add(bytes.data(), words.size());
    // For the last track index 7060 is the first of the 2940 excluded positions, so only weight
    // 2939 is left.
    EXPECT_EQ(last.v1(), 2939u);
}

TEST(AccurateRipSum, Frame450IsSector450WithFactorsFromOne) {
    // 460 sectors of samples valued 7 with the sector at index 450 set to ones, so its checksum
    // weighted 1 to 588 is 1+2+...+588 = 173166.
    std::vector<std::uint32_t> words(460 * 588, 7);
    for (std::size_t j = 0; j < 588; ++j) {
        words[450 * 588 + j] = 1;
    }
    const std::vector<std::uint8_t> bytes = Words(words);
    EXPECT_EQ(Frame450Checksum(bytes.data() + 4 * 450 * 588), 588u * 589u / 2u);
    AccurateRipSum sum(words.size(), false, false);
    sum.add(bytes.data(), words.size());
    ASSERT_TRUE(sum.hasFrame450());
    EXPECT_EQ(sum.frame450(), 588u * 589u / 2u);
    // The sliding update over a one-sample shift agrees with the direct sum.
    std::uint32_t plain = 0;
    for (std::size_t j = 0; j < 588; ++j) {
        plain += words[450 * 588 + j];
    }
    const std::uint32_t shifted = Frame450Checksum(bytes.data() + 4 * (450 * 588 + 1));
    // Moving the window one sample on lowers every weight by one, which subtracts the plain sum,
    // and brings in the next word at weight 588.
    EXPECT_EQ(shifted,
              Frame450Checksum(bytes.data() + 4 * 450 * 588) - plain + 588u * words[451 * 588]);
    // A track of exactly 450 sectors has no sector at index 450, so there is no frame-450 value.
    EXPECT_FALSE(AccurateRipSum(450 * 588, false, false).hasFrame450());
}

// A reply file: chunks of {confidence, crc, frame450} per track under the disc's header.
std::string Reply(const AccurateRipId& id,
                  const std::vector<std::vector<AccurateRipChunk::Entry>>& chunks) {
    // Each chunk repeats the header: one byte of audio track count, then id1, id2 and the CDDB id
    // as little-endian 32-bit words; each entry is a confidence byte, its CRC and its frame-450
    // value.
    std::string bytes;
    const auto put32 = [&bytes](std::uint32_t v) {
        for (int b = 0; b < 4; ++b) {
            bytes += static_cast<char>(v >> (8 * b));
        }
    };
    for (const auto& chunk : chunks) {
        bytes += static_cast<char>(id.audioTracks);
        put32(id.id1);
        put32(id.id2);
        put32(id.cddb);
        for (const auto& e : chunk) {
            bytes += static_cast<char>(e.confidence);
            put32(e.crc);
            put32(e.frame450);
        }
    }
    return bytes;
}

TEST(AccurateRipReply, ParsesEveryPressingAndRefusesWhatIsNotTheDisc) {
    const AccurateRipId id = AccurateRipIdOf(TocFromAbsolute({150, 11563, 25174, 45863}, 55370));
    // The first 13 bytes are that header for an empty chunk.
    EXPECT_EQ(Reply(id, {{}}).substr(0, 13),
              std::string("\x04\x9a\x18\x02\x00\x33\x7f\x08\x00\x04\xe0\x02\x1f", 13));
    // Two pressings of the four-track disc; the third track has zero entries in both.
    const std::string good =
        Reply(id, {{{12, 0xAAAA0001, 5}, {3, 0xAAAA0002, 6}, {0, 0, 0}, {9, 0xAAAA0004, 8}},
                   {{2, 0xBBBB0001, 5}, {1, 0xBBBB0002, 6}, {0, 0, 0}, {4, 0xBBBB0004, 8}}});
    const auto chunks = ParseAccurateRipReply(good, id);
    ASSERT_TRUE(chunks);
    ASSERT_EQ(chunks->size(), 2u);
    EXPECT_EQ((*chunks)[1].tracks[3].crc, 0xBBBB0004u);

    AccurateRipId other = id;
    other.id2 += 1;
    // Refused: empty input, one byte short, one byte extra, a reply whose id2 differs, and a text
    // page.
    const std::string refused[] = {"", good.substr(0, good.size() - 1), good + "x",
                                   Reply(other, {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}}),
                                   "<html>Not Found</html>"};
    for (const std::string& bytes : refused) {
        EXPECT_FALSE(ParseAccurateRipReply(bytes, id)) << bytes.size();
    }

    struct Verdict {
        std::size_t slot;
        std::uint32_t v1;
        std::uint32_t v2;
        ArResult result;
        int confidence;
        const char* version;
    };
    // Slot 1 matches v1 in the first chunk at confidence 12 and v2 in the second at 2, so the two
    // add to 14; with no match the highest confidence in the slot, 9 over 4, is reported.
    const Verdict verdicts[] = {
        {1, 0xAAAA0001, 0xBBBB0001, ArResult::Accurate, 14, "v1+v2"},  // both pressings agree
        {2, 0x1, 0xBBBB0002, ArResult::Accurate, 1, "v2"},  // a low-confidence chunk counts too
        {2, 0xAAAA0002, 0x2, ArResult::Accurate, 3, "v1"},
        {4, 0x1, 0x2, ArResult::Mismatch, 9, ""},       // the best confidence seen
        {3, 0x1, 0x2, ArResult::NotInDatabase, 0, ""},  // zero entries only
        {5, 0x1, 0x2, ArResult::NotInDatabase, 0, ""},  // no entry at all
    };
    for (const Verdict& v : verdicts) {
        SCOPED_TRACE(v.slot);
        // Slots are 1-based: slot 4 reads the entries at index 3.
        const ArTrackResult r = EvaluateAccurateRip(*chunks, v.slot, v.v1, v.v2);
        EXPECT_EQ(r.result, v.result);
        EXPECT_EQ(r.confidence, v.confidence);
        EXPECT_EQ(r.version, v.version);
    }
}

TEST(TrackSums, OnlyTheTracksOwnSectorsInOrderCount) {
    // Three two-sector tracks; the middle one is fed with a sector of each neighbour.
    DiscToc toc;
    // Sectors of 2352 bytes hold 588 four-byte samples; track 2 owns sectors 2 and 3, and the
    // builder gets sectors 1-2 then 3-4.
    toc.tracks = {{1, 0, false}, {2, 2, false}, {3, 4, false}};
    toc.leadOut = 6;
    std::vector<std::uint8_t> disc(6 * 2352);
    for (std::size_t i = 0; i < disc.size(); ++i) {
        disc[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    AccurateRipSum expected(2 * 588, false, false);
    expected.add(disc.data() + 2 * 2352, 2 * 588);

    TrackSumsBuilder builder(toc, 2);
    builder.add(1, disc.data() + 2352, 2);
    builder.add(3, disc.data() + 3 * 2352, 2);
    TrackSums sums = builder.result();
    EXPECT_TRUE(sums.complete);
    EXPECT_EQ(sums.v1, expected.v1());
    EXPECT_EQ(sums.v2, expected.v2());
    // crc32 covers every byte fed, sectors 1 to 4, while v1, v2 and ctdbCrc cover only the track's
    // own sectors.
    EXPECT_EQ(sums.crc32, Crc32Update(0, disc.data() + 2352, 4 * 2352));
    EXPECT_EQ(sums.ctdbCrc, Crc32Update(0, disc.data() + 2 * 2352, 2 * 2352));

    // The database's disc CRC leaves out ten sectors at each end of the disc: here the
    // tracks are 12 sectors long, so the first and last keep two each.
    DiscToc longer;
    longer.tracks = {{1, 0, false}, {2, 12, false}, {3, 24, false}};
    longer.leadOut = 36;
    std::vector<std::uint8_t> audio(36 * 2352);
    for (std::size_t i = 0; i < audio.size(); ++i) {
        audio[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 9));
    }
    std::vector<std::uint32_t> ctdb;
    for (std::size_t k = 1; k <= 3; ++k) {
        TrackSumsBuilder track(longer, k);
        track.add(0, audio.data(), 17);
        track.add(17, audio.data() + 17 * 2352, 19);
        ctdb.push_back(track.result().ctdbCrc);
        // Each builder gets the whole disc in pieces of 17 and 19 sectors, so every crc32 is the
        // whole disc's.
        EXPECT_EQ(track.result().crc32, Crc32Update(0, audio.data(), audio.size()));
    }
    EXPECT_EQ(ctdb[0], Crc32Update(0, audio.data() + 10 * 2352, 2 * 2352));
    // Track 1 keeps sectors 10 and 11, and the disc CRC built from the three track CRCs spans
    // sectors 10 to 25, 36 sectors less ten at each end.
    EXPECT_EQ(CtdbDiscCrc(longer, ctdb), Crc32Update(0, audio.data() + 10 * 2352, 16 * 2352));

    TrackSumsBuilder shortened(toc, 3);
    shortened.add(4, disc.data() + 4 * 2352, 1);
    // Track 3 owns sectors 4 and 5; fed only sector 4 it is not complete.
    EXPECT_FALSE(shortened.result().complete);
    TrackSumsBuilder gap(toc, 1);
    gap.add(1, disc.data() + 2352, 1);
    gap.add(0, disc.data(), 1);
    // Both sectors of track 1 arrive, but out of order, which also leaves the sums incomplete.
    EXPECT_FALSE(gap.result().complete);
}

TEST(Hashes, KnownVectors) {
    const std::string text = "123456789";
    // The standard CRC-32 check value for the nine digits.
    EXPECT_EQ(Crc32Update(0, reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
              0xCBF43926u);
    const std::string fox = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(Crc32Update(0, reinterpret_cast<const std::uint8_t*>(fox.data()), fox.size()),
              0x414FA339u);
    // In pieces that split the eight-byte steps anywhere, the same value.
    std::uint32_t pieces = 0;
    for (std::size_t at = 0; at < fox.size(); at += 5) {
        pieces = Crc32Update(pieces, reinterpret_cast<const std::uint8_t*>(fox.data()) + at,
                             std::min<std::size_t>(5, fox.size() - at));
    }
    EXPECT_EQ(pieces, 0x414FA339u);
    const auto digest = ps::sha1("abc");
    EXPECT_EQ(HexLower(digest.data(), digest.size()), "a9993e364706816aba3e25717850c26c9cd0d89d");
    const auto sha256 = Sha256("abc");
    EXPECT_EQ(HexLower(sha256.data(), sha256.size()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 64 bytes fill a whole block, so the padding needs a second block.
    const auto twoBlocks = Sha256(std::string(64, 'a'));
    EXPECT_EQ(HexLower(twoBlocks.data(), twoBlocks.size()),
              "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
}

}  // namespace
}  // namespace ps
