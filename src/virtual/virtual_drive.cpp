/*
 * Simulates a CD-ROM drive over a DiscImage. execute decodes SCSI command blocks and answers them
 * from the image: TOC, sub-channel, CD-Text, mode pages, play and raw or user-data reads.
 * VirtualFaults make it misbehave with timeouts, sector and C2 errors, jitter, offsets, short
 * reads, unit attentions, slowness and refused opcodes. All state sits behind mutex_; the public
 * methods lock it and the ...Locked helpers expect it held. Play is not run on a timer:
 * updatePlayLocked works out the position from the clock whenever it is asked, and each outcome
 * carries completeAtMs, the clock time when the answer is due.
 */
#include "virtual/virtual_drive.h"

#include <algorithm>
#include <cstring>

#include "text/utf8.h"

namespace ps {
namespace {

// Big-endian field readers and writers for command blocks and answers; put32 writes the high half
// first.
std::uint32_t be16(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 8) | p[1];
}
std::uint32_t be24(const std::uint8_t* p) {
    return (be16(p) << 8) | p[2];
}
std::uint32_t be32(const std::uint8_t* p) {
    return (be16(p) << 16) | be16(p + 2);
}
void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v >> 16);
    put16(p + 2, v & 0xFFFF);
}
// The MSF form is a zero byte followed by minutes, seconds and frames; otherwise the sector number
// goes in as big-endian.
void putAddress(std::uint8_t* p, std::int32_t sector, bool msf) {
    if (msf) {
        const Msf m = sectorToMsf(sector);
        p[0] = 0;
        p[1] = static_cast<std::uint8_t>(m.minutes);
        p[2] = static_cast<std::uint8_t>(m.seconds);
        p[3] = static_cast<std::uint8_t>(m.frames);
    } else {
        put32(p, static_cast<std::uint32_t>(sector));
    }
}
// Pads with spaces up to width and cuts longer text, as fixed INQUIRY-style fields need.
void putPadded(std::uint8_t* p, const std::string& text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        p[i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
    }
}
std::string vendorOf(const VirtualFaults& faults) {
    return faults.vendor.empty() ? "PLATTER" : faults.vendor;
}
std::string productOf(const VirtualFaults& faults) {
    return faults.product.empty() ? "VIRTUAL CD-ROM" : faults.product;
}
// Copies an answer into the caller's buffer, no further than either allows.
std::uint32_t deliver(const std::uint8_t* answer, std::uint32_t size, std::uint32_t allocation,
                      std::uint8_t* buffer, std::uint32_t length) {
    // A null buffer receives nothing; a 36-byte answer with allocation 96 and a 20-byte buffer
    // copies 20 bytes.
    const std::uint32_t n = std::min({size, allocation, buffer == nullptr ? 0u : length});
    if (n > 0) {
        std::memcpy(buffer, answer, n);
    }
    return n;
}

// Gives two BCD digits from the last two decimal places: 37 gives 0x37, and 137 also gives 0x37.
std::uint8_t toBcd(int value) {
    return static_cast<std::uint8_t>(((value / 10) % 10) << 4 | (value % 10));
}

// Splits frames at 75 per second and 60 seconds per minute: 4650 gives 01 02 00 in BCD.
void putBcdMsf(std::uint8_t* p, std::int32_t frames) {
    p[0] = toBcd(frames / 4500);
    p[1] = toBcd((frames / 75) % 60);
    p[2] = toBcd(frames % 75);
}

