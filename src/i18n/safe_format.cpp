/*
 * Formats translated printf-style texts so that no language file can cause undefined behaviour.
 * parseConversions and readSpec read each %-conversion into a ConversionSpec. conversionsMatch
 * compares a translation's conversions with those of the English text, and formatLocalized falls
 * back to English when they differ. formatChecked walks the format and takes FormatArg values in
 * order: first any '*' width or precision, then the value itself. Each value is converted to the
 * class its conversion asks for and passed to snprintf with a rebuilt conversion. Widths and
 * precisions are capped at kMaxWidthOrPrecision, malformed conversions are printed as text, and
 * conversions without an argument print nothing.
 */
#include "i18n/safe_format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <type_traits>

namespace ps {
namespace {

// Wide enough for any sensible column, small enough that no language file can make a
// single conversion allocate without bound.
constexpr int kMaxWidthOrPrecision = 1024;

enum class ArgClass { Signed, Unsigned, Char, String, Floating, Pointer };

// Only called on letters isConversion accepts, so every remaining letter (f F e E g G a A) is a
// floating conversion.
ArgClass classOf(char conversion) {
    switch (conversion) {
        case 'd':
        case 'i':
            return ArgClass::Signed;
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            return ArgClass::Unsigned;
        case 'c':
            return ArgClass::Char;
        case 's':
            return ArgClass::String;
        case 'p':
            return ArgClass::Pointer;
        default:
            return ArgClass::Floating;
    }
}

bool isConversion(char c) {
    return std::string_view{"diouxXcspfFeEgGaA"}.find(c) != std::string_view::npos;
}

// The length modifiers C defines for each class: %lf and %Lf pass, %hf and %lc are refused, and
// string and pointer conversions take none.
bool lengthFits(const std::string& length, ArgClass cls) {
    switch (cls) {
        case ArgClass::Signed:
        case ArgClass::Unsigned:
            return length.empty() || length == "hh" || length == "h" || length == "l" ||
                   length == "ll" || length == "j" || length == "z" || length == "t";
        case ArgClass::Floating:
            return length.empty() || length == "l" || length == "L";
        default:
            return length.empty();
    }
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Advances `i` past every digit but stops accumulating once past the cap, so the value cannot
// overflow. For "99999": 9, 99, 999, 9999, then it stops and returns 1024.
int readNumber(std::string_view format, std::size_t& i) {
    int value = 0;
    while (i < format.size() && isDigit(format[i])) {
        if (value <= kMaxWidthOrPrecision) {
            value = value * 10 + (format[i] - '0');
        }
        ++i;
    }
    return value > kMaxWidthOrPrecision ? kMaxWidthOrPrecision : value;
}

// Reads one conversion starting at the '%' at `i`; false when it is malformed.
bool readSpec(std::string_view format, std::size_t i, ConversionSpec& conversion) {
    conversion = ConversionSpec{};
    conversion.begin = i++;
    // Flags may come in any order and may repeat; all of them are kept here.
    while (i < format.size() &&
           std::string_view{"-+ #0"}.find(format[i]) != std::string_view::npos) {
        conversion.flags += format[i++];
    }
    if (i < format.size() && format[i] == '*') {
        // -2 marks a '*' width read from the arguments; conversionsMatch and formatChecked test
        // for this value.
        conversion.width = -2;
        ++i;
    } else if (i < format.size() && isDigit(format[i])) {
        conversion.width = readNumber(format, i);
    }
    if (i < format.size() && format[i] == '.') {
        ++i;
        if (i < format.size() && format[i] == '*') {
            conversion.precision = -2;
            ++i;
        } else {
            // A '.' without digits reads 0, which C also treats as precision zero.
            conversion.precision = readNumber(format, i);
        }
    }
    // One length letter is taken, and only h and l may double. "lld" gives "ll", while "hld"
    // leaves the 'l' unread and fails at the conversion check below.
    if (i < format.size() && std::string_view{"hljztL"}.find(format[i]) != std::string_view::npos) {
        conversion.length += format[i++];
        if (i < format.size() && (format[i] == 'h' || format[i] == 'l') &&
            format[i] == conversion.length[0]) {
            conversion.length += format[i++];
        }
    }
    if (i >= format.size() || !isConversion(format[i])) {
        return false;
    }
    conversion.conversion = format[i++];
    conversion.end = i;
    // Even a well-formed conversion is refused when its length does not suit its class.
    return lengthFits(conversion.length, classOf(conversion.conversion));
}

// Converts to integer type T without an out-of-range or NaN cast: NaN gives 0, and a value beyond
// T's range gives the nearer limit, so 1e30 as long long gives its maximum.
template <typename T>
T clampFloating(long double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value <= static_cast<long double>(std::numeric_limits<T>::min())) {
        return std::numeric_limits<T>::min();
    }
    if (value >= static_cast<long double>(std::numeric_limits<T>::max())) {
        return std::numeric_limits<T>::max();
    }
    return static_cast<T>(value);
}

// Reproduces what printf shows when the argument had the type its length names, before it is
// printed as ll. For example, 300 with hh shows 44.
long long narrowSigned(long long value, const std::string& length) {
    if (length == "hh")
        return static_cast<signed char>(value);
    if (length == "h")
        return static_cast<short>(value);
    // A plain %d shows the whole number it is given: the texts print file sizes with it,
    // and a size beyond 2 GiB must not turn negative.
    if (length.empty() || length == "l")
        return static_cast<long>(value);
    if (length == "z")
        return static_cast<std::make_signed_t<std::size_t>>(value);
    if (length == "t")
        return static_cast<std::ptrdiff_t>(value);
    return value;
}

unsigned long long narrowUnsigned(unsigned long long value, const std::string& length) {
    if (length == "hh")
        return static_cast<unsigned char>(value);
    if (length == "h")
        return static_cast<unsigned short>(value);
    // Unlike the signed case, a plain %u is cut to unsigned int, so 4294967296 prints 0.
    if (length.empty())
        return static_cast<unsigned int>(value);
    if (length == "l")
        return static_cast<unsigned long>(value);
    if (length == "z")
        return static_cast<std::size_t>(value);
    if (length == "t")
        return static_cast<std::make_unsigned_t<std::ptrdiff_t>>(value);
    return value;
}

template <typename T>
void appendPrintf(std::string& out, const std::string& conversion, T value) {
    char small[128];
    // Tries a stack buffer first and retries into an exact-size string only when snprintf reports
    // more bytes than fit. A negative result appends nothing.
    const int needed = std::snprintf(small, sizeof small, conversion.c_str(), value);
    if (needed < 0) {
        return;
    }
    if (static_cast<std::size_t>(needed) < sizeof small) {
        out.append(small, static_cast<std::size_t>(needed));
        return;
    }
    // The extra byte is room for the terminator snprintf writes; only `needed` bytes are appended.
    std::string big(static_cast<std::size_t>(needed) + 1, '\0');
    std::snprintf(big.data(), big.size(), conversion.c_str(), value);
    out.append(big.data(), static_cast<std::size_t>(needed));
}

// The conversion rebuilt with only what C defines for its conversion, so that no
// combination a translator writes reaches snprintf as undefined behaviour.
std::string rebuild(const ConversionSpec& conversion, int width, int precision,
                    const char* length) {
    const ArgClass cls = classOf(conversion.conversion);
    const bool numeric =
        cls == ArgClass::Signed || cls == ArgClass::Unsigned || cls == ArgClass::Floating;
    // '#' is kept only for floating conversions and o, x and X; '0' only for numeric conversions;
    // '+' and space only for signed and floating ones.
    const bool alternate =
        cls == ArgClass::Floating || (cls == ArgClass::Unsigned && conversion.conversion != 'u');
    const bool sign = cls == ArgClass::Signed || cls == ArgClass::Floating;
    std::string out = "%";
    // Each flag is written at most once, in this fixed order, whatever the translator repeated.
    for (const char flag : std::string_view{"-+ #0"}) {
        if (conversion.flags.find(flag) == std::string::npos) {
            continue;
        }
        if ((flag == '#' && !alternate) || (flag == '0' && !numeric) ||
            ((flag == '+' || flag == ' ') && !sign)) {
            continue;
        }
        out += flag;
    }
    // A negative width, from a missing or negative '*' argument, is left out, so the conversion
    // gets no width.
    if (width >= 0) {
        out += std::to_string(width);
    }
    // Precision is dropped for %c and %p, where C leaves it undefined.
    if (precision >= 0 && cls != ArgClass::Char && cls != ArgClass::Pointer) {
        out += '.';
        out += std::to_string(precision);
    }
    // The caller's length (ll, L or none) replaces the translator's, so it matches the type
    // appendConversion passes.
    out += length;
    out += conversion.conversion;
    return out;
}

void appendConversion(std::string& out, const ConversionSpec& conversion, int width, int precision,
                      const FormatArg& arg) {
    // Each class widens its argument to the widest C type of its kind, so the value always matches
    // the rebuilt conversion.
    switch (classOf(conversion.conversion)) {
        case ArgClass::Signed:
            appendPrintf(out, rebuild(conversion, width, precision, "ll"),
                         narrowSigned(arg.asSigned(), conversion.length));
            break;
        case ArgClass::Unsigned:
            appendPrintf(out, rebuild(conversion, width, precision, "ll"),
                         narrowUnsigned(arg.asUnsigned(), conversion.length));
            break;
        case ArgClass::Char: {
            const auto c = static_cast<unsigned char>(arg.asSigned());
            // A zero character prints nothing instead of putting a NUL into the text.
            if (c != 0) {
                appendPrintf(out, rebuild(conversion, width, precision, ""), static_cast<int>(c));
            }
            break;
        }
        case ArgClass::String: {
            // Held in a local so that its c_str() stays valid through both snprintf calls.
            const std::string text = arg.asString();
            appendPrintf(out, rebuild(conversion, width, precision, ""), text.c_str());
            break;
        }
        case ArgClass::Floating:
            appendPrintf(out, rebuild(conversion, width, precision, "L"), arg.asFloating());
            break;
        case ArgClass::Pointer:
            appendPrintf(out, rebuild(conversion, width, precision, ""), arg.asPointer());
            break;
    }
}

}  // namespace

// Converts whatever kind the argument holds; any other kind reads as 0.
long long FormatArg::asSigned() const {
    switch (kind_) {
        case Kind::Signed:
            return signed_;
        case Kind::Unsigned:
            return static_cast<long long>(unsigned_);
        case Kind::Floating:
            return clampFloating<long long>(floating_);
        default:
            return 0;
    }
}

unsigned long long FormatArg::asUnsigned() const {
    switch (kind_) {
        case Kind::Signed:
            return static_cast<unsigned long long>(signed_);
        case Kind::Unsigned:
            return unsigned_;
        case Kind::Floating:
            // Negative values go through long long, so -1.0 wraps to the largest unsigned value as
            // a signed -1 would, instead of clamping to 0.
            return floating_ < 0
                       ? static_cast<unsigned long long>(clampFloating<long long>(floating_))
                       : clampFloating<unsigned long long>(floating_);
        case Kind::Pointer:
            return reinterpret_cast<std::uintptr_t>(pointer_);
        default:
            return 0;
    }
}

long double FormatArg::asFloating() const {
    switch (kind_) {
        case Kind::Signed:
            return static_cast<long double>(signed_);
        case Kind::Unsigned:
            return static_cast<long double>(unsigned_);
        case Kind::Floating:
            return floating_;
        default:
            return 0;
    }
}

// A number printed with %s appears as std::to_string writes it; a floating one gets six decimals.
std::string FormatArg::asString() const {
    switch (kind_) {
        case Kind::String:
            return string_;
        case Kind::Signed:
            return std::to_string(signed_);
        case Kind::Unsigned:
            return std::to_string(unsigned_);
        case Kind::Floating:
            return std::to_string(static_cast<double>(floating_));
        default:
            return {};
    }
}

// Skips plain text and "%%", and fails as a whole at the first malformed conversion. A format
// without conversions gives an empty list.
std::optional<std::vector<ConversionSpec>> parseConversions(std::string_view format) {
    std::vector<ConversionSpec> specs;
    std::size_t i = 0;
    while (i < format.size()) {
        if (format[i] != '%') {
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            i += 2;
            continue;
        }
        ConversionSpec conversion;
        if (!readSpec(format, i, conversion)) {
            return std::nullopt;
        }
        i = conversion.end;
        specs.push_back(std::move(conversion));
    }
    return specs;
}

// Pairs conversions by position, because arguments are taken in that order. Each pair needs the
// same class, the same length and the same '*' width and precision; flags and fixed widths may
// differ. "%s has %d" matches "%s hat %i", but "%d of %s" does not match "%s of %d".
bool conversionsMatch(std::string_view translated, std::string_view english) {
    const auto ours = parseConversions(translated);
    const auto theirs = parseConversions(english);
    if (!ours || !theirs || ours->size() != theirs->size()) {
        return false;
    }
    for (std::size_t i = 0; i < ours->size(); ++i) {
        const auto& a = (*ours)[i];
        const auto& b = (*theirs)[i];
        const bool sameType =
            classOf(a.conversion) == classOf(b.conversion) && a.length == b.length;
        const bool sameStars =
            (a.width == -2) == (b.width == -2) && (a.precision == -2) == (b.precision == -2);
        if (!sameType || !sameStars) {
            return false;
        }
    }
    return true;
}

std::string formatChecked(std::string_view format, std::span<const FormatArg> args) {
    std::string out;
    std::size_t next = 0;
    // Takes a '*' value from the next argument. A missing or negative value gives -1, which
    // rebuild leaves out, and large values are capped.
    const auto takeInt = [&]() -> int {
        if (next >= args.size()) {
            return -1;
        }
        const long long value = args[next++].asSigned();
        if (value < 0) {
            return -1;
        }
        return value > kMaxWidthOrPrecision ? kMaxWidthOrPrecision : static_cast<int>(value);
    };
    std::size_t i = 0;
    while (i < format.size()) {
        const std::size_t percent = format.find('%', i);
        if (percent == std::string_view::npos) {
            out.append(format.substr(i));
            break;
        }
        out.append(format.substr(i, percent - i));
        if (percent + 1 < format.size() && format[percent + 1] == '%') {
            out += '%';
            i = percent + 2;
            continue;
        }
        ConversionSpec conversion;
        // A malformed conversion prints its '%' as text, and reading resumes right after it.
        if (!readSpec(format, percent, conversion)) {
            out += '%';
            i = percent + 1;
            continue;
        }
        i = conversion.end;
        const int width = conversion.width == -2 ? takeInt() : conversion.width;
        const int precision = conversion.precision == -2 ? takeInt() : conversion.precision;
        // With no argument left, the conversion prints nothing, but the rest of the format's text
        // still follows.
        if (next >= args.size()) {
            continue;
        }
        appendConversion(out, conversion, width, precision, args[next++]);
    }
    return out;
}

std::string formatLocalized(std::string_view translated, std::string_view english,
                            std::span<const FormatArg> args) {
    // A mismatched or malformed translation is replaced by the English format, which then takes
    // the same arguments.
    return formatChecked(conversionsMatch(translated, english) ? translated : english, args);
}

}  // namespace ps
