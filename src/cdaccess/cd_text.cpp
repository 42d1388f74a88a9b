/*
 * Decodes the CD-Text answer of a drive into one block's album texts and per-track texts.
 * parseCdText checks each 18-byte pack's CRC with subcodeCrc16 and reads the block's character
 * code, track range and language from the 0x8F size-information packs. It then picks the
 * lowest-numbered block whose code can be converted. For each of the pack types 0x80, 0x81 and
 * 0x82 it sorts that block's packs by sequence number and lets splitTexts cut the joined payload
 * into one text per track. decodeText turns each text into UTF-8, and the track list is trimmed so
 * that tracks[0] belongs to firstTrack.
 */
#include "cdaccess/cd_text.h"

#include <algorithm>
#include <array>
#include <map>

#include "text/shift_jis.h"
#include "text/utf8.h"

namespace ps {
namespace {

// Each pack has 4 header bytes, a 12-byte payload and a 2-byte CRC.
constexpr std::size_t kPackBytes = 18;
constexpr std::size_t kPayloadBytes = 12;

// One pack's header fields, unpacked from byte 3 and the track byte, together with its payload.
struct Pack {
    std::uint8_t type = 0;
    int track = 0;
    int sequence = 0;
    bool doubleByte = false;
    int block = 0;
    int position = 0;  // characters of the first text that lie in earlier packs
    std::array<std::uint8_t, kPayloadBytes> payload{};
};

// The texts of one pack type of one block by track number, from packs in sequence
// order. A missing pack loses the texts it touched: the next pack's track number and
// character position say where the stream picks up again.
std::map<int, std::string> splitTexts(const std::vector<const Pack*>& packs, bool doubleByte) {
    std::map<int, std::string> texts;
    const std::size_t step = doubleByte ? 2 : 1;
    int track = 0;
    // -1 matches no sequence number, so the first pack always starts a fresh stream.
    int expected = -1;
    bool whole = false;
    std::string current;
    for (const Pack* p : packs) {
        // A gap in the sequence numbers restarts from the pack's own header. Example: after packs
        // 0..4, pack 7 with track 3 and position 4 starts at track 3. Its first text began in a
        // lost pack, so it is dropped at its NUL, and the next text is taken whole as track 4.
        if (p->sequence != expected) {
            track = p->track;
            whole = p->position == 0;
            current.clear();
        }
        expected = p->sequence + 1;
        for (std::size_t i = 0; i + step <= p->payload.size(); i += step) {
            // In double-byte packs a terminator is two zero bytes at an even position; a single
            // zero byte is part of a character.
            const bool nul = p->payload[i] == 0 && (!doubleByte || p->payload[i + 1] == 0);
            if (!nul) {
                current.append(reinterpret_cast<const char*>(&p->payload[i]), step);
                continue;
            }
            // Only texts whose start was seen are stored; every later NUL in the stream ends a
            // whole text.
            if (whole) {
                // A text of one TAB (two in double-byte) stands for the previous track's text;
                // with no previous text stored it becomes empty.
                const bool tab = current == (doubleByte ? std::string("\t\t") : std::string("\t"));
                const auto previous = texts.find(track - 1);
                texts[track] = !tab ? current : previous != texts.end() ? previous->second : "";
            }
            // Each NUL ends one track's text, so empty texts between NULs still move the track
            // number on.
            ++track;
            whole = true;
            current.clear();
        }
    }
    return texts;
}

// Korean (0x81) and Mandarin (0x82) blocks are not read.
bool convertible(int characterCode) {
    return characterCode == 0x00 || characterCode == 0x01 || characterCode == 0x80;
}

std::string decodeText(const std::string& bytes, int characterCode) {
    if (characterCode == 0x01) {
        std::string ascii = bytes;
        for (char& c : ascii) {
            // ASCII blocks keep only 7-bit bytes; every other byte becomes a question mark.
            if (static_cast<unsigned char>(c) > 0x7F) {
                c = '?';
            }
        }
        return ascii;
    }
    if (characterCode == 0x80) {
        return shiftJisToUtf8(bytes);
    }
    // convertible() lets only 0x00 reach this line, read as ISO-8859-1.
    return latin1ToUtf8(bytes);
}

}  // namespace

std::uint16_t subcodeCrc16(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0;
    for (std::uint8_t b : bytes) {
        // Each byte enters at the top of the 16-bit register and is shifted out most significant
        // bit first. Example: an empty span leaves crc at 0, which inverts to 0xFFFF.
        crc ^= static_cast<std::uint16_t>(b << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return static_cast<std::uint16_t>(~crc);
}

const CdTextTrack* CdText::track(int number) const {
    // Example: with firstTrack 3, track 5 is tracks[2]; track 2, or a number past the vector's
    // end, gives nullptr.
    const int at = number - firstTrack;
    return at >= 0 && at < static_cast<int>(tracks.size()) ? &tracks[static_cast<std::size_t>(at)]
                                                           : nullptr;
}

bool CdText::empty() const {
    if (!album.empty() || !performer.empty()) {
        return false;
    }
    return std::none_of(tracks.begin(), tracks.end(), [](const CdTextTrack& t) {
        return !t.title.empty() || !t.performer.empty();
    });
}

std::optional<CdText> parseCdText(std::span<const std::uint8_t> answer) {
    if (answer.size() < 4) {
        return std::nullopt;
    }
    // The 2-byte big-endian length counts the bytes after itself, so the packs end at length + 2,
    // clamped to the answer. Example: length 290 gives end 292, room for (292 - 4) / 18 = 16 packs
    // after the 4-byte header.
    const std::size_t length = (std::size_t{answer[0]} << 8) | answer[1];
    const std::size_t end = std::min(answer.size(), length + 2);
    std::vector<Pack> packs;
    bool anyRealCrc = false;
    bool anyZeroCrc = false;
    std::vector<Pack> zeroCrcPacks;
    for (std::size_t at = 4; at + kPackBytes <= end; at += kPackBytes) {
        const std::span<const std::uint8_t> raw = answer.subspan(at, kPackBytes);
        // Only pack types 0x80..0x8F are read; anything else is stepped over in 18-byte strides.
        if (raw[0] < 0x80 || raw[0] > 0x8F) {
            continue;
        }
        Pack p;
        p.type = raw[0];
        // The top bit of the track byte is dropped. Byte 3 holds the double-byte flag (bit 7), the
        // block (bits 4-6) and the character position (bits 0-3).
        p.track = raw[1] & 0x7F;
        p.sequence = raw[2];
        p.doubleByte = (raw[3] & 0x80) != 0;
        p.block = (raw[3] >> 4) & 0x07;
        p.position = raw[3] & 0x0F;
        std::copy(raw.begin() + 4, raw.begin() + 16, p.payload.begin());
        const std::uint16_t stored = static_cast<std::uint16_t>((raw[16] << 8) | raw[17]);
        // The CRC covers the 16 bytes before it; a pack whose stored CRC matches neither it nor
        // zero is dropped.
        if (stored == subcodeCrc16(raw.first(16))) {
            anyRealCrc = true;
            packs.push_back(p);
        } else if (stored == 0) {
            anyZeroCrc = true;
            zeroCrcPacks.push_back(p);
        }
    }
    if (!anyRealCrc && anyZeroCrc) {
        packs = std::move(zeroCrcPacks);
    }
    // Per block: its character code and language from the size information.
    std::map<int, std::array<std::uint8_t, 36>> sizeInfo;
    std::map<int, std::array<bool, 3>> sizeParts;
    for (const Pack& p : packs) {
        // Size-information packs 0..2 carry the three 12-byte thirds of a 36-byte record, placed
        // by their track field. Byte 0 is the character code, bytes 1 and 2 are the first and last
        // track, and byte 28 + block is each block's language.
        if (p.type == 0x8F && p.track <= 2) {
            std::copy(p.payload.begin(), p.payload.end(),
                      sizeInfo[p.block].begin() + static_cast<std::ptrdiff_t>(p.track * 12));
            sizeParts[p.block][static_cast<std::size_t>(p.track)] = true;
        }
    }
    auto codeOf = [&](int block) {
        const auto it = sizeInfo.find(block);
        // A block without size information is read as code 0x00.
        return it == sizeInfo.end() ? 0x00 : static_cast<int>(it->second[0]);
    };
    std::vector<int> blocks;
    for (const Pack& p : packs) {
        // Only blocks that carry a title, performer or songwriter pack (types 0x80..0x82) can be
        // chosen.
        if (p.type <= 0x82 && std::find(blocks.begin(), blocks.end(), p.block) == blocks.end()) {
            blocks.push_back(p.block);
        }
    }
    // Sorted so the lowest convertible block wins, block 0 before any other.
    std::sort(blocks.begin(), blocks.end());
    const auto chosen =
        std::find_if(blocks.begin(), blocks.end(), [&](int b) { return convertible(codeOf(b)); });
    if (chosen == blocks.end()) {
        return std::nullopt;
    }
    CdText text;
    text.block = *chosen;
    text.characterCode = codeOf(text.block);
    if (const auto it = sizeInfo.find(text.block);
        it != sizeInfo.end() && sizeParts[text.block][2]) {
        text.language = it->second[28 + static_cast<std::size_t>(text.block)];
    }
    int firstTrack = 0;
    int lastTrack = 0;
    int infoLast = 99;  // the size information's last track bounds the texts
    if (const auto it = sizeInfo.find(text.block);
        it != sizeInfo.end() && sizeParts[text.block][0]) {
        firstTrack = it->second[1];
        lastTrack = it->second[2];
        // A last track outside 1..99 leaves the bound at 99, which also keeps every stored track
        // number below 100.
        infoLast = lastTrack >= 1 && lastTrack <= 99 ? lastTrack : 99;
    }
    for (std::uint8_t type = 0x80; type <= 0x82; ++type) {
        std::vector<const Pack*> ofType;
        for (const Pack& p : packs) {
            if (p.block == text.block && p.type == type) {
                ofType.push_back(&p);
            }
        }
        std::sort(ofType.begin(), ofType.end(),
                  [](const Pack* a, const Pack* b) { return a->sequence < b->sequence; });
        // A pack sent twice (a re-read) counts once.
        ofType.erase(
            std::unique(ofType.begin(), ofType.end(),
                        [](const Pack* a, const Pack* b) { return a->sequence == b->sequence; }),
            ofType.end());
        // The first pack's double-byte flag decides how the whole type is split.
        const bool doubleByte = !ofType.empty() && ofType.front()->doubleByte;
        for (const auto& [number, bytes] : splitTexts(ofType, doubleByte)) {
            const std::string value = decodeText(bytes, text.characterCode);
            // Number 0 is the disc's own text: the album title, performer or songwriter.
            if (number == 0) {
                (type == 0x80   ? text.album
                 : type == 0x81 ? text.performer
                                : text.songwriter) = value;
                continue;
            }
            // The map from splitTexts runs in ascending order, so every later number is past the
            // bound too.
            if (number > infoLast) {
                break;
            }
            if (value.empty()) {
                continue;  // also the padding after the last text
            }
            lastTrack = std::max(lastTrack, number);
            if (firstTrack == 0 || number < firstTrack) {
                firstTrack = number;
            }
            // Tracks are first indexed directly by number in 100 slots and cut down after all
            // three types are read.
            if (static_cast<int>(text.tracks.size()) < 100) {
                text.tracks.resize(100);
            }
            CdTextTrack& t = text.tracks[static_cast<std::size_t>(number)];
            (type == 0x80 ? t.title : type == 0x81 ? t.performer : t.songwriter) = value;
        }
    }
    if (firstTrack < 1) {
        firstTrack = 1;
    }
    if (!text.tracks.empty()) {
        // Example: texts for tracks 2..5 with firstTrack 1 from the size information resize to 6
        // slots, slot 0 is dropped, and tracks[0] is track 1.
        text.tracks.resize(static_cast<std::size_t>(std::max(lastTrack, firstTrack) + 1));
        text.tracks.erase(text.tracks.begin(), text.tracks.begin() + firstTrack);
    }
    text.firstTrack = firstTrack;
    // A disc-level songwriter alone still yields a result, although empty() ignores songwriters.
    if (text.empty() && text.songwriter.empty()) {
        return std::nullopt;
    }
    return text;
}

}  // namespace ps