// The CRC of sub-code: CD-Text packs and Q frames carry it inverted.
std::uint16_t subcodeCrc(const std::uint8_t* p, std::size_t n) {
    // CRC with polynomial 0x1021, most significant bit first, starting from zero; the result is
    // complemented.
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= static_cast<std::uint16_t>(p[i] << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return static_cast<std::uint16_t>(~crc);
}

// Where a disc puts its catalogue number and ISRC frames in place of a position: once
// in a hundred sectors each, never where the position changes from one sector to the
// next.
constexpr std::int32_t kCatalogueFrameAt = 23;
constexpr std::int32_t kIsrcFrameAt = 61;

// The twelve Q bytes of a sector as the disc holds them.
std::array<std::uint8_t, 12> qOfSector(const DiscImage& disc, std::int32_t sector) {
    // A sector normally carries its position. The catalogue frame replaces it at sector % 100 ==
    // 23 and the ISRC frame at 61, but only when both neighbours share the sector's track and
    // index.
    std::array<std::uint8_t, 12> q{};
    const DiscImage::SubchannelPosition p = disc.positionAt(sector);
    const auto steady = [&] {
        const auto a = disc.positionAt(sector - 1);
        const auto b = disc.positionAt(sector + 1);
        return sector > 0 && a.track == p.track && a.index == p.index && b.track == p.track &&
               b.index == p.index;
    };
    // Track 0xAA is handled as the lead-out: it has no track entry and is written as 0xAA in byte
    // 1.
    const ImageTrack* track = p.track != 0xAA ? disc.track(p.track) : nullptr;
    // Absolute time starts 150 sectors before sector 0, so sector 0 is 00:02:00.
    const std::int32_t absolute = sector + 150;
    if (sector % 100 == kCatalogueFrameAt && !disc.catalogueNumber().empty() && p.track != 0xAA &&
        steady()) {
        q[0] = static_cast<std::uint8_t>(p.control << 4 | 0x02);
        const std::string& digits = disc.catalogueNumber();
        // Thirteen digits are packed two to a byte, high nibble first, into q[1..7], so the last
        // low nibble stays zero; the catalogue number must have at least 13 characters.
        for (std::size_t i = 0; i < 13; ++i) {
            const auto d = static_cast<std::uint8_t>(digits[i] - '0');
            q[1 + i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? d << 4 : d);
        }
        q[9] = toBcd(absolute % 75);
    } else if (sector % 100 == kIsrcFrameAt && track != nullptr && !track->isrc.empty() &&
               p.index >= 1 && steady()) {
        q[0] = static_cast<std::uint8_t>(p.control << 4 | 0x03);
        std::uint32_t bits = 0;
        // The first five ISRC characters become 6-bit codes (character minus '0') that fill bits
        // 31 down to 2 of a word spread over q[1..4].
        for (std::size_t i = 0; i < 5; ++i) {
            bits |= static_cast<std::uint32_t>((track->isrc[i] - '0') & 0x3F) << (26 - 6 * i);
        }
        q[1] = static_cast<std::uint8_t>(bits >> 24);
        q[2] = static_cast<std::uint8_t>(bits >> 16);
        q[3] = static_cast<std::uint8_t>(bits >> 8);
        q[4] = static_cast<std::uint8_t>(bits);
        // The remaining seven characters go in as digits, two to a byte, into q[5..8]; the ISRC
        // needs at least 12 characters.
        for (std::size_t i = 0; i < 7; ++i) {
            const auto d = static_cast<std::uint8_t>(track->isrc[5 + i] - '0');
            q[5 + i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? d << 4 : d);
        }
        q[9] = toBcd(absolute % 75);
    } else {
        q[0] = static_cast<std::uint8_t>(p.control << 4 | 0x01);
        q[1] = p.track == 0xAA ? 0xAA : toBcd(p.track);
        q[2] = toBcd(p.index);
        putBcdMsf(&q[3], p.relative);
        putBcdMsf(&q[7], absolute);
    }
    // The CRC covers the ten data bytes and is stored high byte first in q[10..11].
    const std::uint16_t crc = subcodeCrc(q.data(), 10);
    q[10] = static_cast<std::uint8_t>(crc >> 8);
    q[11] = static_cast<std::uint8_t>(crc);
    return q;
}

// The disc's CD-Text as READ TOC format 5 answers: one block in ISO-8859-1, English, with
// the titles, performers and songwriters of the CUE sheet; empty when it names nothing.
std::vector<std::uint8_t> cdTextAnswer(const DiscImage& disc) {
    // Each pack is 18 bytes: type, track, sequence number, character position capped at 15, 12
    // text bytes, and a CRC over the first 16 bytes.
    std::vector<std::uint8_t> packs;
    std::array<int, 16> counts{};
    int sequence = 0;
    const auto addPack = [&](std::uint8_t type, int track, int position,
                             const std::uint8_t* payload) {
        std::array<std::uint8_t, 18> p{};
        p[0] = type;
        p[1] = static_cast<std::uint8_t>(track);
        p[2] = static_cast<std::uint8_t>(sequence++);
        p[3] = static_cast<std::uint8_t>(std::min(position, 15));
        std::memcpy(&p[4], payload, 12);
        const std::uint16_t crc = subcodeCrc(p.data(), 16);
        p[16] = static_cast<std::uint8_t>(crc >> 8);
        p[17] = static_cast<std::uint8_t>(crc);
        packs.insert(packs.end(), p.begin(), p.end());
        // counts is indexed by type minus 0x80 and feeds the size-information block built below.
        ++counts[type - 0x80];
    };
    // Types 0x80, 0x81 and 0x82 carry title, performer and songwriter; a type is skipped when
    // neither the disc nor any track has that text.
    for (std::uint8_t type = 0x80; type <= 0x82; ++type) {
        const auto textOf = [&](const ImageTrack* t) -> const std::string& {
            if (t == nullptr) {
                return type == 0x80   ? disc.album()
                       : type == 0x81 ? disc.artist()
                                      : disc.songwriter();
            }
            return type == 0x80 ? t->title : type == 0x81 ? t->performer : t->songwriter;
        };
        bool any = !textOf(nullptr).empty();
        for (const ImageTrack& t : disc.tracks()) {
            any = any || !textOf(&t).empty();
        }
        if (!any) {
            continue;
        }
        // The stream of NUL-ended texts, with the track and character position of each byte.
        std::vector<std::uint8_t> stream;
        std::vector<int> trackOf;
        std::vector<int> positionOf;
        const auto append = [&](int number, const std::string& utf8) {
            const std::string latin1 = utf8ToLatin1(utf8);
            // Running one step past the text ends each string with a 0 byte that carries the same
            // track tag.
            for (std::size_t i = 0; i <= latin1.size(); ++i) {
                stream.push_back(i < latin1.size() ? static_cast<std::uint8_t>(latin1[i]) : 0);
                trackOf.push_back(number);
                positionOf.push_back(static_cast<int>(i));
            }
        };
        append(0, textOf(nullptr));
        for (const ImageTrack& t : disc.tracks()) {
            append(t.number, textOf(&t));
        }
        // The stream is cut into 12-byte packs, with the last one zero-filled. Each pack is tagged
        // with its first byte's track and position: a 5-character album name fills bytes 0..5, and
        // track 1's title starts at byte 6 of the same pack.
        for (std::size_t at = 0; at < stream.size(); at += 12) {
            std::array<std::uint8_t, 12> payload{};
            std::copy(
                stream.begin() + static_cast<std::ptrdiff_t>(at),
                stream.begin() + static_cast<std::ptrdiff_t>(std::min(at + 12, stream.size())),
                payload.begin());
            addPack(type, trackOf[at], positionOf[at], payload.data());
        }
    }
    if (packs.empty()) {
        return {};
    }
    // The three size-information packs count themselves as type 0x8F.
    counts[0x0F] = 3;
    std::array<std::uint8_t, 36> size{};
    size[0] = 0x00;  // ISO-8859-1
    size[1] = static_cast<std::uint8_t>(disc.firstTrack());
    size[2] = static_cast<std::uint8_t>(disc.lastTrack());
    for (std::size_t i = 0; i < 16; ++i) {
        size[4 + i] = static_cast<std::uint8_t>(counts[i]);
    }
    size[20] = static_cast<std::uint8_t>(sequence + 2);  // the last sequence number of block 0
    size[28] = 0x09;                                     // English
    for (int part = 0; part < 3; ++part) {
        // Each size pack carries 12 of the 36 bytes, with the part number in its track byte.
        addPack(0x8F, part, 0, &size[static_cast<std::size_t>(part) * 12]);
    }
    std::vector<std::uint8_t> answer(4, 0);
    // The length field counts everything after itself: two reserved bytes plus the packs.
    put16(answer.data(), static_cast<std::uint32_t>(packs.size() + 2));
    answer.insert(answer.end(), packs.begin(), packs.end());
    return answer;
}

// speedOfFactor rounds factor times 176.4 to a whole kB/s: factor 1 gives 176 and factor 40 gives
// 7056.
constexpr std::array<int, 9> kSpeedFactors{1, 2, 4, 8, 12, 16, 24, 32, 40};
int speedOfFactor(int f) {
    return (f * 1764 + 5) / 10;
}

}  // namespace

VirtualDrive::VirtualDrive(Clock& clock, std::shared_ptr<const DiscImage> disc,
                           VirtualFaults faults)
    : clock_(clock), disc_(std::move(disc)) {
    setFaults(faults);
}

// Resetting the hit counters and reseeding the generator makes a run under faults repeat exactly
// from here; the tray, the door lock and the becoming-ready delay also restart.
void VirtualDrive::setFaults(const VirtualFaults& faults) {
    Lock lock(mutex_);
    faults_ = faults;
    errorHits_.assign(faults_.errors.size(), 0);
    c2Hits_.assign(faults_.c2Errors.size(), 0);
    random_.seed(faults_.seed);
    trayOpen_ = faults_.trayOpen;
    // As just powered on.
    if (faults_.unitAttention) {
        attentionAsc_ = 0x29;
        attentionAscq_ = 0x00;
    }
    readyAtMs_ = clock_.nowMs() + faults_.becomingReadyMs;
    readsSinceReset_ = 0;
    removalPrevented_ = faults_.doorLocked;
}

// A disc change queues an attention for the next command only when the unitAttention fault is set.
void VirtualDrive::discChangedLocked() {
    if (faults_.unitAttention) {
        attentionAsc_ = 0x28;  // not ready to ready change, medium may have changed
        attentionAscq_ = 0x00;
    }
}

// Closing restarts the becoming-ready delay, so commands report not ready until it has passed.
void VirtualDrive::trayClosedLocked() {
    discChangedLocked();
    readyAtMs_ = clock_.nowMs() + faults_.becomingReadyMs;
}

VirtualFaults VirtualDrive::faults() const {
    Lock lock(mutex_);
    return faults_;
}

void VirtualDrive::insertDisc(std::shared_ptr<const DiscImage> disc) {
    Lock lock(mutex_);
    disc_ = std::move(disc);
    // Inserting clears the no-disc fault so the new disc can be seen.
    faults_.noDisc = false;
    audio_ = AudioStatus::NoStatus;
    position_ = 0;
    discChangedLocked();
}

void VirtualDrive::removeDisc() {
    Lock lock(mutex_);
    disc_.reset();
    audio_ = AudioStatus::NoStatus;
    position_ = 0;
    discChangedLocked();
}

std::shared_ptr<const DiscImage> VirtualDrive::disc() const {
    Lock lock(mutex_);
    // Callers see no disc while the tray is open or the no-disc fault is set, although disc_ is
    // kept.
    if (trayOpen_ || faults_.noDisc) {
        return nullptr;
    }
    return disc_;
}

bool VirtualDrive::trayOpen() const {
    Lock lock(mutex_);
    return trayOpen_;
}

void VirtualDrive::openTray() {
    Lock lock(mutex_);
    trayOpen_ = true;
    audio_ = AudioStatus::NoStatus;
}

void VirtualDrive::closeTray() {
    Lock lock(mutex_);
    // Only a real close restarts readiness; closing a tray that is already closed changes nothing.
    if (trayOpen_) {
        trayClosedLocked();
    }
    trayOpen_ = false;
}

