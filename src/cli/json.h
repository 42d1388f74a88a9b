#pragma once

#include <string>
#include <string_view>

namespace ps::cli {

// Quotes a text (UTF-8) as a JSON string with every control character escaped. Bytes
// that are not valid UTF-8 are taken as ISO-8859-1, the character set of earlier
// versions' files, so the output is always valid UTF-8.
std::string jsonString(std::string_view text);

}  // namespace ps::cli
