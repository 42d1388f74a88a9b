#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ps {

// CRC-16 of CD-Text packs and Q sub-channel frames: polynomial 0x1021, initial value 0,
// most significant bit first, the result inverted.
std::uint16_t subcodeCrc16(std::span<const std::uint8_t> bytes);

// One track's CD-Text. UTF-8; empty texts are not on the disc.
struct CdTextTrack {
    std::string title;
    std::string performer;
    std::string songwriter;
};

// The disc's CD-Text as one block of it gives it (see parseCdText for which block).
struct CdText {
    int block = 0;          // 0..7
    int language = 0;       // the block's language code (0x09 English, 0x08 German, ...)
    int characterCode = 0;  // 0x00 ISO-8859-1, 0x01 ASCII, 0x80 MS-JIS
    std::string album;
    std::string performer;
    std::string songwriter;
    int firstTrack = 1;
    std::vector<CdTextTrack> tracks;  // tracks[0] is firstTrack

    // The track's texts, or nullptr when the block has none for it.
    const CdTextTrack* track(int number) const;
    // True when neither the album nor any track has a title or performer.
    bool empty() const;
};

// Turns the answer of READ TOC/PMA/ATIP format 5 into the disc's CD-Text: packs with a
// bad CRC are dropped (all-zero CRC fields are taken, as some drives send them, but only
// when no pack has a real one), each block's packs are joined per pack type in sequence
// order and cut at the NULs into one text per track, a TAB repeats the previous track's
// text, and the block's character code is honoured (ISO-8859-1, ASCII and MS-JIS become
// UTF-8). Block 0 is taken unless its character code cannot be converted (Korean,
// Mandarin) and another block's can. nullopt when the answer
// holds no usable text.
std::optional<CdText> parseCdText(std::span<const std::uint8_t> answer);

}  // namespace ps
