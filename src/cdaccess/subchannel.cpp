/*
 * Decodes Q sub-channel frames and builds the READ SUB-CHANNEL, READ TOC and READ CD commands that
 * fetch Q data, catalogue numbers, ISRCs and CD-Text. It also finds pregaps and index points by
 * searching sector positions. detectIndexPoints drives the search: Probe caches each QReader read,
 * and firstBeyond bisects a range in which a test flips once. confirmedBoundary reads the found
 * boundary again from the drive; when that read disagrees, it empties the cache and searches once
 * more.
 */
#include "cdaccess/subchannel.h"

#include <algorithm>
#include <map>

namespace ps {
namespace {

// Each nibble must be 0 to 9: 0x59 gives 59, while 0x5A fails and leaves value unchanged.
bool bcd(std::uint8_t b, int& value) {
    if ((b >> 4) > 9 || (b & 0x0F) > 9) {
        return false;
    }
    value = (b >> 4) * 10 + (b & 0x0F);
    return true;
}

bool bcdMsf(const std::uint8_t* p, std::int32_t& frames) {
    int m = 0;
    int s = 0;
    int f = 0;
    // Minutes are limited only by BCD, to 99; seconds and frames are checked against 59 and 74.
    if (!bcd(p[0], m) || !bcd(p[1], s) || !bcd(p[2], f) || s > 59 || f > 74) {
        return false;
    }
    // For example 02:30:10 gives 2 x 4500 + 30 x 75 + 10 = 11260 frames.
    frames = m * 4500 + s * 75 + f;
    return true;
}

// The given bytes fill the front of the CDB and `length` says how many are sent; each command
// built here reads data in.
ScsiCommand command(std::initializer_list<std::uint8_t> bytes, std::uint8_t length,
                    std::uint32_t dataLength, int timeoutMs = scsi_timeout::kShort) {
    ScsiCommand c;
    std::copy(bytes.begin(), bytes.end(), c.cdb.begin());
    c.cdbLength = length;
    c.direction = DataDirection::In;
    c.dataLength = dataLength;
    c.timeoutMs = timeoutMs;
    return c;
}

// An ISRC here has exactly twelve characters, and only upper-case letters pass.
bool allowedIsrc(const std::string& code) {
    if (code.size() != 12) {
        return false;
    }
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        const bool digit = c >= '0' && c <= '9';
        const bool letter = c >= 'A' && c <= 'Z';
        // Positions 0 and 1 must be letters, 2 to 4 letters or digits, and 5 to 11 digits.
        if (i < 2 ? !letter : i < 5 ? !(digit || letter) : !digit) {
            return false;
        }
    }
    return true;
}

// The position reads of a search: each sector read once unless it is read again on
// purpose to confirm a boundary.
class Probe {
  public:
    explicit Probe(QReader& reader) : reader_(reader) {}
    // Failed reads are cached too, as nullopt, so at() never asks the drive twice for the same
    // sector.
    std::optional<QSubchannelFrame> at(std::int32_t lba) {
        if (const auto it = cache_.find(lba); it != cache_.end()) {
            return it->second;
        }
        auto frame = fresh(lba);
        cache_[lba] = frame;
        return frame;
    }
    // Always asks the drive and counts the read. Only a success replaces the cached frame, so a
    // failed fresh read leaves the earlier entry in place.
    std::optional<QSubchannelFrame> fresh(std::int32_t lba) {
        ++reads_;
        auto frame = reader_.positionAt(lba);
        if (frame) {
            cache_[lba] = frame;
        }
        return frame;
    }
    // Used after a confirmation fails, so that the next search reads every sector again.
    void forget() { cache_.clear(); }
    int reads() const { return reads_; }