void VirtualDrive::loadTray() {
    bool wasOpen = false;
    {
        Lock lock(mutex_);
        wasOpen = trayOpen_;
        if (wasOpen) {
            trayClosedLocked();
        }
        trayOpen_ = false;
    }
    // The sleep comes after the lock is released, so other threads can use the drive while the
    // tray loads.
    if (wasOpen) {
        clock_.sleepMs(static_cast<int>(kTrayLoadMs));
    }
}

int VirtualDrive::readSpeedKBps() const {
    Lock lock(mutex_);
    return speedKBps_;
}

bool VirtualDrive::acquire(bool exclusive) {
    Lock lock(mutex_);
    // Shared users can stack, an exclusive user needs the drive completely free, and use elsewhere
    // refuses both.
    if (usedElsewhere_ || exclusiveUser_ || (exclusive && sharedUsers_ > 0)) {
        return false;
    }
    if (exclusive) {
        exclusiveUser_ = true;
    } else {
        ++sharedUsers_;
    }
    return true;
}

void VirtualDrive::release(bool exclusive) {
    Lock lock(mutex_);
    if (exclusive) {
        exclusiveUser_ = false;
    } else if (sharedUsers_ > 0) {
        --sharedUsers_;
    }
}

void VirtualDrive::setUsedElsewhere(bool used) {
    Lock lock(mutex_);
    usedElsewhere_ = used;
}

ScsiOutcome VirtualDrive::good(std::uint32_t transferred) const {
    ScsiOutcome o;
    o.transferred = transferred;
    return o;
}

// Builds fixed-format sense data with response code 0x70. When information is zero or more, bit
// 0x80 is set and the value goes into bytes 3..6, usually the failing LBA; a negative value leaves
// them zero.
ScsiOutcome VirtualDrive::check(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq,
                                std::int64_t information) {
    ScsiOutcome o;
    o.status = scsi_status::kError;
    o.sense[0] = 0x70;
    if (information >= 0) {
        o.sense[0] |= 0x80;
        put32(&o.sense[3], static_cast<std::uint32_t>(information));
    }
    o.sense[2] = key;
    o.sense[7] = 10;  // the standard 18-byte form; the request keeps the first 14
    o.sense[12] = asc;
    o.sense[13] = ascq;
    return o;
}

// The order matters: an open tray is reported before a missing disc, and both come before the
// becoming-ready wait.
bool VirtualDrive::readyLocked(ScsiOutcome& failure) {
    if (trayOpen_) {
        failure = check(sense_key::kNotReady, 0x3A, 0x02);
        return false;
    }
    if (!disc_ || faults_.noDisc) {
        failure = check(sense_key::kNotReady, 0x3A, 0x01);
        return false;
    }
    if (clock_.nowMs() < readyAtMs_) {
        failure = check(sense_key::kNotReady, 0x04, 0x01);
        return false;
    }
    return true;
}

// True when any data track overlaps sectors lba..lba+count-1; for example, lba 100 with count 10
// overlaps a data track starting at 109.
bool VirtualDrive::touchesDataLocked(std::int32_t lba, std::int32_t count) const {
    if (!disc_) {
        return false;
    }
    for (const ImageTrack& t : disc_->tracks()) {
        if (t.data && t.start <= lba + count - 1 && disc_->trackEnd(t) >= lba) {
            return true;
        }
    }
    return false;
}

// The position moves forward by kSectorsPerSecond per second from playSinceMs_; reaching playEnd_
// holds it there and marks the play completed.
void VirtualDrive::updatePlayLocked() {
    if (audio_ != AudioStatus::Playing) {
        return;
    }
    const std::int64_t elapsed = clock_.nowMs() - playSinceMs_;
    const std::int64_t pos = playFrom_ + elapsed * kSectorsPerSecond / 1000;
    if (pos >= playEnd_) {
        position_ = playEnd_;
        audio_ = AudioStatus::Completed;
    } else {
        position_ = static_cast<std::int32_t>(pos);
    }
}

ScsiOutcome VirtualDrive::playLocked(std::int32_t start, std::int32_t end) {
    ScsiOutcome failure;
    if (!readyLocked(failure)) {
        return failure;
    }
    // An empty or reversed range succeeds without starting anything.
    if (end <= start) {
        return good();
    }
    if (start < 0 || end > disc_->leadOut()) {
        return check(sense_key::kIllegalRequest, 0x21, 0x00, start);
    }
    // Only the start must lie in an audio track; the end may run on into later tracks.
    const ImageTrack* t = disc_->trackAt(start);
    if (t == nullptr || t->data) {
        return check(sense_key::kIllegalRequest, 0x64, 0x00, start);
    }
    audio_ = AudioStatus::Playing;
    playFrom_ = start;
    playEnd_ = end;
    playSinceMs_ = clock_.nowMs();
    // playSegment_ goes up for each new stretch of sound, resumes included, so PlayStates from
    // different stretches differ in segment.
    ++playSegment_;
    position_ = start;
    return good();
}

ScsiOutcome VirtualDrive::play(std::int32_t start, std::int32_t end) {
    Lock lock(mutex_);
    return playLocked(start, end);
}

ScsiOutcome VirtualDrive::pause() {
    Lock lock(mutex_);
    return pauseLocked();
}

// Pausing a play that is already paused succeeds; any other state that is not playing is refused.
ScsiOutcome VirtualDrive::pauseLocked() {
    updatePlayLocked();
    if (audio_ == AudioStatus::Playing || audio_ == AudioStatus::Paused) {
        audio_ = AudioStatus::Paused;
        return good();
    }
    return check(sense_key::kIllegalRequest, 0x2C, 0x00);
}

ScsiOutcome VirtualDrive::resume() {
    Lock lock(mutex_);
    return resumeLocked();
}

ScsiOutcome VirtualDrive::resumeLocked() {
    updatePlayLocked();
    if (audio_ == AudioStatus::Paused) {
        audio_ = AudioStatus::Playing;
        // Resuming restarts the timing from the paused position, so the time spent paused is not
        // counted.
        playFrom_ = position_;
        playSinceMs_ = clock_.nowMs();
        ++playSegment_;
        return good();
    }
    if (audio_ == AudioStatus::Playing) {
        return good();
    }
    return check(sense_key::kIllegalRequest, 0x2C, 0x00);
}

void VirtualDrive::stop() {
    Lock lock(mutex_);
    updatePlayLocked();
    audio_ = AudioStatus::NoStatus;
}

std::int32_t VirtualDrive::playPosition() {
    Lock lock(mutex_);
    updatePlayLocked();
    return position_;
}

VirtualDrive::PlayState VirtualDrive::playState() {
    return playStateAt(clock_.nowMs());
}

VirtualDrive::PlayState VirtualDrive::playStateAt(std::int64_t atMs) {
    Lock lock(mutex_);
    updatePlayLocked();
    PlayState state;
    // Byte offsets are sector numbers times kImageSectorBytes.
    state.fromByte = std::int64_t{playFrom_} * kImageSectorBytes;
    state.sinceMs = playSinceMs_;
    state.segment = playSegment_;
    if (audio_ != AudioStatus::Playing) {
        // The sound ended where the play stopped or completed.
        state.endByte = std::int64_t{position_} * kImageSectorBytes;
        state.nowByte = state.endByte;
        return state;
    }
    state.playing = true;
    state.endByte = std::int64_t{playEnd_} * kImageSectorBytes;
    // nowByte is computed for atMs, which may differ from the time updatePlayLocked just used, and
    // is capped at endByte.
    const std::int64_t elapsed = atMs - playSinceMs_;
    state.nowByte = std::min(
        state.endByte, state.fromByte + elapsed * kImageSectorBytes * kSectorsPerSecond / 1000);
    return state;
}

AudioStatus VirtualDrive::audioStatus() {
    Lock lock(mutex_);
    updatePlayLocked();
    return audio_;
}

