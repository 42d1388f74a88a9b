/*
 * Tests three parts of the verify layer. ParseCtdbReply must accept only well-formed CTDB XML, and
 * EvaluateCtdbDisc and EvaluateCtdbTrack must score entries from such a reply. DatabaseLookup
 * fetches from a local test server and must sort each answer into Found, NotInDatabase or
 * Unavailable, asking the server only once per repeated question. RipLogText must write a log
 * whose checksum line lets CheckRipLog notice a change to any byte.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/linux/posix_network.h"
#include "support/database_test_server.h"
#include "verify/ctdb.h"
#include "verify/database_lookup.h"
#include "verify/rip_log.h"

namespace ps {
namespace {

// Four-track table of contents shared by every test in this file; its starts and lead-out are the
// numbers the expected CTDB toc text is built from.
DiscToc FourTracks() {
    DiscToc toc;
    toc.tracks = {{1, 0, false}, {2, 11413, false}, {3, 25024, false}, {4, 45713, false}};
    toc.leadOut = 55220;
    return toc;
}

// The reply mixes an XML declaration, a comment, double- and single-quoted attributes, an element
// with a separate closing tag and a metadata element with entities, all of which the parser has to
// get past.
TEST(CtdbReply, ReadsTheEntriesAndRefusesWhatIsNotAnAnswer) {
    const std::string reply =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<ctdb xmlns=\"http://db.cuetools.net/ns/mmd-1.0#\">\n"
        "  <!-- two rips -->\n"
        "  <entry id=\"7\" crc32=\"a1b2c3d4\" confidence=\"12\" npar=\"8\" stride=\"5880\" "
        "trackcrcs=\"00000001 00000002 00000003 00000004\" toc=\"0:11413:25024:45713:55220\"/>\n"
        "  <entry id='9' crc32='0000FFFF' confidence='2' trackcrcs='00000001 0000000f 00000003 "
        "00000004'></entry>\n"
        "  <metadata source=\"musicbrainz\" artist=\"A &amp; B\" album=\"&lt;x&gt;\"/>\n"
        "</ctdb>\n";
    // Only the two entry elements become entries; the metadata element does not add a third.
    const auto entries = ParseCtdbReply(reply);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].crc32, 0xa1b2c3d4u);
    EXPECT_EQ((*entries)[1].confidence, 2);
    // Track checksums are read from the space-separated hex list, so the second value of entry 9,
    // "0000000f", becomes 0xf.
    EXPECT_EQ((*entries)[1].trackCrcs[1], 0xfu);

    // The disc checksum matches entry 7 alone, so the confidence reported is that entry's 12.
    EXPECT_EQ(EvaluateCtdbDisc(*entries, 0xa1b2c3d4).result, CtdbResult::Accurate);
    EXPECT_EQ(EvaluateCtdbDisc(*entries, 0xa1b2c3d4).confidence, 12);
    // Entries exist but none carries this checksum, which is Differs rather than NotInDatabase.
    EXPECT_EQ(EvaluateCtdbDisc(*entries, 0x1).result, CtdbResult::Differs);
    // Track numbers start at 1, so track 1 is compared with the first listed checksum; both
    // entries list 00000001 there, and their confidences add up: 12 + 2 = 14.
    EXPECT_EQ(EvaluateCtdbTrack(*entries, 1, 1).confidence, 14);
    // Only entry 9 has 0xf for track 2 (entry 7 has 2), so only its confidence of 2 counts.
    EXPECT_EQ(EvaluateCtdbTrack(*entries, 2, 0xf).confidence, 2);
    // Track 5 lies past the four checksums every entry lists, so it is NotInDatabase.
    EXPECT_EQ(EvaluateCtdbTrack(*entries, 5, 0xf).result, CtdbResult::NotInDatabase);
    // With no entries at all, even the disc is NotInDatabase.
    EXPECT_EQ(EvaluateCtdbDisc({}, 0x1).result, CtdbResult::NotInDatabase);

    // An empty ctdb element is a valid answer with no entries, unlike the refused texts below,
    // which yield nothing at all.
    const auto empty = ParseCtdbReply("<ctdb xmlns=\"x\"></ctdb>");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    // Refused: empty text, plain text, HTML, a non-hex checksum, a non-hex track checksum, a
    // cut-off attribute, an unclosed comment, and numbers with a sign, spaces, a 0x prefix, no
    // digits or too many digits.
    const char* refused[] = {
        "",
        "Not Found",
        "<html><body>busy</body></html>",
        "<ctdb><entry crc32=\"zz\" confidence=\"1\"/></ctdb>",
        "<ctdb><entry crc32=\"1\" confidence=\"1\" trackcrcs=\"1 x\"/></ctdb>",
        "<ctdb><entry crc32=\"1\" confidence=\"1",
        "<ctdb><!-- never closed",
        // Counts and checksums are plain digits that fit.
        "<ctdb><entry crc32=\"1\" confidence=\"-1\"/></ctdb>",
        "<ctdb><entry crc32=\"1\" confidence=\"+1\"/></ctdb>",
        "<ctdb><entry crc32=\"1\" confidence=\" 1\"/></ctdb>",
        "<ctdb><entry crc32=\"1\" confidence=\"1 \"/></ctdb>",
        "<ctdb><entry crc32=\"1\" confidence=\"1000000000\"/></ctdb>",
        "<ctdb><entry crc32=\"1\" confidence=\"\"/></ctdb>",
        "<ctdb><entry crc32=\"0x1\" confidence=\"1\"/></ctdb>",
        "<ctdb><entry crc32=\"-1\" confidence=\"1\"/></ctdb>",
        "<ctdb><entry crc32=\"+1\" confidence=\"1\"/></ctdb>",
        "<ctdb><entry crc32=\"123456789\" confidence=\"1\"/></ctdb>",
    };
    for (const char* text : refused) {
        EXPECT_FALSE(ParseCtdbReply(text)) << text;
    }
    // The largest values still accepted: eight hex digits for a checksum, nine decimal digits for
    // a confidence (the ten-digit one above is refused).
    const auto widest =
        ParseCtdbReply("<ctdb><entry crc32=\"FFFFFFFF\" confidence=\"999999999\"/></ctdb>");
    ASSERT_TRUE(widest);
    EXPECT_EQ((*widest)[0].crc32, 0xFFFFFFFFu);
    EXPECT_EQ((*widest)[0].confidence, 999999999);
    // The CTDB toc text is every track start followed by the lead-out, joined with colons.
    EXPECT_EQ(CtdbTocText(FourTracks()), "0:11413:25024:45713:55220");
}

// Lookups go through real sockets to a local server that answers only the listed paths.
TEST(DatabaseLookup, AsksEachServerOnceAndTellsFoundMissingAndGarbled) {
    const DiscToc toc = FourTracks();
    const AccurateRipId id = AccurateRipIdOf(toc);
    // Builds an AccurateRip reply body: a track-count byte of 4, then id1, id2 and the CDDB id,
    // each as four bytes with the low byte first.
    std::string good(1, '\x04');
    for (const std::uint32_t v : {id.id1, id.id2, id.cddb}) {
        for (int b = 0; b < 4; ++b) {
            good += static_cast<char>(v >> (8 * b));
        }
    }
    // The 36 bytes of 0x01 fill the four track records, so each track reads a confidence of 1.
    good += std::string(36, '\x01');
    // A lead-out one sector later gives a different id, which the server has no path for.
    DiscToc other = toc;
    other.leadOut += 1;
    // A lead-out two sectors later gets a reply cut short by five bytes, so its header cannot be
    // read.
    DiscToc garbled = toc;
    garbled.leadOut += 2;
    // The CTDB path carries the toc text in its query; only the true toc is answered.
    test::DatabaseTestServer server({
        {"/accuraterip/" + id.path(), good},
        {"/accuraterip/" + AccurateRipIdOf(garbled).path(), good.substr(5)},
        {"/lookup2.php?version=3&ctdb=1&fuzzy=1&metadata=fast&toc=" + CtdbTocText(toc),
         "<ctdb><entry crc32=\"1\" confidence=\"3\" trackcrcs=\"1 2 3 4\"/></ctdb>"},
    });
    PosixNetworkService network;
    SteadyClock clock;
    HttpDatabaseFetcher fetcher(network, clock);
    DatabaseLookup lookup(fetcher);

    // A complete reply is Found and gives one chunk.
    const AccurateRipLookup found = lookup.accurateRip(server.base(), toc);
    EXPECT_EQ(found.status, LookupStatus::Found);
    ASSERT_EQ(found.chunks.size(), 1u);
    EXPECT_EQ(found.chunks[0].tracks[0].confidence, 1);
    EXPECT_EQ(lookup.accurateRip(server.base(), toc).status, LookupStatus::Found);
    EXPECT_EQ(lookup.accurateRip(server.base(), other).status, LookupStatus::NotInDatabase);
    // A reply that arrives but cannot be parsed is Unavailable, not NotInDatabase.
    EXPECT_EQ(lookup.accurateRip(server.base(), garbled).status, LookupStatus::Unavailable);
    EXPECT_EQ(lookup.ctdb(server.base(), toc).status, LookupStatus::Found);
    EXPECT_EQ(lookup.ctdb(server.base(), toc).entries[0].confidence, 3);
    EXPECT_EQ(lookup.ctdb(server.base(), other).status, LookupStatus::NotInDatabase);
    // Distinct questions: AccurateRip for toc, other and garbled, and CTDB for toc and other,
    // which makes 5; the second toc lookups and the two extra CTDB toc calls come from the cache.
    EXPECT_EQ(server.asked().size(), 5u);  // the repeated questions were not asked again

    // A server that cannot be reached is also Unavailable.
    EXPECT_EQ(lookup.accurateRip("http://127.0.0.1:1", toc).status, LookupStatus::Unavailable);
}

TEST(RipLog, ItsChecksumLineRejectsAnyChangedByte) {
    RipLogData data;
    data.version = "1.0";
    data.date = "2026-12-14 08:00";
    data.artist = "Artist";
    data.album = "Älbum";
    data.drive = "VIRTUAL CD";
    data.accessMode = "ASPI";
    data.readMethod = "Buffered Burst Copy";
    data.toc = FourTracks();
    data.accurateRipId = AccurateRipIdOf(data.toc).text();
    RipLogTrack track;
    track.number = 1;
    track.file = "01 First.wav";
    track.end = 11413;
    track.accurateRip.result = ArResult::Accurate;
    track.accurateRip.confidence = 12;
    track.accurateRip.version = "v2";
    track.status = "Copied OK";
    data.tracks.push_back(track);
    const std::string log = RipLogText(data);
    // The id appears in the log as a three-digit track count and three eight-digit hex ids joined
    // by dashes.
    EXPECT_NE(log.find("004-0002189a-00087f33-1f02e004"), std::string::npos);
    // This summary line is written because the single track is Accurate.
    EXPECT_NE(log.find("All tracks accurately ripped"), std::string::npos);
    EXPECT_EQ(CheckRipLog(log), RipLogCheck::Intact);
    // Flipping the low bit of every 37th byte touches the header, the track block and the checksum
    // line without testing every byte.
    for (std::size_t at = 0; at < log.size(); at += 37) {
        std::string changed = log;
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        EXPECT_NE(CheckRipLog(changed), RipLogCheck::Intact) << at;
    }
    // A log cut off just before its checksum line is NoChecksum rather than a mismatch.
    EXPECT_EQ(CheckRipLog(log.substr(0, log.rfind("Log checksum"))), RipLogCheck::NoChecksum);

    // A single mismatching track is enough to drop the summary line.
    data.tracks[0].accurateRip.result = ArResult::Mismatch;
    EXPECT_EQ(RipLogText(data).find("All tracks accurately ripped"), std::string::npos);
}

}  // namespace
}  // namespace ps
