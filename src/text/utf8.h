#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ps {

// The program's texts are UTF-8. These helpers convert at the edges where an older or
// fixed-size format meets them.

// The length of the well-formed UTF-8 sequence that starts at text[at] (1 to 4), or 0
// when none starts there (a stray continuation byte, an overlong form, a surrogate, a
// code point beyond U+10FFFF or a sequence cut short).
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);

// True when the whole text is well-formed UTF-8.
bool isValidUtf8(std::string_view text);

// ISO-8859-1 (one byte a character) as UTF-8.
std::string latin1ToUtf8(std::string_view latin1);

// UTF-8 as ISO-8859-1: each character above U+00FF becomes "?", and so does each byte
// that does not start a well-formed sequence.
std::string utf8ToLatin1(std::string_view utf8);

// True when every character of the UTF-8 text has an ISO-8859-1 form.
bool fitsLatin1(std::string_view utf8);

// The text as UTF-8: kept when it is well-formed, else taken as ISO-8859-1, the
// character set the files and tags of earlier versions were written in.
std::string utf8OrLatin1(std::string_view text);

// The longest start of the text of at most `maxBytes` bytes that does not end inside a
// UTF-8 sequence.
std::string_view cutUtf8(std::string_view text, std::size_t maxBytes);

// The start of the text that holds its first `count` characters (a byte that does not
// start a well-formed sequence counts as one).
std::string_view firstCharacters(std::string_view text, std::size_t count);

// The UTF-8 text with each control character (C0, DEL and C1) made `replacement`, and
// each byte that does not start a well-formed sequence too.
std::string replaceControlCharacters(std::string_view utf8, char replacement);

}  // namespace ps
