#pragma once

#include <optional>
#include <string_view>

namespace ps {

// Text typed into a settings window's field, without the blanks around it.
std::string_view trimmedField(std::string_view text);

// The whole field as a whole number (blanks around it and a leading "+" allowed); nothing
// for any other text.
std::optional<long long> wholeNumberField(std::string_view text);

}  // namespace ps