ScsiOutcome VirtualDrive::readRaw(std::int32_t lba, std::uint32_t count, std::uint8_t* out) {
    Lock lock(mutex_);
    const std::int64_t now = clock_.nowMs();
    // Accepts any sector kind in raw form, with the buffer taken as count full sectors.
    ScsiOutcome o = readLocked(lba, count, out, count * kImageSectorBytes, 0, false);
    // The same pace as the SCSI reads: the set speed, then the slow answer.
    double done = static_cast<double>(now);
    // With a speed fault, reads queue: each starts when the drive is free and lasts count sectors
    // at speed times real time, so kSectorsPerSecond sectors at speed 2 take 500 ms.
    if (faults_.speed > 0.0 && o.status == scsi_status::kDone) {
        const double ms = static_cast<double>(count) * 1000.0 / (kSectorsPerSecond * faults_.speed);
        busyUntilMs_ = std::max(busyUntilMs_, done) + ms;
        done = busyUntilMs_;
    }
    // Rounded up to a whole millisecond, then slowMs is added on top.
    o.completeAtMs = static_cast<std::int64_t>(done + 0.999) + faults_.slowMs;
    return o;
}

ScsiOutcome VirtualDrive::readLocked(std::int32_t lba, std::uint32_t count, std::uint8_t* out,
                                     std::uint32_t capacity, int sectorKind, bool userDataOnly,
                                     bool withC2) {
    ScsiOutcome failure;
    if (!readyLocked(failure)) {
        return failure;
    }
    const DiscImage& disc = *disc_;
    const std::int64_t end = std::int64_t{lba} + count;
    // The range is checked in 64 bits, so lba plus count cannot overflow; the sense information
    // carries the failing lba.
    if (lba < 0 || end > disc.leadOut()) {
        return check(sense_key::kIllegalRequest, 0x21, 0x00, lba);
    }
    // A zero count succeeds before any fault or buffer check.
    if (count == 0) {
        return good();
    }
    // A timeout sector anywhere in the range means the whole command never completes, and it is
    // checked before any error fault.
    for (std::int32_t s : faults_.timeoutSectors) {
        if (s >= lba && s < end) {
            ScsiOutcome o;
            o.neverCompletes = true;
            return o;
        }
    }
    for (std::size_t i = 0; i < faults_.errors.size(); ++i) {
        const SectorErrorFault& e = faults_.errors[i];
        // A negative failCount fails every time; otherwise the fault fails that many overlapping
        // reads and then lets them through. The sense names the first failing sector in the range.
        if (e.first < end && e.last >= lba && (e.failCount < 0 || errorHits_[i] < e.failCount)) {
            ++errorHits_[i];
            return check(sense_key::kMediumError, 0x11, 0x00, std::max(lba, e.first));
        }
    }
    // Sector sizes: audio is always 2352 bytes; data 2048 when only user data is asked.
    bool allRaw = true;
    std::uint64_t needed = 0;
    for (const ImageTrack& t : disc.tracks()) {
        const std::int64_t from = std::max<std::int64_t>(t.start, lba);
        const std::int64_t to = std::min<std::int64_t>(disc.trackEnd(t) + 1, end);
        if (from >= to) {
            continue;
        }
        // sectorKind 1 refuses data tracks, 2 refuses audio tracks, and 0 accepts both; the sense
        // names the first sector of the refused track in range.
        if ((sectorKind == 1 && t.data) || (sectorKind == 2 && !t.data)) {
            return check(sense_key::kIllegalRequest, 0x64, 0x00, from);
        }
        const bool user = t.data && userDataOnly;
        allRaw = allRaw && !user;
        needed += static_cast<std::uint64_t>(to - from) * (user ? 2048u : 2352u);
    }
    // C2 pointers are only given with fully raw sectors.
    if (withC2 && !allRaw) {
        return check(sense_key::kIllegalRequest, 0x24, 0x00);
    }
    if (withC2) {
        needed += std::uint64_t{count} * kC2Bytes;
    }
    // The caller's buffer must hold every byte that is needed, or nothing is read.
    if (out == nullptr || needed > capacity) {
        return check(sense_key::kIllegalRequest, 0x24, 0x00);
    }
    std::uint32_t n = count;
    for (std::int32_t s : faults_.shortSectors) {
        if (s >= lba && s < end) {
            // A short sector cuts the transfer just before it: lba 100, count 10 and a short
            // sector at 104 deliver 4 sectors.
            n = std::min(n, s > lba ? static_cast<std::uint32_t>(s - lba) : count - 1);
        }
    }
    std::uint32_t bytes = 0;
    if (allRaw) {
        std::int64_t shift = 0;
        if (faults_.jitterFrames > 0) {
            const auto span = static_cast<std::uint32_t>(2 * faults_.jitterFrames + 1);
            // Jitter picks a shift from -jitterFrames to +jitterFrames from the seeded generator;
            // jitterFrames 2 gives 5 choices.
            shift = static_cast<std::int64_t>(random_() % span) - faults_.jitterFrames;
        }
        bytes = n * kImageSectorBytes;
        // A drive with read offset N delivers at raw position p + N the sample of p.
        shift -= faults_.readOffset;
        // The shift counts 4-byte frames, so a readOffset of 6 with no jitter reads from 24 bytes
        // before the sector.
        if (!disc.read(std::int64_t{lba} * kImageSectorBytes + shift * 4, bytes, out)) {
            return check(sense_key::kMediumError, 0x11, 0x00, lba);
        }
        if (faults_.swapBytes) {
            for (std::uint32_t i = 0; i + 1 < bytes; i += 2) {
                std::swap(out[i], out[i + 1]);
            }
        }
        if (withC2) {
            // Each sector moves up to make room for the pointers behind it, last first.
            for (std::uint32_t i = n; i-- > 0;) {
                // Working from the last sector down means no move overwrites a sector that has not
                // moved yet, since the C2 layout is wider.
                std::uint8_t* sector = out + std::size_t{i} * (kImageSectorBytes + kC2Bytes);
                std::memmove(sector, out + std::size_t{i} * kImageSectorBytes, kImageSectorBytes);
                std::memset(sector + kImageSectorBytes, 0, kC2Bytes);
            }
            bytes = n * (kImageSectorBytes + kC2Bytes);
        }
        // Damage is applied after the byte swap and the C2 spreading, using the stride of
        // whichever layout was built.
        damageC2Locked(lba, n, out, withC2);
    } else {
        // Mixed or user-data reads go one sector at a time through a single scratch sector, giving
        // 2048 bytes for data sectors and 2352 for audio; the jitter, offset, byte-swap and C2
        // faults do not apply here.
        scratch_.resize(kImageSectorBytes);
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::int32_t s = lba + static_cast<std::int32_t>(i);
            const ImageTrack* t = disc.trackAt(s);
            const bool user = t != nullptr && t->data && userDataOnly;
            if (!disc.read(std::int64_t{s} * kImageSectorBytes, kImageSectorBytes,
                           scratch_.data())) {
                return check(sense_key::kMediumError, 0x11, 0x00, s);
            }
            // Mode 1 user data follows the 12 sync and 4 header bytes.
            std::memcpy(out + bytes, scratch_.data() + (user ? 16 : 0),
                        user ? 2048 : kImageSectorBytes);
            bytes += user ? 2048 : kImageSectorBytes;
        }
    }
    return good(bytes);
}

void VirtualDrive::damageC2Locked(std::int32_t lba, std::uint32_t count, std::uint8_t* out,
                                  bool withC2) {
    const std::int64_t end = std::int64_t{lba} + count;
    const std::size_t stride = kImageSectorBytes + (withC2 ? kC2Bytes : 0);
    for (std::size_t f = 0; f < faults_.c2Errors.size(); ++f) {
        const SectorErrorFault& e = faults_.c2Errors[f];
        // Skips faults that lie outside the range or are used up; a hit counts once per read, not
        // once per sector.
        if (e.first >= end || e.last < lba || (e.failCount >= 0 && c2Hits_[f] >= e.failCount)) {
            continue;
        }
        ++c2Hits_[f];
        for (std::int64_t s = std::max<std::int64_t>(lba, e.first);
             s <= std::min<std::int64_t>(end - 1, e.last); ++s) {
            std::uint8_t* sector = out + static_cast<std::size_t>(s - lba) * stride;
            // Every 97th byte comes back wrong; bit 7 of pointer byte 0 stands for byte 0.
            for (std::size_t k = 0; k < static_cast<std::size_t>(kImageSectorBytes); k += 97) {
                sector[k] ^= 0xA5;
                if (withC2) {
                    sector[kImageSectorBytes + k / 8] |= static_cast<std::uint8_t>(0x80 >> (k % 8));
                }
            }
        }
    }
}

