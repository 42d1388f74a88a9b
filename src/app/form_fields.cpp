/*
 * Reads text typed into settings fields: the surrounding blanks are trimmed, then the whole rest
 * is parsed as a decimal whole number.
 */
#include "app/form_fields.h"

#include <charconv>

namespace ps {

std::string_view trimmedField(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<long long> wholeNumberField(std::string_view text) {
    text = trimmedField(text);
    // std::from_chars accepts no leading '+', so it is stripped here first.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // "+-5" is no number.
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Empty text (as from "  " or "+"), a value beyond long long's range, or trailing characters
    // as in "12a" all give nothing.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace ps
