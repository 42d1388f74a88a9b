/*
 * Checks the sub-channel helpers: the 16-bit CRC of subcode packs, CD-Text parsing by parseCdText,
 * decoding of formatted Q frames and of Q carried in raw P-W bytes, and extraction of catalogue
 * numbers and ISRCs from their answers. CD-Text answers are built with Answer, which appends
 * 18-byte packs with their computed CRC and fills in the length header last, so a case can be
 * built first and then damaged byte by byte. Q frames get their CRC from withCrc before decodeQ
 * sees them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cdaccess/cd_text.h"
#include "cdaccess/subchannel.h"

namespace ps {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(SubcodeCrc, KnownSizeInformationPacks) {
    // Each case is the 16 bytes of one pack before its CRC, paired with the CRC subcodeCrc16 must
    // give. referenceSizePacks below holds the same three packs, each followed by these CRCs.
    const std::vector<std::pair<Bytes, std::uint16_t>> cases = {
        {{0x8f, 0x00, 0x2a, 0x00, 0x01, 0x01, 0x03, 0x00, 0x06, 0x05, 0x04, 0x05, 0x07, 0x06, 0x01,
          0x02},
         0x4865},
        {{0x8f, 0x01, 0x2b, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x03, 0x2c, 0x00, 0x00,
          0x00},
         0xc020},
        {{0x8f, 0x02, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x00},
         0x1145},
    };
    for (const auto& [bytes, crc] : cases) {
        EXPECT_EQ(subcodeCrc16(bytes), crc);
    }
}

// A CD-Text answer under construction: packs with their CRC, and the header at the end.
struct Answer {
    // The first four bytes are the answer header: done() writes the length into bytes 0 and 1, and
    // bytes 2 and 3 stay zero.
    Bytes bytes = Bytes(4, 0);
    // Sequence numbers run on across all packs of the answer, whatever their type or block.
    int sequence = 0;

    void pack(std::uint8_t type, int track, int blockAndPosition, const std::string& payload,
              bool doubleByte = false) {
        // The fourth byte holds the block shifted left by four, the character position in the low
        // four bits, and 0x80 for double-byte text.
        Bytes p{type, static_cast<std::uint8_t>(track), static_cast<std::uint8_t>(sequence++),
                static_cast<std::uint8_t>(blockAndPosition | (doubleByte ? 0x80 : 0))};
        // The payload is padded with zeros to 12 bytes; anything past 12 bytes is dropped.
        for (std::size_t i = 0; i < 12; ++i) {
            p.push_back(i < payload.size() ? static_cast<std::uint8_t>(payload[i]) : 0);
        }
        // The CRC covers the 16 bytes so far and is stored high byte first, which makes each pack
        // 18 bytes.
        const std::uint16_t crc = subcodeCrc16(p);
        p.push_back(static_cast<std::uint8_t>(crc >> 8));
        p.push_back(static_cast<std::uint8_t>(crc));
        bytes.insert(bytes.end(), p.begin(), p.end());
    }
    // The texts of one type, NUL-ended from track 0 on (two NULs for double-byte
    // text), cut into packs.
    void texts(std::uint8_t type, int block, const std::vector<std::string>& texts,
               bool doubleByte = false) {
        std::string stream;
        std::vector<std::pair<int, int>> owner;  // track and character position of each byte
        const std::size_t width = doubleByte ? 2 : 1;
        for (std::size_t t = 0; t < texts.size(); ++t) {
            const std::string text = texts[t] + std::string(width, '\0');
            for (std::size_t i = 0; i < text.size(); ++i) {
                stream += text[i];
                owner.emplace_back(static_cast<int>(t), static_cast<int>(i / width));
            }
        }
        // Each pack is labelled with the track and position of its first byte, with the position
        // capped at 15. For "Album", "First" and "A title longer than twelve", packs start at
        // offsets 0, 12, 24 and 36 and are labelled track 0 at 0, then track 2 at 0, 12 and 15.
        for (std::size_t at = 0; at < stream.size(); at += 12) {
            pack(type, owner[at].first, block << 4 | std::min(owner[at].second, 15),
                 stream.substr(at, 12), doubleByte);
        }
    }
    // Size information of a block: character code, tracks 1..last, English.
    void sizeInformation(int block, std::uint8_t code, int last) {
        // 36 bytes spread over three packs whose track field is the part number 0, 1 or 2.
        std::string info(36, '\0');
        info[0] = static_cast<char>(code);
        info[1] = 1;
        info[2] = static_cast<char>(last);
        // The language for the given block goes at byte 28 + block.
        info[28 + block] = 0x09;
        for (int part = 0; part < 3; ++part) {
            pack(0x8F, part, block << 4, info.substr(static_cast<std::size_t>(part) * 12, 12));
        }
    }
    Bytes done() {
        // The length leaves out the two length bytes themselves: a header plus one pack is 4 + 18
        // bytes, so the length is 20.
        const std::size_t length = bytes.size() - 2;
        bytes[0] = static_cast<std::uint8_t>(length >> 8);
        bytes[1] = static_cast<std::uint8_t>(length);
        return bytes;
    }
};

// The size information packs of the reference (ASCII, tracks 1-3, English).
void referenceSizePacks(Answer& a) {
    // The same three packs as in the CRC test, each followed by its expected CRC.
    const Bytes packs = {0x8f, 0x00, 0x2a, 0x00, 0x01, 0x01, 0x03, 0x00, 0x06, 0x05, 0x04,
                         0x05, 0x07, 0x06, 0x01, 0x02, 0x48, 0x65, 0x8f, 0x01, 0x2b, 0x00,
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x03, 0x2c, 0x00, 0x00,
                         0x00, 0xc0, 0x20, 0x8f, 0x02, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x00,
                         0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x11, 0x45};
    a.bytes.insert(a.bytes.end(), packs.begin(), packs.end());
}

TEST(CdText, ReassemblesTextsAcrossPacksWithTheBlocksCode) {
    Answer a;
    // The TAB in last place makes track 3 repeat track 2's title. The empty second performer
    // leaves track 1 without a performer.
    a.texts(0x80, 0, {"Album", "First", "A title longer than twelve", "\t"});
    a.texts(0x81, 0, {"Band", "", "Guest", "Band"});
    referenceSizePacks(a);
    const auto text = parseCdText(a.done());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->characterCode, 0x01);
    EXPECT_EQ(text->language, 0x09);
    EXPECT_EQ(text->album, "Album");
    EXPECT_EQ(text->performer, "Band");
    ASSERT_EQ(text->tracks.size(), 3u);
    EXPECT_EQ(text->firstTrack, 1);
    EXPECT_EQ(text->track(1)->title, "First");
    EXPECT_EQ(text->track(1)->performer, "");
    EXPECT_EQ(text->track(2)->title, "A title longer than twelve");
    EXPECT_EQ(text->track(2)->performer, "Guest");
    EXPECT_EQ(text->track(3)->title, "A title longer than twelve");  // TAB: as the one before
    EXPECT_EQ(text->track(4), nullptr);
}

TEST(CdText, DamagedAndUnusualAnswers) {
    struct Case {
        const char* name;
        std::function<Bytes()> answer;
        std::optional<std::vector<std::string>> titles;  // album, then tracks; nullopt none
    };
    const std::vector<Case> cases = {
        {"a pack with a bad CRC loses the texts it touched",
         [] {
             Answer a;
             a.texts(0x80, 0, {"Album", "Twelve chars", "Second one", "Third"});
             a.sizeInformation(0, 0x00, 3);
             // Offset 4 + 18 + 16 is the high CRC byte of the second pack. That pack holds the end
             // of "Twelve chars" and the start of "Second one", so both are lost, while "Album"
             // and "Third", outside it, survive.
             a.bytes[4 + 18 + 16] ^= 0xFF;  // the second pack: "Twelve chars" ends outside it
             return a.done();
         },
         std::vector<std::string>{"Album", "", "", "Third"}},
        {"ISO-8859-1 becomes UTF-8",
         [] {
             Answer a;
             // Character code 0x00 with bytes above 0x7F; each such byte is expected back as two
             // UTF-8 bytes.
             a.texts(0x80, 0, {"Caf\xe9", "\xc5ngen"});
             a.sizeInformation(0, 0x00, 1);
             return a.done();
         },
         std::vector<std::string>{"Caf\xc3\xa9", "\xc3\x85ngen"}},
        {"a block in Korean gives way to a block in ISO-8859-1",
         [] {
             Answer a;
             // Block 0 carries double-byte text under code 0x81 and block 1 single-byte text under
             // code 0x00. The expected titles are block 1's.
             a.texts(0x80, 0, {"\xc5\xd7\xbd\xba", "\xc5\xd7"}, true);
             a.sizeInformation(0, 0x81, 1);
             a.texts(0x80, 1, {"Test", "One"});
             a.sizeInformation(1, 0x00, 1);
             return a.done();
         },
         std::vector<std::string>{"Test", "One"}},
        {"MS-JIS becomes UTF-8: kanji, kana, ASCII and half-width katakana, across packs",
         [] {
             Answer a;
             // Block 0 is double-byte under code 0x80 and ends with a TAB pair, so its last track
             // repeats the one before. Here block 0's texts are the expected ones, not block 1's.
             a.texts(0x80, 0,
                     {"\x93\xfa\x96\x7b", "\x82\xb3\x82\xad\x82\xe7", "AB\xb1\xb2",
                      "\x88\x9f\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8\x82\xa9", "\t\t"},
                     true);
             a.sizeInformation(0, 0x80, 4);
             a.texts(0x80, 1, {"Japan", "Sakura", "AB", "Long", "Long"});
             a.sizeInformation(1, 0x00, 4);
             return a.done();
         },
         std::vector<std::string>{
             "\xe6\x97\xa5\xe6\x9c\xac", "\xe3\x81\x95\xe3\x81\x8f\xe3\x82\x89",
             "AB\xef\xbd\xb1\xef\xbd\xb2",
             "\xe4\xba\x9c\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86\xe3\x81\x88\xe3\x81\x8a\xe3\x81\x8b",
             "\xe4\xba\x9c\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86\xe3\x81\x88\xe3\x81\x8a\xe3\x81"
             "\x8b"}},
        {"CRC fields left at zero by the drive",
         [] {
             Answer a;
             a.texts(0x80, 0, {"Zero", "Crc"});
             // Steps through the packs 18 bytes apart from offset 4 and zeroes both CRC bytes; the
             // texts are still expected to parse.
             for (std::size_t at = 4; at < a.bytes.size(); at += 18) {
                 a.bytes[at + 16] = a.bytes[at + 17] = 0;
             }
             return a.done();
         },
         std::vector<std::string>{"Zero", "Crc"}},
        {"no packs", [] { return Answer().done(); }, std::nullopt},
        {"only size information",
         [] {
             Answer a;
             referenceSizePacks(a);
             return a.done();
         },
         std::nullopt},
        {"every pack damaged",
         [] {
             Answer a;
             a.texts(0x80, 0, {"Lost", "Too"});
             // Flips the low CRC bit of every pack, so no pack passes and no CD-Text is returned.
             for (std::size_t at = 4; at < a.bytes.size(); at += 18) {
                 a.bytes[at + 17] ^= 1;
             }
             return a.done();
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto text = parseCdText(c.answer());
        // A case without titles must yield no CD-Text at all. Otherwise the album and then each
        // track's title are compared in order.
        ASSERT_EQ(text.has_value(), c.titles.has_value());
        if (!text) {
            continue;
        }
        std::vector<std::string> titles{text->album};
        for (const CdTextTrack& t : text->tracks) {
            titles.push_back(t.title);
        }
        EXPECT_EQ(titles, *c.titles);
    }
}

// Appends the CRC of the Q bytes high byte first, making the 12-byte frame that decodeQ and
// qFromRawSubchannel deal in.
Bytes withCrc(Bytes q) {
    const std::uint16_t crc = subcodeCrc16(q);
    q.push_back(static_cast<std::uint8_t>(crc >> 8));
    q.push_back(static_cast<std::uint8_t>(crc));
    return q;
}

TEST(QSubchannel, DecodesPositionCatalogueAndIsrcFrames) {
    // Track 2 in its pregap, one second and 74 frames before INDEX 01, at 00:10:05.
    const auto gap = decodeQ(withCrc({0x01, 0x02, 0x00, 0x00, 0x01, 0x74, 0x00, 0x00, 0x10, 0x05}));
    ASSERT_TRUE(gap);
    EXPECT_EQ(gap->adr, 1);
    EXPECT_EQ(gap->track, 2);
    EXPECT_EQ(gap->index, 0);
    // The BCD relative time 00:01:74 gives 1 × 75 + 74 = 149 frames. The absolute 00:10:05 is 755
    // frames, expected 150 lower, at 605.
    EXPECT_EQ(gap->relative, 149);
    EXPECT_EQ(gap->absolute, 10 * 75 + 5 - 150);

    const auto leadOut =
        decodeQ(withCrc({0x41, 0xAA, 0x01, 0x00, 0x00, 0x00, 0x00, 0x74, 0x59, 0x74}));
    ASSERT_TRUE(leadOut);
    EXPECT_EQ(leadOut->track, 0xAA);
    EXPECT_EQ(leadOut->control, 0x04);
    EXPECT_EQ(leadOut->absolute, 74 * 4500 + 59 * 75 + 74 - 150);

    // With ADR 2 the frame carries the catalogue number as BCD digits, two per byte.
    const auto mcn = decodeQ(withCrc({0x02, 0x07, 0x24, 0x38, 0x59, 0x35, 0x72, 0x90, 0x00, 0x12}));
    ASSERT_TRUE(mcn);
    EXPECT_EQ(mcn->adr, 2);
    EXPECT_EQ(mcn->code, "0724385935729");

    // "GBAYE" as six-bit characters ('A' = 17), then 97 00123.
    const auto isrc =
        decodeQ(withCrc({0x03, 0x5d, 0x24, 0x69, 0x54, 0x97, 0x00, 0x12, 0x30, 0x40}));
    ASSERT_TRUE(isrc);
    EXPECT_EQ(isrc->adr, 3);
    EXPECT_EQ(isrc->code, "GBAYE9700123");

    Bytes damaged = withCrc({0x01, 0x02, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x02, 0x01});
    // Flipping one bit after the CRC was computed must make decodeQ reject the frame.
    damaged[3] ^= 0x10;
    EXPECT_FALSE(decodeQ(damaged));
    // The lead-in's table of contents (track 00) and a BCD digit above 9 are no positions.
    EXPECT_FALSE(decodeQ(withCrc({0x01, 0x00, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00})));
    EXPECT_FALSE(decodeQ(withCrc({0x01, 0x1A, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00})));

    // Raw P-W: bit 6 of each of the 96 bytes, most significant first.
    const Bytes q = withCrc({0x01, 0x02, 0x00, 0x00, 0x01, 0x74, 0x00, 0x00, 0x10, 0x05});
    // Every raw byte starts as 0x80, so P is set throughout and only bit 6 carries Q.
    Bytes raw(96, 0x80);
    for (std::size_t i = 0; i < 96; ++i) {
        // Q bit i comes from byte i / 8, most significant bit first.
        if ((q[i / 8] >> (7 - i % 8)) & 1) {
            raw[i] |= 0x40;
        }
    }
    // The rebuilt frame must match all 12 bytes, CRC included.
    EXPECT_EQ(qFromRawSubchannel(raw), q);
}

TEST(QSubchannel, CatalogueNumberAndIsrcAnswersHonourTheirValidBits) {
    auto answer = [](std::uint8_t format, std::uint8_t valid, const std::string& code) {
        // Layout of the answer: format at byte 4, the valid flag as 0x80 in byte 8, and the code
        // from byte 9 on.
        Bytes a(24, 0);
        a[4] = format;
        a[8] = valid;
        std::copy(code.begin(), code.end(), a.begin() + 9);
        return a;
    };
    // A code comes back only with the valid flag set and the matching format, 2 for the catalogue
    // number and 3 for an ISRC. An all-zero number and an ISRC containing a hyphen also give "".
    EXPECT_EQ(catalogueNumberOf(answer(2, 0x80, "0724385935729")), "0724385935729");
    EXPECT_EQ(catalogueNumberOf(answer(2, 0x00, "0724385935729")), "");
    EXPECT_EQ(catalogueNumberOf(answer(2, 0x80, "0000000000000")), "");
    EXPECT_EQ(catalogueNumberOf(answer(3, 0x80, "0724385935729")), "");
    EXPECT_EQ(isrcOf(answer(3, 0x80, "GBAYE9700123")), "GBAYE9700123");
    EXPECT_EQ(isrcOf(answer(3, 0x00, "GBAYE9700123")), "");
    EXPECT_EQ(isrcOf(answer(3, 0x80, "GB-AYE970012")), "");
}

}  // namespace
}  // namespace ps
