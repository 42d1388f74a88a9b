/*
 * Builds a track's file name from its artist, album, number, title and CDDB identifier, either in
 * the simple ordered form or from the advanced pattern. It also cleans texts for use as file and
 * directory names. Every text part and every stretch of pattern text goes through CleanNamePart.
 * BuildFileName then cuts the result to the name buffer, falls back to the two-digit track number
 * when nothing is left, and may turn spaces into underscores.
 */
#include "grab/file_naming.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "text/utf8.h"

namespace ps {

namespace {

bool IsNineCharacter(char c) {
    // The zero test is needed because strchr also finds the string's terminating null, which would
    // count the null character as one of the nine.
    return c != 0 && std::strchr("\"*/:<>?\\|", c) != nullptr;
}

std::string TwoDigits(int number) {
    char text[16];
    // At least two digits: 3 gives 03, while 123 stays 123.
    std::snprintf(text, sizeof text, "%02d", number);
    return text;
}

std::string SimpleName(const Settings& settings, const NamingSources& sources) {
    std::string name;
    bool first = true;
    auto add = [&](const std::string& part) {
        if (!first) {
            name += " - ";
        }
        name += part;
        first = false;
    };
    const std::uint16_t order = settings.trackNameOrderCode();
    // The order code holds four nibbles read from the highest: 0x1342 gives artist, number, title,
    // album. Values other than 1 to 4, and parts switched off, add nothing, and a repeated nibble
    // adds its part again.
    for (int shift = 12; shift >= 0; shift -= 4) {
        switch ((order >> shift) & 0xF) {
            case 1:
                // Empty artist and album are skipped, but the title is added even when empty,
                // which leaves a bare " - ".
                if (settings.ArtistAsFileName && !sources.artist.empty()) {
                    add(CleanNamePart(sources.artist));
                }
                break;
            case 2:
                if (settings.AlbumAsFileName && !sources.album.empty()) {
                    add(CleanNamePart(sources.album));
                }
                break;
            case 3:
                if (settings.TrackNumberAsFileName) {
                    add(TwoDigits(sources.trackNumber));
                }
                break;
            case 4:
                if (settings.TrackNameAsFileName) {
                    add(CleanNamePart(sources.trackName));
                }
                break;
            default:
                break;
        }
    }
    return name;
}

std::string AdvancedName(const Settings& settings, const NamingSources& sources) {
    const std::string& pattern = settings.AdvancedNameString;
    std::string name;
    std::string literal;  // the pattern's own text since the last code
    const auto flush = [&] {
        name += CleanNamePart(literal);
        literal.clear();
    };
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c == '%') {
            // A lone % at the very end is dropped.
            if (++i == pattern.size()) {
                break;
            }
            c = pattern[i];
            if (c >= '1' && c <= '5') {
                // Pending literal text is cleaned and appended before a code's value so the name
                // keeps the pattern's order: "%3. %4" with track 7 titled Intro gives "07. Intro".
                flush();
            }
            switch (c) {
                case '1':
                    name += CleanNamePart(sources.artist);
                    continue;
                case '2':
                    name += CleanNamePart(sources.album);
                    continue;
                case '3':
                    name += TwoDigits(sources.trackNumber);
                    continue;
                case '4':
                    name += CleanNamePart(sources.trackName);
                    continue;
                case '5': {
                    char id[16];
                    std::snprintf(id, sizeof id, "%08X", static_cast<unsigned>(sources.cddbId));
                    name += id;
                    continue;
                }
                default:
                    break;  // "%%" and "%x" give the character itself
            }
        }
        // Pattern text, and a character after % that is no code, collect here, so a / or : typed
        // in the pattern still becomes "-".
        literal += c;
    }
    flush();
    return name;
}

}  // namespace

std::string CleanNamePart(std::string_view text) {
    std::string out = replaceControlCharacters(utf8OrLatin1(text), '-');
    std::replace_if(out.begin(), out.end(), IsNineCharacter, '-');
    return out;
}

std::string BuildFileName(const Settings& settings, const NamingSources& sources) {
    std::string name =
        settings.AdvancedNaming ? AdvancedName(settings, sources) : SimpleName(settings, sources);
    // Keeps the prefix that cutUtf8 leaves within 250 bytes.
    name.resize(cutUtf8(name, kNameBufferLength).size());
    if (name.empty()) {
        name = TwoDigits(sources.trackNumber);
    }
    if (settings.ReplaceSpaces) {
        std::replace(name.begin(), name.end(), ' ', '_');
    }
    return name;
}

std::string FileSystemComponent(std::string_view text, std::size_t maxBytes) {
    return std::string(cutUtf8(CleanNamePart(text), maxBytes));
}

std::string DirectoryComponent(std::string_view text) {
    std::string out = FileSystemComponent(text);
    // Only names made entirely of dots change: "." becomes "-" and ".." becomes "--", while "a."
    // and the empty name stay as they are.
    if (!out.empty() && out.find_first_not_of('.') == std::string::npos) {
        std::replace(out.begin(), out.end(), '.', '-');
    }
    return out;
}

}  // namespace ps
