/*
 * Builds CUE sheet text for ripped audio, either for one whole-disc image or for a set of
 * per-track files. Both sheet builders start from the same disc header, then add FILE, TRACK,
 * FLAGS, PREGAP and INDEX lines through small helpers. Positions arrive as absolute disc sectors
 * and are turned into offsets from the first sector of the file that holds them. TrackFileRange
 * decides which sectors each track file covers in a gap layout, and CueSheetForTracks uses that
 * range as the zero point of the track's INDEX lines, so the two must agree with how the files
 * were cut.
 */
#include "image/cue_writer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace ps {
namespace {

// A sheet has no escape for a double quote: it becomes an apostrophe, and line breaks
// (which would end the command) become blanks.
std::string quoted(const std::string& text) {
    // Bytes of 0x80 and above pass unchanged, so UTF-8 text survives and only ASCII control bytes
    // are blanked; Say "hi" becomes "Say 'hi'".
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') {
            out += '\'';
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// An ISRC line is written only for exactly twelve digits or capital letters; lowercase or a wrong
// length leaves it out.
bool isrcValid(const std::string& code) {
    return code.size() == 12 && std::all_of(code.begin(), code.end(), [](char c) {
               return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'Z');
           });
}

// The all-zero number counts as absent, like a wrong length or a non-digit.
bool catalogValid(const std::string& digits) {
    return digits.size() == 13 &&
           std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           digits != std::string(13, '0');
}

// Numbers above 99 come out with three digits, since %02d only pads.
std::string twoDigits(int number) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", number);
    return text;
}

std::string header(const CueDisc& disc) {
    std::string out;
    if (!disc.genre.empty()) {
        out += "REM GENRE " + quoted(disc.genre) + "\n";
    }
    if (!disc.date.empty()) {
        // A date without blanks, such as 1999, is written bare by stripping the quotes quoted()
        // added; one with a blank, such as "June 1999", keeps them so the whole date stays one
        // value.
        const std::string date = quoted(disc.date);
        out += "REM DATE " +
               (date.find(' ') == std::string::npos ? date.substr(1, date.size() - 2) : date) +
               "\n";
    }
    if (!disc.discId.empty()) {
        std::string id = disc.discId;
        for (char& c : id) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        out += "REM DISCID " + id + "\n";
    }
    if (!disc.comment.empty()) {
        out += "REM COMMENT " + quoted(disc.comment) + "\n";
    }
    if (catalogValid(disc.catalog)) {
        out += "CATALOG " + disc.catalog + "\n";
    }
    if (!disc.performer.empty()) {
        out += "PERFORMER " + quoted(disc.performer) + "\n";
    }
    if (!disc.title.empty()) {
        out += "TITLE " + quoted(disc.title) + "\n";
    }
    return out;
}

std::string trackLine(const CueTrack& track) {
    std::string out = "  TRACK " + twoDigits(track.number) + " AUDIO\n";
    std::string flags;
    // Flags are written in the fixed order DCP, 4CH, PRE: control 0x03 gives "FLAGS DCP PRE", and
    // a control of 0 writes no FLAGS line.
    if ((track.control & 0x02) != 0) {
        flags += " DCP";
    }
    if ((track.control & 0x08) != 0) {
        flags += " 4CH";
    }
    if ((track.control & 0x01) != 0) {
        flags += " PRE";
    }
    if (!flags.empty()) {
        out += "    FLAGS" + flags + "\n";
    }
    if (!track.title.empty()) {
        out += "    TITLE " + quoted(track.title) + "\n";
    }
    if (!track.performer.empty()) {
        out += "    PERFORMER " + quoted(track.performer) + "\n";
    }
    if (isrcValid(track.isrc)) {
        out += "    ISRC " + track.isrc + "\n";
    }
    return out;
}

// `frames` counts from the first sector of the file; a negative offset prints as 00:00:00 through
// CueTime.
std::string indexLine(int number, std::int32_t frames) {
    return "    INDEX " + twoDigits(number) + " " + CueTime(frames) + "\n";
}

// The file's type by its extension: MP3 and AIFF have their own, any other audio is WAVE.
std::string fileLine(const std::string& name) {
    // Only the last dot counts, so "a.b.mp3" is MP3, while a name without a dot or one ending in
    // .flac is typed WAVE; the uppercasing is ASCII-only, so "Aiff" matches too.
    const std::size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    for (char& c : extension) {
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    const char* type = extension == "MP3"                          ? "MP3"
                       : extension == "AIF" || extension == "AIFF" ? "AIFF"
                                                                   : "WAVE";
    return "FILE " + quoted(name) + " " + type + "\n";
}

// INDEX 02.. of a track, relative to the file that begins at `fileStart`.
std::string laterIndexes(const CueTrack& track, std::int32_t fileStart) {
    std::string out;
    // Numbering starts at 2 because INDEX 00 and 01 come from pregapStart and start; each entry of
    // `indexes` is an absolute sector.
    int number = 2;
    for (const std::int32_t at : track.indexes) {
        out += indexLine(number++, at - fileStart);
    }
    return out;
}

// The next track when it is audio and follows directly; its pregap then borders this track.
const CueTrack* nextAudio(const CueDisc& disc, std::size_t index) {
    // A data track next, or no next track, gives nullptr, so the file of the track before a data
    // track runs to its own `end`.
    if (index + 1 < disc.tracks.size() && !disc.tracks[index + 1].data) {
        return &disc.tracks[index + 1];
    }
    return nullptr;
}

}  // namespace