ScsiOutcome VirtualDrive::readWithSubchannelLocked(std::int32_t lba, std::uint32_t count,
                                                   std::uint8_t* out, std::uint32_t capacity,
                                                   int sectorKind, bool withSectors, bool raw) {
    // Each sector's answer is 96 raw P-W bytes or 16 formatted Q bytes, placed after the 2352
    // sector bytes when withSectors is set.
    const std::uint32_t subBytes = raw ? 96 : 16;
    const std::uint32_t sectorBytes = (withSectors ? kImageSectorBytes : 0) + subBytes;
    // A bad buffer still reports not ready first, so a missing disc takes priority over the size
    // error.
    if (out == nullptr || std::uint64_t{count} * sectorBytes > capacity) {
        ScsiOutcome failure;
        if (!readyLocked(failure)) {
            return failure;
        }
        return check(sense_key::kIllegalRequest, 0x24, 0x00);
    }
    std::vector<std::uint8_t> sectors(static_cast<std::size_t>(count) * kImageSectorBytes);
    // The faults' sequences (the jitter's steps, the failures counted per error) follow the
    // audio reads alone, so that a rip under faults stays the same whatever sub-channel
    // reads came before it.
    const std::mt19937 random = random_;
    const std::vector<int> errorHits = errorHits_;
    const std::vector<int> c2Hits = c2Hits_;
    ScsiOutcome o = readLocked(lba, count, sectors.data(),
                               static_cast<std::uint32_t>(sectors.size()), sectorKind, false);
    // Restoring the generator and counters undoes whatever the inner read moved forward.
    random_ = random;
    errorHits_ = errorHits;
    c2Hits_ = c2Hits;
    if (o.status != scsi_status::kDone || o.neverCompletes) {
        return o;
    }
    // Short-sector faults shorten this answer too, by whole sectors.
    const std::uint32_t n = o.transferred / kImageSectorBytes;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint8_t* at = out + std::size_t{i} * sectorBytes;
        if (withSectors) {
            std::memcpy(at, sectors.data() + std::size_t{i} * kImageSectorBytes, kImageSectorBytes);
            at += kImageSectorBytes;
        }
        const std::int32_t sector = lba + static_cast<std::int32_t>(i);
        const std::array<std::uint8_t, 12> q = qOfSector(*disc_, sector);
        if (raw) {
            // Bit 7 is P (set in a pause), bit 6 the Q bits, most significant first.
            const bool pause = disc_->positionAt(sector).index == 0;
            for (std::size_t b = 0; b < 96; ++b) {
                const bool bit = (q[b / 8] >> (7 - b % 8)) & 1;
                at[b] = static_cast<std::uint8_t>((pause ? 0x80 : 0x00) | (bit ? 0x40 : 0x00));
            }
        } else {
            std::memset(at, 0, 16);
            // Formatted Q is the 12 Q bytes padded with zeros to 16.
            std::memcpy(at, q.data(), q.size());
        }
    }
    return good(n * sectorBytes);
}

