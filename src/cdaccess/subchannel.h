#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cdaccess/cd_text.h"
#include "cdaccess/disc_table.h"
#include "cdaccess/scsi_commands.h"

namespace ps {

// One Q sub-channel frame, decoded. Mode 1 carries the position, mode 2 the disc's
// catalogue number, mode 3 the track's ISRC.
struct QSubchannelFrame {
    int adr = 0;
    int control = 0;  // 0x04 data, 0x01 pre-emphasis, 0x02 copy permitted, 0x08 four channels
    // Mode 1.
    int track = 0;  // 0xAA the lead-out
    int index = 0;
    std::int32_t relative = 0;  // frames; counts down inside a pregap
    std::int32_t absolute = 0;  // the sector (absolute time minus 150)
    // Mode 2 and 3.
    std::string code;  // thirteen digits, or the twelve ISRC characters
};

// Decodes the twelve Q bytes (ten of data and the CRC); nullopt when the CRC is wrong or
// the frame makes no sense.
std::optional<QSubchannelFrame> decodeQ(std::span<const std::uint8_t> q);
// The twelve Q bytes of a raw P-W block of 96 bytes: bit 6 of each byte.
std::vector<std::uint8_t> qFromRawSubchannel(std::span<const std::uint8_t> raw);

// READ SUB-CHANNEL with the catalogue number (format 02h) or a track's ISRC (03h).
ScsiCommand readCatalogueNumberCommand();
ScsiCommand readIsrcCommand(int track);
// The thirteen digits of a format 02h answer, or empty when the drive marks none valid
// (or sends all zeros).
std::string catalogueNumberOf(std::span<const std::uint8_t> answer);
// The twelve characters of a format 03h answer, or empty when none is valid.
std::string isrcOf(std::span<const std::uint8_t> answer);
// READ TOC/PMA/ATIP format 5, CD-Text, with an answer of at most `length` bytes.
ScsiCommand readCdTextCommand(std::uint16_t length);
// READ CD of raw sectors with the formatted Q sub-channel (16 bytes after each sector).
inline constexpr std::uint32_t kSectorWithQBytes = 2352 + 16;
ScsiCommand readSectorsWithQCommand(std::int32_t lba, int count);

// What the Q sub-channel and READ SUB-CHANNEL say of the disc beyond its table of
// contents.
struct DiscCodes {
    std::string mcn;                 // empty when the disc has none
    std::vector<std::string> isrcs;  // by track number (index 0 unused); empty when none
};

// What a disc carries beside its table of contents and audio.
struct DiscTextAndCodes {
    std::optional<CdText> cdText;
    DiscCodes codes;
};

// Where the pregaps and index points of a disc lie, as the Q sub-channel says.
struct TrackIndexPoints {
    int track = 0;
    std::int32_t start = 0;             // INDEX 01, as the table of contents gives it
    std::int32_t pregapStart = 0;       // the first INDEX 00 sector; `start` when no pregap
    std::int32_t pregapFrames = 0;      // start - pregapStart
    std::vector<std::int32_t> indexes;  // sectors of INDEX 02, 03, ... in order
};
struct DiscIndexPoints {
    bool read = false;  // false when the drive gave no usable Q sub-channel
    // Sectors of audio before track one's INDEX 01 (from sector 0): the hidden track.
    std::int32_t hiddenTrackFrames = 0;
    std::vector<TrackIndexPoints> tracks;
    const TrackIndexPoints* track(int number) const;
};

// Reads Q of one sector: the caller reads around it and keeps the frame whose absolute
// address is that sector (drives that answer with a neighbour's Q are caught so).
class QReader {
  public:
    virtual ~QReader() = default;
    // The position frame of sector `lba`, or nullopt when it cannot be read.
    virtual std::optional<QSubchannelFrame> positionAt(std::int32_t lba) = 0;
};

// Finds each track's pregap and its index points with a search on the Q sub-channel:
// a probe at the common two-second pregap, else a binary search for the first sector
// of INDEX 00, each boundary read again to confirm; index points past 01 the same way
// inside the track. `readsUsed`, when given, counts the position reads.
DiscIndexPoints detectIndexPoints(QReader& reader, const DiscTable& table,
                                  int* readsUsed = nullptr);

}  // namespace ps