  private:
    QReader& reader_;
    std::map<std::int32_t, std::optional<QSubchannelFrame>> cache_;
    int reads_ = 0;
};

// The first sector of (lo, hi] that satisfies `beyond`, which is false at lo and true at
// hi and changes once between; the guess is tried first. An unreadable sector counts as
// not beyond, so the search still ends.
template <typename Beyond>
std::int32_t firstBeyond(Probe& probe, std::int32_t lo, std::int32_t hi, std::int32_t guess,
                         Beyond beyond) {
    auto test = [&](std::int32_t s) {
        const auto f = probe.at(s);
        return f && beyond(*f);
    };
    // A guess outside (lo, hi) skips the probe; callers pass -1 for this.
    if (guess > lo && guess < hi) {
        if (test(guess)) {
            // When the guess is beyond and the sector before it is not, the boundary costs two
            // reads. An example is a pregap of exactly 150 sectors probed at start - 150.
            if (!test(guess - 1)) {
                return guess;
            }
            // guess - 1 was just found not beyond, yet it becomes hi, so the loop below keeps hi
            // beyond only when that read failed; otherwise it bisects one sector short.
            hi = guess - 1;
        } else {
            lo = guess;
        }
    }
    // lo stays not beyond (or unreadable) and hi stays beyond until they are adjacent. hi itself
    // is never read here: the caller guarantees it.
    while (hi - lo > 1) {
        const std::int32_t mid = lo + (hi - lo) / 2;
        (test(mid) ? hi : lo) = mid;
    }
    return hi;
}

// Searches and reads the boundary again: the found sector and the one before must
// still disagree, else the search runs once more on fresh reads.
template <typename Beyond>
std::int32_t confirmedBoundary(Probe& probe, std::int32_t lo, std::int32_t hi, std::int32_t guess,
                               Beyond beyond) {
    std::int32_t found = hi;
    // At most two searches; after the second, the boundary found is returned even when it is not
    // confirmed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        found = firstBeyond(probe, lo, hi, guess, beyond);
        const auto here = probe.fresh(found);
        // When found - 1 is lo, the sector before is the known-false bound, so it is not read
        // again.
        const auto before = found - 1 > lo ? probe.fresh(found - 1) : std::nullopt;
        if (here && beyond(*here) && (found - 1 <= lo || (before && !beyond(*before)))) {
            break;
        }
        probe.forget();
    }
    return found;
}

}  // namespace

// The CRC is compared with bytes 10 and 11, read high byte first, and is computed over the first
// ten bytes.
std::optional<QSubchannelFrame> decodeQ(std::span<const std::uint8_t> q) {
    if (q.size() < 12) {
        return std::nullopt;
    }
    const std::uint16_t stored = static_cast<std::uint16_t>((q[10] << 8) | q[11]);
    if (stored != subcodeCrc16(q.first(10))) {
        return std::nullopt;
    }
    QSubchannelFrame f;
    f.control = q[0] >> 4;
    f.adr = q[0] & 0x0F;
    if (f.adr == 1) {
        // The lead-out keeps its raw track value, because 0xAA is not valid BCD.
        if (q[1] == 0xAA) {
            f.track = 0xAA;
        } else if (!bcd(q[1], f.track) || f.track == 0) {
            return std::nullopt;  // the lead-in's table of contents
        }
        std::int32_t absolute = 0;
        if (!bcd(q[2], f.index) || !bcdMsf(&q[3], f.relative) || !bcdMsf(&q[7], absolute)) {
            return std::nullopt;
        }
        // An absolute time of 00:02:00 (150 frames) becomes sector 0.
        f.absolute = absolute - 150;
        return f;
    }
    if (f.adr == 2) {
        // Thirteen digits, two to a byte, high nibble first, from q[1] through the high nibble of
        // q[7].
        for (int i = 0; i < 13; ++i) {
            const std::uint8_t byte = q[1 + static_cast<std::size_t>(i / 2)];
            const int digit = i % 2 == 0 ? byte >> 4 : byte & 0x0F;
            if (digit > 9) {
                return std::nullopt;
            }
            f.code += static_cast<char>('0' + digit);
        }
        return f;
    }
    if (f.adr == 3) {
        // The first five ISRC characters are 6-bit values packed from the top of q[1] to q[4].
        // Shift 26 takes bits 31 to 26, and shift 2 takes bits 7 to 2.
        const std::uint32_t bits = (std::uint32_t{q[1]} << 24) | (std::uint32_t{q[2]} << 16) |
                                   (std::uint32_t{q[3]} << 8) | q[4];
        for (int i = 0; i < 5; ++i) {
            const auto value = static_cast<int>((bits >> (26 - 6 * i)) & 0x3F);
            // '0' + value maps 0 to 9 onto digits and 17 to 42 onto 'A' to 'Z'; allowedIsrc
            // rejects any other value.
            f.code += static_cast<char>('0' + value);
        }
        // The seven digits that follow run from the high nibble of q[5] to the high nibble of
        // q[8].
        for (int i = 0; i < 7; ++i) {
            const std::uint8_t byte = q[5 + static_cast<std::size_t>(i / 2)];
            const int digit = i % 2 == 0 ? byte >> 4 : byte & 0x0F;
            if (digit > 9) {
                return std::nullopt;
            }
            f.code += static_cast<char>('0' + digit);
        }
        if (!allowedIsrc(f.code)) {
            return std::nullopt;
        }
        return f;
    }
    return std::nullopt;
}