ScsiOutcome VirtualDrive::execute(const std::uint8_t* cdb, int cdbLength, DataDirection direction,
                                  std::uint8_t* buffer, std::uint32_t length) {
    Lock lock(mutex_);
    const std::int64_t now = clock_.nowMs();
    // The caller must pass a command block with at least as many bytes as the opcode's fields
    // read.
    const std::uint8_t op = cdb[0];
    ScsiOutcome o;
    std::int64_t readSectors = -1;
    std::int64_t trayMoveMs = 0;
    if (std::find(faults_.refusedOpcodes.begin(), faults_.refusedOpcodes.end(), op) !=
        faults_.refusedOpcodes.end()) {
        // The kernel's command filter (EPERM): the drive never sees the command.
        o.status = scsi_status::kInvalidCommand;
        o.completeAtMs = now;
        return o;
    }
    // A pending unit attention answers the next command but INQUIRY and GET EVENT STATUS
    // NOTIFICATION, and REQUEST SENSE reports it.
    if (attentionAsc_ != 0 && op != 0x12 && op != 0x4A) {
        const ScsiOutcome attention =
            check(sense_key::kUnitAttention, attentionAsc_, attentionAscq_);
        attentionAsc_ = 0;
        lastSense_ = attention.sense;
        // REQUEST SENSE goes on and answers with the attention just saved; every other command
        // fails with it.
        if (op != 0x03) {
            o = attention;
            o.completeAtMs = now + faults_.slowMs;
            return o;
        }
    }
    // With the ansi2 fault, the vendor reads and the 6-byte MODE SENSE and MODE SELECT are
    // refused.
    if (faults_.ansi2 && (op == 0xD4 || op == 0xD8 || op == 0x1A || op == 0x15)) {
        o = check(sense_key::kIllegalRequest, 0x20, 0x00);
        lastSense_ = o.sense;
        o.completeAtMs = now + faults_.slowMs;
        return o;
    }
    // Only the view that matches the direction gets the buffer; the other sees null and length
    // zero.
    const std::uint8_t* in = direction == DataDirection::Out ? buffer : nullptr;
    const std::uint32_t inLength = direction == DataDirection::Out ? length : 0;
    std::uint8_t* dataIn = direction == DataDirection::In ? buffer : nullptr;
    const std::uint32_t dataInLength = direction == DataDirection::In ? length : 0;
    switch (op) {
        case 0x00:  // TEST UNIT READY
            // readyLocked fills o with the failure when it returns false.
            o = readyLocked(o) ? good() : o;
            break;
        case 0x01:  // REZERO UNIT
            if (readyLocked(o)) {
                updatePlayLocked();
                audio_ = AudioStatus::NoStatus;
                position_ = 0;
                o = good();
            }
            break;
        case 0x03:
            o = requestSense(cdb, dataIn, dataInLength);
            break;
        case 0x12:
            o = inquiry(cdb, dataIn, dataInLength);
            break;
        case 0x15:
            o = modeSelect(cdb, false, in, inLength);
            break;
        case 0x55:
            o = modeSelect(cdb, true, in, inLength);
            break;
        case 0x1A:
            o = modeSense(cdb, false, dataIn, dataInLength);
            break;
        case 0x5A:
            o = modeSense(cdb, true, dataIn, dataInLength);
            break;
        case 0x1B: {  // START STOP UNIT
            const std::uint8_t action = cdb[4] & 0x03;
            updatePlayLocked();
            // Action 2 ejects unless removal is prevented, 3 loads, 1 starts and reports
            // readiness, and 0 stops play.
            if (action == 0x02 && removalPrevented_) {
                o = check(sense_key::kIllegalRequest, 0x53, 0x02);  // medium removal prevented
            } else if (action == 0x02) {
                trayOpen_ = true;
                audio_ = AudioStatus::NoStatus;
                o = good();
            } else if (action == 0x03) {
                // A tray that moves in takes its time, as a real one does: the read
                // method's eject button tells an open tray from a closed one by it.
                if (trayOpen_) {
                    trayMoveMs = kTrayLoadMs;
                    trayClosedLocked();
                }
                trayOpen_ = false;
                o = good();
            } else if (action == 0x01) {
                o = readyLocked(o) ? good() : o;
            } else {
                audio_ = AudioStatus::NoStatus;
                o = good();
            }
            break;
        }
        case 0x1E:  // PREVENT ALLOW MEDIUM REMOVAL
            removalPrevented_ = (cdb[4] & 0x01) != 0;
            o = good();
            break;
        case 0x2B:  // SEEK(10)
            o = good();
            break;
        case 0x25:
            o = readCapacity(dataIn, dataInLength);
            break;
        case 0x28: {  // READ(10): the block length of the last MODE SELECT decides the form
            const std::int32_t lba = static_cast<std::int32_t>(be32(cdb + 2));
            const std::uint32_t count = be16(cdb + 7);
            readSectors = count;
            // After a MODE SELECT of kImageSectorBytes blocks, READ(10) returns raw sectors of any
            // kind; otherwise it returns 2048-byte user data from data tracks and refuses audio.
            const bool raw = blockLength_ == static_cast<std::uint32_t>(kImageSectorBytes);
            o = readLocked(lba, count, dataIn, dataInLength, raw ? 0 : 2, !raw);
            break;
        }
        case 0xBE: {  // READ CD
            // Bits 2..4 of byte 1 give the expected sector type: 0 accepts any, 1 maps to
            // sectorKind 1, 2..5 map to sectorKind 2, and anything above 5 is refused.
            const int type = (cdb[1] >> 2) & 0x07;
            const std::uint8_t fields = cdb[9] & 0xF8;
            const std::int32_t lba = static_cast<std::int32_t>(be32(cdb + 2));
            const std::uint32_t count = be24(cdb + 6);
            readSectors = count;
            // A CD-DA sector has only its 2352 bytes of audio: the header and error fields
            // asked for beside the user data do not exist there, and are ignored (as
            // cd-paranoia's 78h asks). A data sector gets them only with the sync field.
            const bool partial = fields != 0 && fields != 0x10 && !(fields & 0x80);
            const bool audioOnly = partial && (fields & 0x10) != 0 &&
                                   !touchesDataLocked(lba, static_cast<std::int32_t>(count));
            // C2 error field: 01b, the 294 bytes of pointers, from a drive that has them.
            const int c2Field = (cdb[9] >> 1) & 0x03;
            const bool withC2 = c2Field == 1 && faults_.c2Pointers;
            const int subchannel = cdb[10] & 0x07;
            // Refused: reserved bits set in byte 10, an unknown sub-channel choice, header or
            // error fields over a range that touches data, a C2 request the drive cannot meet, or
            // C2 together with sub-channel.
            if (type > 5 || (cdb[10] & 0xF8) != 0 || subchannel > 2 || (partial && !audioOnly) ||
                (c2Field != 0 && !withC2) || (withC2 && subchannel != 0)) {
                o = check(sense_key::kIllegalRequest, 0x24, 0x00);
            } else if (subchannel != 0) {
                // Each whole sector (or none) is followed by its sub-channel: formatted Q
                // or the raw P-W bytes.
                const bool whole = fields != 0;
                // With sub-channel, the sector fields must be either all of them (0xF8 or 0xF0) or
                // user data of audio-only sectors.
                if (whole && fields != 0xF8 && fields != 0xF0 &&
                    !(fields == 0x10 &&
                      !touchesDataLocked(lba, static_cast<std::int32_t>(count)))) {
                    o = check(sense_key::kIllegalRequest, 0x24, 0x00);
                } else {
                    o = readWithSubchannelLocked(lba, count, dataIn, dataInLength,
                                                 type == 0 ? 0 : (type == 1 ? 1 : 2), whole,
                                                 subchannel == 1);
                }
            } else if (fields == 0) {
                // No fields and no sub-channel transfers nothing, so only readiness is checked.
                o = readyLocked(o) ? good() : o;
            } else {
                // Fields 0x10 asks for user data only, which cuts data sectors down to 2048 bytes.
                o = readLocked(lba, count, dataIn, dataInLength,
                               type == 0 ? 0 : (type == 1 ? 1 : 2), fields == 0x10, withC2);
            }
            break;
        }
        case 0xD8: {  // vendor CD-DA read, 12 bytes
            const std::int32_t lba = static_cast<std::int32_t>(be32(cdb + 2));
            const std::uint32_t count = be32(cdb + 6);
            readSectors = count;
            o = readLocked(lba, count, dataIn, dataInLength, 0, false);
            break;
        }
        case 0xD4: {  // vendor CD-DA read, 10-byte (NEC) and 12-byte (Panasonic) forms
            const std::int32_t lba = static_cast<std::int32_t>(be32(cdb + 2));
            // The 12-byte form takes a 32-bit count from byte 6; the 10-byte form takes 16 bits
            // from byte 7.
            const std::uint32_t count = cdbLength >= 12 ? be32(cdb + 6) : be16(cdb + 7);
            readSectors = count;
            o = readLocked(lba, count, dataIn, dataInLength, 0, false);
            break;
        }
        case 0x43:
            o = readToc(cdb, dataIn, dataInLength);
            break;
        case 0x42:
            o = readSubChannel(cdb, dataIn, dataInLength);
            break;
        case 0x45:  // PLAY AUDIO(10)
            o = playLocked(static_cast<std::int32_t>(be32(cdb + 2)),
                           static_cast<std::int32_t>(be32(cdb + 2) + be16(cdb + 7)));
            break;
        case 0xA5:  // PLAY AUDIO(12)
            o = playLocked(static_cast<std::int32_t>(be32(cdb + 2)),
                           static_cast<std::int32_t>(be32(cdb + 2) + be32(cdb + 6)));
            break;
        case 0x47:  // PLAY AUDIO MSF
            // Bytes 3..5 give the start MSF and bytes 6..8 the end.
            o = playLocked(msfToSector(Msf{cdb[3], cdb[4], cdb[5]}),
                           msfToSector(Msf{cdb[6], cdb[7], cdb[8]}));
            break;
        case 0x4A:  // GET EVENT STATUS NOTIFICATION, polled; the media class only
            // Requests with the polled bit clear are refused.
            if ((cdb[1] & 0x01) == 0) {
                o = check(sense_key::kIllegalRequest, 0x24, 0x00);
            } else {
                std::array<std::uint8_t, 8> d{};
                d[1] = 6;
                d[3] = 0x10;  // supported: media
                if ((cdb[4] & 0x10) != 0) {
                    d[2] = 0x04;
                    // The media status byte is 1 when the tray is open, 2 when it is closed with a
                    // disc present, and 0 otherwise.
                    d[5] = static_cast<std::uint8_t>(
                        trayOpen_ ? 0x01 : (disc_ && !faults_.noDisc ? 0x02 : 0x00));
                } else {
                    d[2] = 0x80;  // no event available
                }
                o = good(deliver(d.data(), d.size(), be16(cdb + 7), dataIn, dataInLength));
            }
            break;
        case 0x4B:  // PAUSE / RESUME
            // Bit 0 of byte 8 set means resume; clear means pause.
            o = (cdb[8] & 0x01) ? resumeLocked() : pauseLocked();
            break;
        case 0x4E:  // STOP PLAY/SCAN
            updatePlayLocked();
            audio_ = AudioStatus::NoStatus;
            o = good();
            break;
        case 0xBB:
            o = setSpeed(cdb);
            break;
        case 0xAC:  // GET PERFORMANCE, performance data: one descriptor over the whole disc
            if (cdb[10] != 0x00) {
                o = check(sense_key::kIllegalRequest, 0x24, 0x00);
            } else if (readyLocked(o)) {
                std::array<std::uint8_t, 24> d{};
                put32(&d[0], 20);
                put32(&d[12], static_cast<std::uint32_t>(speedKBps_));
                put32(&d[16], static_cast<std::uint32_t>(disc_->leadOut() - 1));
                put32(&d[20], static_cast<std::uint32_t>(speedKBps_));
                // The allocation counts an 8-byte header plus 16 bytes for each descriptor
                // requested.
                const std::uint32_t wanted = 8 + 16 * be16(cdb + 8);
                o = good(deliver(d.data(), d.size(), wanted, dataIn, dataInLength));
            }
            break;
        default:
            o = check(sense_key::kIllegalRequest, 0x20, 0x00);
            break;
    }
    // Only successful read commands count toward resetAfterReads.
    if (readSectors >= 0 && o.status == scsi_status::kDone && faults_.resetAfterReads > 0 &&
        ++readsSinceReset_ >= faults_.resetAfterReads) {
        // A bus reset, as after the kernel's error recovery: the next command hears of it.
        readsSinceReset_ = 0;
        attentionAsc_ = 0x29;
        attentionAscq_ = 0x00;
        // The reset also puts the block length back to 2048 and the speed back to kMaxSpeedKBps.
        blockLength_ = 2048;
        speedKBps_ = kMaxSpeedKBps;
    }
    // Every command except REQUEST SENSE replaces the saved sense: it is cleared on success and
    // holds the failure's sense otherwise.
    if (op != 0x03) {
        lastSense_ =
            o.status == scsi_status::kDone ? std::array<std::uint8_t, kSenseLength>{} : o.sense;
    }
    double done = static_cast<double>(now);
    // Only successful reads of at least one sector take drive time; a tray load adds kTrayLoadMs
    // on top.
    if (readSectors > 0 && faults_.speed > 0.0 && o.status == scsi_status::kDone) {
        const double ms =
            static_cast<double>(readSectors) * 1000.0 / (kSectorsPerSecond * faults_.speed);
        busyUntilMs_ = std::max(busyUntilMs_, done) + ms;
        done = busyUntilMs_;
    }
    o.completeAtMs = static_cast<std::int64_t>(done + 0.999) + faults_.slowMs + trayMoveMs;
    return o;
}