std::string CueTime(std::int32_t frames) {
    // Negative lengths clamp to zero. At 75 frames a second and 4500 a minute, 11325 frames give 2
    // minutes, 151 % 60 = 31 seconds and 0 frames: "02:31:00".
    frames = std::max<std::int32_t>(frames, 0);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(frames / 4500),
                  static_cast<int>(frames / 75 % 60), static_cast<int>(frames % 75));
    return text;
}

SectorRange TrackFileRange(const CueDisc& disc, std::size_t index, GapLayout layout,
                           bool hiddenTrackFile) {
    const CueTrack& track = disc.tracks[index];
    const CueTrack* next = nextAudio(disc, index);
    SectorRange range{track.start, track.end};
    const bool first = index == 0;
    // With prepended gaps the file begins at the pregap, except for track one when its leading
    // audio has a file of its own.
    if (layout == GapLayout::Prepended && !(first && hiddenTrackFile)) {
        range.first = track.pregapStart;
    }
    if (next != nullptr) {
        // The end borders the next audio track instead of track.end: with a next pregap at 20000
        // and next start at 20150, Appended ends this file at 20149 so it carries the next pregap,
        // the other layouts end it at 19999.
        range.last = layout == GapLayout::Appended ? next->start - 1 : next->pregapStart - 1;
    }
    return range;
}

std::string CueSheetForImage(const CueDisc& disc, const std::string& fileName,
                             std::int32_t imageStart) {
    std::string out = header(disc) + fileLine(fileName);
    for (const CueTrack& track : disc.tracks) {
        if (track.data) {
            continue;
        }
        out += trackLine(track);
        // The part of a pregap before the image cannot be indexed inside the file, so it becomes a
        // PREGAP of min(start, imageStart) - pregapStart frames: pregapStart 0, start 150 and
        // imageStart 150 give PREGAP 00:02:00 and no INDEX 00.
        if (track.pregapStart < imageStart) {
            out += "    PREGAP " + CueTime(std::min(track.start, imageStart) - track.pregapStart) +
                   "\n";
        }
        // Only the part of the pregap inside the image becomes INDEX 00, clipped to the image
        // start.
        const std::int32_t index0 = std::max(track.pregapStart, imageStart);
        if (index0 < track.start) {
            out += indexLine(0, index0 - imageStart);
        }
        out += indexLine(1, track.start - imageStart);
        out += laterIndexes(track, imageStart);
    }
    return out;
}

std::string CueSheetForTracks(const CueDisc& disc, const std::vector<std::string>& fileNames,
                              GapLayout layout, const std::string& hiddenTrackFile) {
    std::string out = header(disc);
    // These remember the file the previous audio track went into; a data track or a track without
    // a file clears fileOpen, so no pregap is placed under a file that was not written.
    std::int32_t openFileStart = 0;
    bool fileOpen = false;
    for (std::size_t i = 0; i < disc.tracks.size(); ++i) {
        const CueTrack& track = disc.tracks[i];
        if (track.data || i >= fileNames.size() || fileNames[i].empty()) {
            fileOpen = false;
            continue;
        }
        const SectorRange range = TrackFileRange(disc, i, layout, !hiddenTrackFile.empty());
        const bool first = i == 0;
        if (first && !hiddenTrackFile.empty()) {
            // The audio before track one is its INDEX 00, in a file of its own.
            out += fileLine(hiddenTrackFile) + trackLine(track) + indexLine(0, 0) +
                   fileLine(fileNames[i]);
        } else if (layout == GapLayout::Appended && fileOpen && track.pregapStart < track.start) {
            // The pregap ends the previous file: INDEX 00 goes under that file.
            out += trackLine(track) + indexLine(0, track.pregapStart - openFileStart) +
                   fileLine(fileNames[i]);
        } else {
            out += fileLine(fileNames[i]) + trackLine(track);
            // When the file starts after the pregap (left out, appended with no previous file to
            // hold it, or track one without prepended gaps) the whole gap is a PREGAP; a pregap at
            // the file's first sector is INDEX 00 at 00:00:00.
            if (range.first > track.pregapStart) {
                out += "    PREGAP " + CueTime(track.start - track.pregapStart) + "\n";
            } else if (track.pregapStart < track.start) {
                out += indexLine(0, track.pregapStart - range.first);
            }
        }
        // INDEX 01 and later indexes count from the file's first sector, so with prepended gaps
        // INDEX 01 lies the pregap's length into the file.
        out += indexLine(1, track.start - range.first);
        out += laterIndexes(track, range.first);
        // Kept so the next track's appended pregap can be indexed relative to this file.
        openFileStart = range.first;
        fileOpen = true;
    }
    return out;
}

}  // namespace ps
