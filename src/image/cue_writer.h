#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ps {

// One track of a CUE sheet, in disc sectors (LBA).
struct CueTrack {
    int number = 1;
    bool data = false;
    std::int32_t pregapStart = 0;         // INDEX 00; equal to `start` when the track has no pregap
    std::int32_t start = 0;               // INDEX 01, as the table of contents gives it
    std::int32_t end = 0;                 // last sector, inclusive
    std::vector<std::int32_t> indexes{};  // INDEX 02, 03, ...
    std::uint8_t control = 0;             // Q control bits: PRE 0x01, DCP 0x02, 4CH 0x08
    std::string title{};                  // UTF-8
    std::string performer{};
    std::string isrc{};
};

// What a sheet says of the disc beside its tracks. Empty texts are left out.
struct CueDisc {
    std::string title;  // UTF-8
    std::string performer;
    std::string genre;
    std::string date;
    std::string discId;   // the CDDB id, eight hex digits
    std::string comment;  // the program that wrote the sheet
    std::string catalog;  // thirteen digits
    std::vector<CueTrack> tracks;
};

// Where the gaps between tracks go when every track is a file of its own.
enum class GapLayout {
    Appended,   // a pregap ends the previous track's file
    Prepended,  // a pregap begins its own track's file
    LeftOut,    // pregaps are not in any file: PREGAP lines stand for them
};

// The sectors of track `index` (into disc.tracks) that its file holds in `layout`; the
// first track's file starts at its INDEX 01 (the audio before it, the hidden track, is a
// file of its own or left out) except with prepended gaps, where it starts at sector 0.
struct SectorRange {
    std::int32_t first = 0;
    std::int32_t last = 0;
};
SectorRange TrackFileRange(const CueDisc& disc, std::size_t index, GapLayout layout,
                           bool hiddenTrackFile);

// The sheet of a whole-disc image: one WAVE file `fileName` that begins at sector
// `imageStart`; the audio before track one's INDEX 01 that lies in the file is its INDEX 00,
// what lies before the file is a PREGAP. Data tracks are left out (an image holds audio).
std::string CueSheetForImage(const CueDisc& disc, const std::string& fileName,
                             std::int32_t imageStart);

// The sheet of a set of track files: `fileNames` by position in disc.tracks (empty for a
// track that has no file: a data track); `hiddenTrackFile`, when not empty, the file of
// the audio before track one.
std::string CueSheetForTracks(const CueDisc& disc, const std::vector<std::string>& fileNames,
                              GapLayout layout, const std::string& hiddenTrackFile = {});

// A length in frames as "mm:ss:ff" (minutes may pass 99).
std::string CueTime(std::int32_t frames);

}  // namespace ps
