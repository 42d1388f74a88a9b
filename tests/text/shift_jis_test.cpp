#include "text/shift_jis.h"

#include <gtest/gtest.h>

#include <string>

namespace ps {
namespace {

// The table's corners and what has no character: a lead byte at the end, a pair the code
// page leaves empty, a byte that is neither lead nor single.
TEST(ShiftJis, DecodesBothWidthsAndReplacesWhatHasNoCharacter) {
    struct Case {
        std::string bytes;
        std::string utf8;
    };
    const Case cases[] = {
        {"Abc~", "Abc~"},
        {"\xa1\xdf", "\xef\xbd\xa1\xef\xbe\x9f"},                      // half-width katakana ends
        {"\x81\x40\x81\x7e\x81\x80", "\xe3\x80\x80\xc3\x97\xc3\xb7"},  // trail bytes around 0x7F
        {"\xea\xa4\xfc\x4b", "\xe7\x86\x99\xe9\xbb\x91"},              // last kanji, last lead byte
        {std::string("x\0y", 3), "xy"},
        {"\x82", "\xef\xbf\xbd"},
        {"\x82\x20", "\xef\xbf\xbd "},
        {"\x85\x40", "\xef\xbf\xbd"},
        {"\xa0\x80\xfd", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(shiftJisToUtf8(c.bytes), c.utf8);
    }
}

}  // namespace
}  // namespace ps
