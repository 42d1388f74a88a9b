/*
 * Implements DiscImage's lookups over its track list, its byte reads over segments of memory or
 * open files, and the loader that picks between the demo disc and a CUE sheet. The lookups scan
 * tracks_ in stored order and take the last match, so they rely on tracks being added with rising
 * starts; read() likewise expects segments_ sorted and non-overlapping, as the builders add them.
 */
#include "virtual/disc_image.h"

#include <algorithm>
#include <cstring>

namespace ps {

DiscImage::~DiscImage() = default;

// Returns the last track whose start is at or before the sector, within [0, leadOut); a pregap
// thus counts as part of the track before it, and sectors before the first start give nullptr.
const ImageTrack* DiscImage::trackAt(std::int32_t sector) const {
    if (sector < 0 || sector >= leadOut_) {
        return nullptr;
    }
    const ImageTrack* found = nullptr;
    for (const ImageTrack& t : tracks_) {
        if (t.start <= sector) {
            found = &t;
        }
    }
    return found;
}

const ImageTrack* DiscImage::track(int number) const {
    for (const ImageTrack& t : tracks_) {
        if (t.number == number) {
            return &t;
        }
    }
    return nullptr;
}

// Ends one sector before the next track's start, which puts that track's pregap inside this one; a
// track not found among tracks_ but the last is treated as the last.
std::int32_t DiscImage::trackEnd(const ImageTrack& track) const {
    for (std::size_t i = 0; i + 1 < tracks_.size(); ++i) {
        if (&tracks_[i] == &track) {
            return tracks_[i + 1].start - 1;
        }
    }
    return leadOut_ - 1;
}

DiscImage::SubchannelPosition DiscImage::positionAt(std::int32_t sector) const {
    SubchannelPosition p;
    if (tracks_.empty()) {
        return p;
    }
    // In the lead-out the track is 0xAA and the relative time counts up from the lead-out.
    if (sector >= leadOut_) {
        p.track = 0xAA;
        p.relative = sector - leadOut_;
        p.control = tracks_.back().data ? 0x04 : 0x00;
        return p;
    }
    // A track's region begins at start minus its pregap without the session gap; current becomes
    // the last track whose region begins at or before the sector, falling back to the first track.
    const ImageTrack* current = &tracks_.front();
    for (const ImageTrack& t : tracks_) {
        if (sector >= t.start - (t.pregap - t.sessionGap) || &t == &tracks_.front()) {
            current = &t;
        }
    }
    p.track = current->number;
    p.control = static_cast<std::uint8_t>(current->control | (current->data ? 0x04 : 0x00));
    // A sector in a track's session gap lies in the earlier session's lead-out, whose control
    // follows the previous track.
    if (current != &tracks_.front() &&
        sector < current->start - (current->pregap - current->sessionGap)) {
        // Between two sessions: the first session's lead-out.
        p.track = 0xAA;
        p.control = (current - 1)->data ? 0x04 : 0x00;
        return p;
    }
    // In the pregap the relative time counts down to start: start 1000 and sector 900 give index
    // 0, relative 100.
    if (sector < current->start) {
        p.index = 0;
        p.relative = current->start - sector;
        return p;
    }
    p.relative = sector - current->start;
    // Each later index at or before the sector raises the index from 1.
    for (std::int32_t at : current->indexes) {
        if (sector >= at) {
            ++p.index;
        }
    }
    return p;
}

void DiscImage::addMemory(std::int64_t offset,
                          std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
    Segment s;
    s.offset = offset;
    s.length = static_cast<std::int64_t>(bytes->size());
    s.memory = bytes->data();
    s.keep = std::move(bytes);
    segments_.push_back(std::move(s));
}

void DiscImage::addFile(std::int64_t offset, std::int64_t length, std::shared_ptr<std::FILE> file,
                        std::int64_t fileOffset) {
    Segment s;
    s.offset = offset;
    s.length = length;
    s.file = std::move(file);
    s.fileOffset = fileOffset;
    segments_.push_back(std::move(s));
}

bool DiscImage::read(std::int64_t offset, std::size_t length, std::uint8_t* out) const {
    // Zero-filling first makes bytes no segment covers (silent gaps, negative offsets, past the
    // end) read as zeros.
    std::memset(out, 0, length);
    const std::int64_t end = offset + static_cast<std::int64_t>(length);
    // Segments are few and sorted; find the first that ends after the offset.
    auto it =
        std::upper_bound(segments_.begin(), segments_.end(), offset,
                         [](std::int64_t o, const Segment& s) { return o < s.offset + s.length; });
    for (; it != segments_.end() && it->offset < end; ++it) {
        const std::int64_t from = std::max(offset, it->offset);
        const std::int64_t to = std::min(end, it->offset + it->length);
        if (from >= to) {
            continue;
        }
        std::uint8_t* dest = out + (from - offset);
        const std::int64_t inSegment = from - it->offset;
        const auto count = static_cast<std::size_t>(to - from);
        if (it->memory != nullptr) {
            std::memcpy(dest, it->memory + inSegment, count);
        } else {
            // Seek and read share the FILE's position, so they run under the image's mutex as one
            // step.
            std::lock_guard lock(fileMutex_);
            std::FILE* f = it->file.get();
            if (std::fseek(f, static_cast<long>(it->fileOffset + inSegment), SEEK_SET) != 0 ||
                std::fread(dest, 1, count, f) != count) {
                return false;
            }
        }
    }
    return true;
}

std::shared_ptr<const DiscImage> loadDiscImage(const std::string& nameOrPath, std::string& error) {
    // An empty name or "demo" gives the shared demo disc; anything else is taken as a CUE sheet
    // path.
    if (nameOrPath.empty() || nameOrPath == "demo") {
        return demoDisc();
    }
    return loadCueSheet(nameOrPath, error);
}

}  // namespace ps