// Raw byte i gives bit 7 - (i % 8) of q[i / 8]. A block shorter than 96 bytes leaves the rest
// zero.
std::vector<std::uint8_t> qFromRawSubchannel(std::span<const std::uint8_t> raw) {
    std::vector<std::uint8_t> q(12, 0);
    for (std::size_t i = 0; i < 96 && i < raw.size(); ++i) {
        if (raw[i] & 0x40) {
            q[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
        }
    }
    return q;
}

ScsiCommand readCatalogueNumberCommand() {
    return command({0x42, 0, 0x40, 0x02, 0, 0, 0, 0, 24, 0}, 10, 24);
}

ScsiCommand readIsrcCommand(int track) {
    return command({0x42, 0, 0x40, 0x03, 0, 0, static_cast<std::uint8_t>(track), 0, 24, 0}, 10, 24);
}

std::string catalogueNumberOf(std::span<const std::uint8_t> answer) {
    // Byte 4 must echo the format and the top bit of byte 8 must mark the number valid; the digits
    // are bytes 9 to 21.
    if (answer.size() < 22 || answer[4] != 0x02 || (answer[8] & 0x80) == 0) {
        return {};
    }
    std::string digits;
    for (std::size_t i = 9; i < 22; ++i) {
        const char c = static_cast<char>(answer[i]);
        if (c < '0' || c > '9') {
            return {};
        }
        digits += c;
    }
    return digits == std::string(13, '0') ? std::string() : digits;
}

std::string isrcOf(std::span<const std::uint8_t> answer) {
    if (answer.size() < 21 || answer[4] != 0x03 || (answer[8] & 0x80) == 0) {
        return {};
    }
    std::string code(answer.begin() + 9, answer.begin() + 21);
    return allowedIsrc(code) ? code : std::string();
}

ScsiCommand readCdTextCommand(std::uint16_t length) {
    return command({0x43, 0, 0x05, 0, 0, 0, 0, static_cast<std::uint8_t>(length >> 8),
                    static_cast<std::uint8_t>(length & 0xFF), 0},
                   10, length, scsi_timeout::kToc);
}

ScsiCommand readSectorsWithQCommand(std::int32_t lba, int count) {
    // A negative count becomes 0, which asks for no sectors and no data.
    const auto n = static_cast<std::uint32_t>(std::max(count, 0));
    const auto l = static_cast<std::uint32_t>(lba);
    // The LBA goes high byte first into bytes 2 to 5 and the count into bytes 6 to 8. Each sector
    // brings kSectorWithQBytes bytes: 2352 of audio and 16 of Q.
    return command({0xBE, 0, static_cast<std::uint8_t>(l >> 24), static_cast<std::uint8_t>(l >> 16),
                    static_cast<std::uint8_t>(l >> 8), static_cast<std::uint8_t>(l),
                    static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
                    static_cast<std::uint8_t>(n), 0xF8, 0x02, 0},
                   12, n * kSectorWithQBytes, scsi_timeout::kRead);
}

// A linear search by track number; nullptr when the disc has no such track.
const TrackIndexPoints* DiscIndexPoints::track(int number) const {
    for (const TrackIndexPoints& t : tracks) {
        if (t.track == number) {
            return &t;
        }
    }
    return nullptr;
}

DiscIndexPoints detectIndexPoints(QReader& reader, const DiscTable& table, int* readsUsed) {
    DiscIndexPoints result;
    // An empty table gives read false and no tracks, without any read.
    if (table.empty()) {
        return result;
    }
    Probe probe(reader);
    const int first = table.firstTrack;
    const int last = table.lastTrack;
    auto startOf = [&](int t) { return table.tracks[static_cast<std::size_t>(t)].startSector; };
    // A readable frame anywhere is proof the drive gives Q at all.
    result.read = probe.at(startOf(first)).has_value();
    for (int k = first; k <= last; ++k) {
        TrackIndexPoints t;
        t.track = k;
        t.start = startOf(k);
        t.pregapStart = t.start;
        if (k == first) {
            t.pregapStart = 0;  // sectors before 0 are the unreadable lead-in pause
        } else if (result.read) {
            const auto inGap = [k](const QSubchannelFrame& f) {
                return f.track == k && f.index == 0;
            };
            const std::int32_t lo = startOf(k - 1);
            const auto end = probe.at(t.start - 1);
            // A pregap is searched only when the sector before the start already shows INDEX 00 of
            // this track. The previous track's start bounds it from below, since that sector lies
            // outside this gap.
            if (end && inGap(*end) && t.start - 1 > lo) {
                // start - 150 is tried first, the common two-second pregap.
                t.pregapStart = confirmedBoundary(probe, lo, t.start - 1, t.start - 150, inGap);
            }
        }
        t.pregapFrames = t.start - t.pregapStart;
        result.tracks.push_back(t);
    }
    // The first track's pregap always starts at sector 0, so this equals its start: a start of 33
    // gives 33 hidden frames.
    result.hiddenTrackFrames = result.tracks.front().pregapFrames;
    if (!result.read) {
        if (readsUsed != nullptr) {
            *readsUsed = probe.reads();
        }
        return result;
    }
    for (std::size_t i = 0; i < result.tracks.size(); ++i) {
        TrackIndexPoints& t = result.tracks[i];
        // Data tracks are skipped; index points are searched only in audio tracks.
        if (table.tracks[static_cast<std::size_t>(t.track)].dataTrack) {
            continue;
        }
        // A track ends just before the next track's pregap, or the last track at its table end.
        std::int32_t end = i + 1 < result.tracks.size()
                               ? result.tracks[i + 1].pregapStart - 1
                               : table.tracks[static_cast<std::size_t>(t.track)].endSector;
        if (end <= t.start) {
            continue;
        }
        const int k = t.track;
        auto last = probe.at(end);
        if (last && last->track != k) {
            // Past the track lies what is no track of this session (an enhanced disc's
            // lead-out): find where the track ends first.
            const auto past = [k](const QSubchannelFrame& f) { return f.track > k; };
            end = firstBeyond(probe, t.start, end, -1, past) - 1;
            last = probe.at(end);
        }
        if (!last || last->track != k) {
            continue;
        }
        std::int32_t from = t.start;
        // The last sector's index tells how many index points to find. Each one is searched
        // between the previous boundary and the track end, so the list comes out in order.
        for (int index = 2; index <= std::min(last->index, 99); ++index) {
            const auto reached = [k, index](const QSubchannelFrame& f) {
                // A later track also counts as reached, so the test flips only once over the
                // range.
                return f.track > k || (f.track == k && f.index >= index);
            };
            if (end <= from) {
                break;
            }
            from = confirmedBoundary(probe, from, end, -1, reached);
            t.indexes.push_back(from);
        }
    }
    if (readsUsed != nullptr) {
        *readsUsed = probe.reads();
    }
    return result;
}

}  // namespace ps