std::string VirtualDrive::model() const {
    Lock lock(mutex_);
    return vendorOf(faults_) + " " + productOf(faults_);
}

ScsiOutcome VirtualDrive::inquiry(const std::uint8_t* cdb, std::uint8_t* buffer,
                                  std::uint32_t length) {
    // EVPD requests are refused.
    if (cdb[1] & 0x01) {
        return check(sense_key::kIllegalRequest, 0x24, 0x00);
    }
    std::array<std::uint8_t, 36> d{};
    d[0] = 0x05;  // CD-ROM
    d[1] = 0x80;  // removable
    // The version and response-format bytes change with the scsi or ansi2 fault.
    const bool scsi2 = faults_.scsi || faults_.ansi2;
    d[2] = scsi2 ? 0x02 : 0x00;
    d[3] = scsi2 ? 0x02 : 0x32;
    d[4] = 31;
    putPadded(&d[8], vendorOf(faults_), 8);
    putPadded(&d[16], productOf(faults_), 16);
    putPadded(&d[32], faults_.revision.empty() ? "1.0" : faults_.revision, 4);
    // The allocation is the single byte 4 of the command block.
    return good(deliver(d.data(), d.size(), cdb[4], buffer, length));
}

ScsiOutcome VirtualDrive::readToc(const std::uint8_t* cdb, std::uint8_t* buffer,
                                  std::uint32_t length) {
    ScsiOutcome failure;
    if (!readyLocked(failure)) {
        return failure;
    }
    const bool msf = (cdb[1] & 0x02) != 0;
    int format = cdb[2] & 0x0F;
    // Format 0 in byte 2 falls back to the top two bits of byte 9.
    if (format == 0) {
        format = cdb[9] >> 6;
    }
    const std::uint32_t allocation = be16(cdb + 7);
    const DiscImage& disc = *disc_;
    std::array<std::uint8_t, 4 + 8 * 101> d{};
    std::uint32_t size = 4;
    if (format == 0) {
        const int from = cdb[6];
        // A start track beyond the last one is refused, except 0xAA, which returns only the
        // lead-out descriptor.
        if (from > disc.lastTrack() && from != 0xAA) {
            return check(sense_key::kIllegalRequest, 0x24, 0x00);
        }
        d[2] = static_cast<std::uint8_t>(disc.firstTrack());
        d[3] = static_cast<std::uint8_t>(disc.lastTrack());
        auto descriptor = [&](int number, bool data, std::int32_t start) {
            std::uint8_t* p = &d[size];
            // The control byte is 0x10, plus 0x04 on data tracks.
            p[1] = static_cast<std::uint8_t>(0x10 | (data ? 0x04 : 0x00));
            p[2] = static_cast<std::uint8_t>(number);
            putAddress(p + 4, start, msf);
            size += 8;
        };
        for (const ImageTrack& t : disc.tracks()) {
            if (t.number >= from && from != 0xAA) {
                descriptor(t.number, t.data, t.start);
            }
        }
        // The lead-out descriptor always closes the list.
        descriptor(0xAA, disc.tracks().back().data, disc.leadOut());
    } else if (format == 1) {  // session information: one session
        d[2] = 1;
        d[3] = 1;
        d[5] = static_cast<std::uint8_t>(0x10 | (disc.tracks().front().data ? 0x04 : 0x00));
        d[6] = static_cast<std::uint8_t>(disc.firstTrack());
        putAddress(&d[8], disc.tracks().front().start, msf);
        size = 12;
    } else if (format == 5) {
        std::vector<std::uint8_t> text = cdTextAnswer(disc);
        if (text.empty()) {
            // Without CD-Text the answer is a bare 4-byte header whose length field says 2.
            text.assign(4, 0);
            put16(text.data(), 2);
        }
        return good(deliver(text.data(), static_cast<std::uint32_t>(text.size()), allocation,
                            buffer, length));
    } else {
        return check(sense_key::kIllegalRequest, 0x24, 0x00);
    }
    // The length field leaves out its own two bytes: a disc with 2 tracks gives 4 + 3 * 8 = 28
    // bytes and a length of 26.
    put16(&d[0], size - 2);
    return good(deliver(d.data(), size, allocation, buffer, length));
}

ScsiOutcome VirtualDrive::readSubChannel(const std::uint8_t* cdb, std::uint8_t* buffer,
                                         std::uint32_t length) {
    ScsiOutcome failure;
    if (!readyLocked(failure)) {
        return failure;
    }
    const bool msf = (cdb[1] & 0x02) != 0;
    const bool subQ = (cdb[2] & 0x40) != 0;
    const int format = cdb[3];
    const std::uint32_t allocation = be16(cdb + 7);
    updatePlayLocked();
    std::array<std::uint8_t, 48> d{};
    // Byte 1 carries the AudioStatus value as it stands before the reset below.
    d[1] = static_cast<std::uint8_t>(audio_);
    // Completion and error are reported once, as drives do.
    if (audio_ == AudioStatus::Completed || audio_ == AudioStatus::Error) {
        audio_ = AudioStatus::NoStatus;
    }
    std::uint32_t size = 4;
    if (subQ) {
        if (format == 1) {
            const DiscImage& disc = *disc_;
            const std::int32_t pos = position_;
            // Inside the pregap of the next track the Q channel already names that track.
            const DiscImage::SubchannelPosition q =
                disc.positionAt(std::min(pos, disc.leadOut() - 1));
            const ImageTrack* t = disc.track(q.track);
            const int index = q.index;
            d[4] = 0x01;
            d[5] = static_cast<std::uint8_t>(0x10 | (t != nullptr && t->data ? 0x04 : 0x00));
            d[6] = static_cast<std::uint8_t>(t != nullptr ? t->number : 0);
            d[7] = static_cast<std::uint8_t>(index);
            putAddress(&d[8], pos, msf);
            // Inside a pregap the relative address is negative; the MSF form gives its size, and
            // the LBA form stores it as a two's-complement value.
            const std::int32_t relative = t != nullptr ? pos - t->start : 0;
            if (msf) {
                const Msf m = framesToMsf(relative < 0 ? -relative : relative);
                d[13] = static_cast<std::uint8_t>(m.minutes);
                d[14] = static_cast<std::uint8_t>(m.seconds);
                d[15] = static_cast<std::uint8_t>(m.frames);
            } else {
                put32(&d[12], static_cast<std::uint32_t>(relative));
            }
            size = 16;
        } else if (format == 2 || format == 3) {
            // Without a catalogue number or ISRC on the disc the valid bits stay clear.
            d[4] = static_cast<std::uint8_t>(format);
            size = 24;
            // Format 2 with no catalogue number leaves everything after the header at zero.
            if (format == 2 && !disc_->catalogueNumber().empty()) {
                d[8] = 0x80;
                putPadded(&d[9], disc_->catalogueNumber(), 13);
            } else if (format == 3) {
                d[6] = cdb[6];
                const ImageTrack* t = disc_->track(cdb[6]);
                if (t == nullptr) {
                    return check(sense_key::kIllegalRequest, 0x24, 0x00);
                }
                d[5] = static_cast<std::uint8_t>(0x30 | t->control | (t->data ? 0x04 : 0x00));
                // The neighbourIsrc fault reports the next track's ISRC when that track exists.
                const ImageTrack* named = faults_.neighbourIsrc && disc_->track(cdb[6] + 1)
                                              ? disc_->track(cdb[6] + 1)
                                              : t;
                if (!named->isrc.empty()) {
                    d[8] = 0x80;
                    putPadded(&d[9], named->isrc, 12);
                }
            }
        } else {
            return check(sense_key::kIllegalRequest, 0x24, 0x00);
        }
    }
    // The length field leaves out the 4-byte header.
    put16(&d[2], size - 4);
    return good(deliver(d.data(), size, allocation, buffer, length));
}

