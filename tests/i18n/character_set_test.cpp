/*
 * Checks the character-set helpers that turn a language file's CharacterSet name into a numeric
 * code, convert single-byte text between that set and UTF-8 in both directions, and leave
 * multi-byte sets alone. Each test feeds fixed byte strings and compares exact results, so any
 * change to a mapping table shows up here.
 */
#include "i18n/character_set.h"

#include <gtest/gtest.h>

#include <string>

namespace ps {
namespace {

TEST(CharacterSet, NamesGiveTheirCodes) {
    // The name table holds 18 entries, and looking up each name must give back its own code, so
    // the table and the lookup cannot drift apart.
    EXPECT_EQ(characterSetNames().size(), 18u);
    for (const auto& entry : characterSetNames()) {
        EXPECT_EQ(characterSetCode(entry.name), entry.code) << entry.name;
    }
    EXPECT_EQ(characterSetCode("RUSSIAN_CHARSET"), 204);
    // Text after a known name does not stop the match, while the cases below show that lowercase,
    // a leading space, a partial name or empty input all fall back to code 1.
    EXPECT_EQ(characterSetCode("EASTEUROPE_CHARSET and more"), 238);
    EXPECT_EQ(characterSetCode("russian_charset"), 1);
    EXPECT_EQ(characterSetCode(" RUSSIAN_CHARSET"), 1);
    EXPECT_EQ(characterSetCode("RUSSIAN"), 1);
    EXPECT_EQ(characterSetCode(""), 1);
}

TEST(CharacterSet, SingleByteTextsBecomeUtf8) {
    struct Case {
        std::uint8_t set;
        const char* in;
        const char* utf8;
    };
    // Each case gives a set code, bytes written in that set, and the UTF-8 they must become. The
    // last two cases show that byte 0x81 in set 1 yields a replacement sequence rather than
    // vanishing, and that CRLF becomes a bare LF.
    const Case cases[] = {
        {0, "Caf\xe9 \x80", "Caf\xc3\xa9 \xe2\x82\xac"},
        {1, "\x93quoted\x94", "\xe2\x80\x9cquoted\xe2\x80\x9d"},
        {204, "\xd4\xe0\xe9\xeb", "\xd0\xa4\xd0\xb0\xd0\xb9\xd0\xbb"},
        {238, "\x8a\xe8", "\xc5\xa0\xc4\x8d"},
        {161, "\xc1\xe1", "\xce\x91\xce\xb1"},
        {162, "\xd0\xfd", "\xc4\x9e\xc4\xb1"},
        {186, "\xc0\xe0", "\xc4\x84\xc4\x85"},
        {177, "\xe0", "\xd7\x90"},
        {1, "\x81", "\xef\xbf\xbd"},
        {0, "one\r\ntwo", "one\ntwo"},
    };
    for (const auto& c : cases) {
        // The set is streamed as an int, because a uint8_t would print as a character.
        EXPECT_EQ(textToUtf8(c.in, c.set), c.utf8) << int(c.set);
    }
}

// What the user types goes back into the language's character set, so that "sön" meets
// the Swedish short weekday name "S\xf6n" of the language file.
TEST(CharacterSet, TypedTextGoesBackIntoItsCharacterSet) {
    struct Case {
        std::uint8_t set;
        const char* utf8;
        const char* text;
    };
    const Case cases[] = {
        {0, "s\xc3\xb6n l\xc3\xb6r m\xc3\xa5n", "s\xf6n l\xf6r m\xe5n"},
        {0, "5\xe2\x82\xac", "5\x80"},
        {204, "\xd0\xa4\xd0\xb0", "\xd4\xe0"},
        {0, "\xd0\xa4", "?"},  // no Cyrillic in the Western page
        {128, "\xe3\x81\x82", "\xe3\x81\x82"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8ToText(c.utf8, c.set), c.text) << c.utf8;
        // A character missing from the set comes out as "?", which cannot convert back, so only
        // the other cases are round-tripped.
        if (std::string(c.text) != "?") {
            EXPECT_EQ(textToUtf8(utf8ToText(c.utf8, c.set), c.set), c.utf8);
        }
    }
}

TEST(CharacterSet, MultiByteSetsPassThrough) {
    // These multi-byte codes are not decoded: their bytes pass through unchanged, and
    // decodesCharacterSet reports false for them.
    for (const std::uint8_t set : {128, 129, 130, 134, 136}) {
        EXPECT_FALSE(decodesCharacterSet(set));
        EXPECT_EQ(textToUtf8("\x83\x74\x83\x40\x83\x43\x83\x8b", set),
                  "\x83\x74\x83\x40\x83\x43\x83\x8b");
    }
    // Codes map to Windows code pages: 128 to 932, 204 to 1251, and both the default code 1 and 0
    // to 1252.
    EXPECT_EQ(codePageOf(128), 932);
    EXPECT_EQ(codePageOf(204), 1251);
    EXPECT_EQ(codePageOf(1), 1252);
    EXPECT_TRUE(decodesCharacterSet(204));
}

}  // namespace
}  // namespace ps
