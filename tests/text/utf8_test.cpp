/*
 * Checks the UTF-8 helpers against fixed byte strings: which sequences count as well-formed,
 * conversion to and from ISO-8859-1 with "?" for what does not fit, cuts to a byte limit that keep
 * whole characters, and replacement of control characters. Each test compares exact bytes, so
 * every escape in a literal is one byte of input or of the expected result.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace ps {
namespace {

TEST(Utf8, WellFormedSequencesOnly) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"plain", true},
        {"Bj\xc3\xb6rk", true},
        {"\xe6\x97\xa5\xe6\x9c\xac", true},                      // 日本
        {"\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", true},  // 👩‍👧
        {"Bj\xf6rk", false},                                     // ISO-8859-1
        {"\xc0\xaf", false},                                     // overlong "/"
        {"\xe0\x80\xaf", false},                                 // overlong "/"
        {"\xed\xa0\x80", false},                                 // a surrogate
        {"\xf4\x90\x80\x80", false},                             // beyond U+10FFFF
        {"\xe6\x97", false},                                     // cut short
        {"\x80", false},                                         // stray continuation
    };
    for (const Case& c : cases) {
        // Streaming c.text into the message names the failing row, since the loop runs every case
        // under one test.
        EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
    }
}

TEST(Utf8, Latin1BothWaysWithAQuestionMarkForWhatDoesNotFit) {
    EXPECT_EQ(latin1ToUtf8("Caf\xe9 \xff"), "Caf\xc3\xa9 \xc3\xbf");
    EXPECT_EQ(utf8ToLatin1("Caf\xc3\xa9 \xc3\xbf"), "Caf\xe9 \xff");
    // Greek, a Japanese character and an emoji each become one "?"; so does a stray byte.
    EXPECT_EQ(utf8ToLatin1("\xce\x91-\xe6\x97\xa5-\xf0\x9f\x98\x80-\x80"), "?-?-?-?");
    EXPECT_TRUE(fitsLatin1("Bj\xc3\xb6rk Gu\xc3\xb0mundsd\xc3\xb3ttir"));
    EXPECT_FALSE(fitsLatin1("\xce\x91"));
    EXPECT_FALSE(fitsLatin1("\xe2\x82\xac"));  // the euro sign is not in ISO-8859-1
    // Input that is not well-formed UTF-8 is taken as ISO-8859-1 and converted; the next line
    // shows that well-formed input comes back unchanged.
    EXPECT_EQ(utf8OrLatin1("Bj\xf6rk"), "Bj\xc3\xb6rk");
    EXPECT_EQ(utf8OrLatin1("Bj\xc3\xb6rk"), "Bj\xc3\xb6rk");
}

TEST(Utf8, CutsNeverSplitACharacter) {
    const std::string japanese = "\xe6\x97\xa5\xe6\x9c\xac";  // two 3-byte characters
    const std::string emoji = "a\xf0\x9f\x98\x80";            // 1 + 4 bytes
    struct Case {
        std::string text;
        std::size_t maxBytes;
        std::string expected;
    };
    // A character is kept only if all its bytes fit. With 5 bytes, the second 3-byte character
    // would need bytes 4 to 6, so only the first remains. 28 x's plus a 2-byte character make
    // exactly 30 bytes, while 29 plus 2 would need 31.
    const Case cases[] = {
        {japanese, 6, japanese},
        {japanese, 5, "\xe6\x97\xa5"},
        {japanese, 3, "\xe6\x97\xa5"},
        {japanese, 2, ""},
        {emoji, 4, "a"},
        {emoji, 5, emoji},
        {std::string(28, 'x') + "\xc3\xa9", 30, std::string(28, 'x') + "\xc3\xa9"},
        {std::string(29, 'x') + "\xc3\xa9", 30, std::string(29, 'x')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cutUtf8(c.text, c.maxBytes), c.expected) << c.text << " to " << c.maxBytes;
    }
    // Counts characters, not bytes: two characters here are four bytes.
    EXPECT_EQ(firstCharacters("\xce\x91\xce\x92\xce\x93", 2), "\xce\x91\xce\x92");
}

TEST(Utf8, ControlCharactersAreReplacedAndTheRestKept) {
    // C0, DEL, the C1 character U+0085 and a stray byte; a no-break space (U+00A0) stays.
    EXPECT_EQ(replaceControlCharacters("a\tb\x7f"
                                       "c\xc2\x85"
                                       "d\xc2\xa0"
                                       "e\xff",
                                       '-'),
              "a-b-c-d\xc2\xa0"
              "e-");
}

}  // namespace
}  // namespace ps