ScsiOutcome VirtualDrive::modeSense(const std::uint8_t* cdb, bool ten, std::uint8_t* buffer,
                                    std::uint32_t length) {
    const int page = cdb[2] & 0x3F;
    // The 6-byte form includes an 8-byte block descriptor unless byte 1 bit 3 is set; the 10-byte
    // form never includes one.
    const bool blockDescriptor = !ten && !(cdb[1] & 0x08);
    const std::uint32_t allocation = ten ? be16(cdb + 7) : cdb[4];
    std::array<std::uint8_t, 128> d{};
    std::uint32_t size = ten ? 8 : 4;
    if (blockDescriptor) {
        std::uint8_t* b = &d[size];
        // Only the block length is filled in, in bytes 5..7 of the descriptor.
        b[5] = static_cast<std::uint8_t>(blockLength_ >> 16);
        b[6] = static_cast<std::uint8_t>(blockLength_ >> 8);
        b[7] = static_cast<std::uint8_t>(blockLength_);
        size += 8;
    }
    const bool all = page == 0x3F;
    // Page 0 is accepted but adds no page data.
    bool known = page == 0x00 || all;
    if (page == 0x01 || all) {  // read error recovery
        d[size] = 0x01;
        d[size + 1] = 0x06;
        size += 8;
        known = true;
    }
    if (page == 0x2A || all) {  // capabilities and mechanical status
        std::uint8_t* p = &d[size];
        p[0] = 0x2A;
        p[1] = 0x12;
        p[4] = 0x01;  // plays audio
        p[5] = static_cast<std::uint8_t>(
            0x03 |
            (faults_.c2Pointers ? 0x10 : 0x00));  // CD-DA commands, accurate stream, C2 pointers
        // Tray loader, eject, and a door lock with its state: the kernel's cdrom driver
        // unlocks before its eject only for a drive that says it can lock.
        p[6] = static_cast<std::uint8_t>(0x29 | (removalPrevented_ ? 0x02 : 0x00));
        // With obsoleteSpeeds, both speed fields stay zero.
        if (!faults_.obsoleteSpeeds) {
            put16(p + 8, kMaxSpeedKBps);
            put16(p + 14, static_cast<std::uint32_t>(speedKBps_));
        }
        put16(p + 10, 256);  // volume levels
        put16(p + 12, 128);  // buffer, kB
        size += 20;
        known = true;
    }
    // Any page other than 0, 1, 0x2A or 0x3F is refused.
    if (!known) {
        return check(sense_key::kIllegalRequest, 0x24, 0x00);
    }
    if (ten) {
        put16(&d[0], size - 2);
        put16(&d[6], blockDescriptor ? 8 : 0);
    } else {
        // The 6-byte header's length field leaves out its own byte; the 10-byte header's leaves
        // out its own two.
        d[0] = static_cast<std::uint8_t>(size - 1);
        d[3] = blockDescriptor ? 8 : 0;
    }
    return good(deliver(d.data(), size, allocation, buffer, length));
}

ScsiOutcome VirtualDrive::modeSelect(const std::uint8_t* cdb, bool ten, const std::uint8_t* buffer,
                                     std::uint32_t length) {
    const std::uint32_t listLength = ten ? be16(cdb + 7) : cdb[4];
    const std::uint32_t header = ten ? 8 : 4;
    // An empty parameter list changes nothing.
    if (listLength == 0) {
        return good();
    }
    if (buffer == nullptr || length < listLength || listLength < header) {
        return check(sense_key::kIllegalRequest, 0x1A, 0x00);
    }
    const std::uint32_t descriptors = ten ? be16(buffer + 6) : buffer[3];
    // Only no descriptor, or exactly one 8-byte descriptor, is accepted.
    if ((descriptors != 0 && descriptors != 8) || header + descriptors > listLength) {
        return check(sense_key::kIllegalRequest, 0x26, 0x00);
    }
    std::uint32_t newBlockLength = blockLength_;
    if (descriptors == 8) {
        // The block length comes from bytes 5..7 of the descriptor and must be 2048 or
        // kImageSectorBytes.
        newBlockLength = be24(buffer + header + 5);
        if (newBlockLength != 2048 &&
            newBlockLength != static_cast<std::uint32_t>(kImageSectorBytes)) {
            return check(sense_key::kIllegalRequest, 0x26, 0x00);
        }
    }
    // Pages (speed, error recovery, vendor pages) are accepted as long as they are whole.
    std::uint32_t at = header + descriptors;
    // Each page is skipped by its length byte, so a page of length 6 takes 8 bytes; stopping past
    // the list end means a page was cut short.
    while (at + 2 <= listLength) {
        at += 2u + buffer[at + 1];
    }
    if (at > listLength) {
        return check(sense_key::kIllegalRequest, 0x26, 0x00);
    }
    // The new block length is kept only when the whole list is valid.
    blockLength_ = newBlockLength;
    return good();
}

ScsiOutcome VirtualDrive::setSpeed(const std::uint8_t* cdb) {
    const std::uint32_t requested = be16(cdb + 2);
    // The fastest factor at or below the request wins; a request below every factor gets the
    // slowest, and 0xFFFF gets the fastest. A request of 1420 kB/s picks factor 8, which is 1411.
    int chosen = speedOfFactor(kSpeedFactors.front());
    for (int f : kSpeedFactors) {
        // Requests are rounded down to whole kB/s; allow for that.
        if (requested == 0xFFFF || static_cast<std::uint32_t>(speedOfFactor(f)) <= requested + 2) {
            chosen = speedOfFactor(f);
        }
    }
    speedKBps_ = chosen;
    return good();
}

ScsiOutcome VirtualDrive::requestSense(const std::uint8_t* cdb, std::uint8_t* buffer,
                                       std::uint32_t length) {
    std::array<std::uint8_t, 18> d{};
    // With no saved sense, a no-sense answer is built; either way the saved sense is cleared once
    // it has been read.
    if (lastSense_[0] != 0) {
        std::copy(lastSense_.begin(), lastSense_.end(), d.begin());
    } else {
        d[0] = 0x70;
        d[7] = 10;
    }
    lastSense_ = {};
    return good(deliver(d.data(), d.size(), cdb[4], buffer, length));
}

ScsiOutcome VirtualDrive::readCapacity(std::uint8_t* buffer, std::uint32_t length) {
    ScsiOutcome failure;
    if (!readyLocked(failure)) {
        return failure;
    }
    std::array<std::uint8_t, 8> d{};
    put32(&d[0], static_cast<std::uint32_t>(disc_->leadOut() - 1));
    put32(&d[4], blockLength_);
    // Always answers 8 bytes: the last sector before the lead-out and the current block length.
    return good(deliver(d.data(), d.size(), 8, buffer, length));
}

}  // namespace ps
