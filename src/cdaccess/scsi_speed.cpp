/*
 * Builds the read-speed choices a drive type offers, formats speed factors and turns a factor into
 * the kB/s figure sent to the drive. It also maps a saved speed text back to a position in a list.
 * speedIndexOfSetting picks the list for the drive type and matchSpeedEntry finds the saved text
 * in it. Any text that matches nothing falls back to 0, the "Default" entry.
 */
#include "cdaccess/scsi_speed.h"

#include <cstdio>
#include <cstdlib>

#include "cdaccess/drive_types.h"

namespace ps {

namespace {

// A text of blanks only, or an empty one, gives an empty view.
std::string_view withoutLeadingBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

// The number at the start of a text, as the C library reads it; 0 when there is none.
double leadingNumber(std::string_view text) {
    // strtod needs a terminated string, and a string_view need not end in one, hence the copy.
    const std::string copy(text);
    return std::strtod(copy.c_str(), nullptr);
}

}  // namespace

std::string speedFactorText(int factor) {
    char text[32];
    // The padding lines single digits up with two-digit ones: 4 gives "  4.00 X" and 12 gives
    // "12.00 X".
    std::snprintf(text, sizeof text, factor < 10 ? "  %d.00 X" : "%d.00 X", factor);
    return text;
}

int speedRequest(int factor, int attempt) {
    // The integer division truncates before the try is added: factor 4 gives 705600 / 1000 = 705
    // on try 0 and 706 on try 1.
    return factor * 176400 / 1000 + attempt;
}

SpeedList fixedSpeedList(int typeIndex) {
    // Every list starts with "Default" at position 0 with factor 0, which is the fallback of
    // matchSpeedEntry.
    SpeedList list{{"Default", 0}};
    auto add = [&list](std::initializer_list<const char*> texts) {
        for (const char* text : texts) {
            list.push_back({text, 0});
        }
    };
    switch (typeIndex) {
        case drive_type::kPanasonic:
        case drive_type::kToshibaNew:
            add({"  1.00 X", "Maximum"});
            break;
        case drive_type::kPhilips:
            add({"  1.00 X", "  2.00 X", "  6.00 X"});
            break;
        case drive_type::kPlextor:
            add({"  1.00 X", "  2.00 X", "  4.00 X", "  8.00 X", "10X-20X CAV", "17X-40X CAV",
                 "Maximum"});
            break;
        default:
            break;
    }
    return list;
}

SpeedList allAtapiSpeeds() {
    SpeedList list{{"Default", 0}};
    for (int factor = 1; factor <= kMaxSpeedFactor; ++factor) {
        list.push_back({speedFactorText(factor), factor});
    }
    return list;
}

int matchSpeedEntry(const SpeedList& list, std::string_view saved, bool atapi) {
    if (atapi) {
        const double wanted = leadingNumber(saved);
        // "Default" and any text that does not start with a number read as 0 and select entry 0
        // without a search.
        if (wanted <= 0) {
            return 0;
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            const double value = leadingNumber(list[i].text);
            // The "Default" entry reads as 0 and is skipped by the value > 0 test, so only real
            // factors can match.
            if (value > 0 && value == wanted) {
                return static_cast<int>(i);
            }
        }
        return 0;
    }
    // The saved text may have lost its leading blanks on the way through the
    // settings file, so both sides are compared without them.
    const std::string_view wanted = withoutLeadingBlanks(saved);
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (withoutLeadingBlanks(list[i].text) == wanted) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

int speedIndexOfSetting(std::string_view saved, int typeIndex, const SpeedList& detected) {
    // ATAPI drives use the list detected from the drive; the other types rebuild their fixed list
    // on each call.
    if (typeIndex == drive_type::kAtapi) {
        return matchSpeedEntry(detected, saved, true);
    }
    return matchSpeedEntry(fixedSpeedList(typeIndex), saved, false);
}

}  // namespace ps
