/*
 * Turns a RipLogData record into the plain-text rip log, and checks such a log later. RipLogText
 * writes the header, settings, table of contents, disc ids, an optional image range and one block
 * per track, tallying each track's failures into the closing summary. Its last step hashes
 * everything written so far with SHA-256 and appends the digest after kRipLogChecksumLabel.
 * CheckRipLog recomputes that hash over all text before the last line, so both functions must
 * agree on where that line starts.
 */
#include "verify/rip_log.h"

#include <cstdio>

#include "verify/hashes.h"

namespace ps {

namespace {

// Eight upper-case hex digits, zero-padded: 0xABC gives "00000ABC".
std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// Unavailable, and any value the switch does not list, give a bare "unavailable" with no sums;
// every other verdict carries its v1 and v2 sums.
std::string ArLine(const ArTrackResult& r) {
    const std::string sums = " [v1 " + Hex(r.v1) + ", v2 " + Hex(r.v2) + "]";
    switch (r.result) {
        case ArResult::Accurate:
            return "accurate, confidence " + std::to_string(r.confidence) + " of " +
                   std::to_string(r.total) + " (" + r.version + ")" + sums;
        case ArResult::Mismatch:
            return "mismatch, best confidence in the database " + std::to_string(r.confidence) +
                   sums;
        case ArResult::NotInDatabase:
            return "not in the database" + sums;
        case ArResult::Unavailable:
            break;
    }
    return "unavailable";
}

std::string CtdbLine(const CtdbVerdict& v) {
    switch (v.result) {
        case CtdbResult::Accurate:
            return "accurate, confidence " + std::to_string(v.confidence) + " of " +
                   std::to_string(v.total);
        case CtdbResult::Differs:
            return "differs from the database";
        case CtdbResult::NotInDatabase:
            return "not in the database";
        case CtdbResult::Unavailable:
            break;
    }
    return "unavailable";
}

// Right-pads with spaces up to `width`; a longer line is left as it is, so its value simply starts
// later.
void Pad(std::string& line, std::size_t width) {
    if (line.size() < width) {
        line.append(width - line.size(), ' ');
    }
}

// What a copy read, for a track's block and an image's alike: its sectors, its peak and
// its CRCs.
template <typename Copy, typename Line>
void CopyLines(const Copy& c, const Line& line) {
    // `end` is one past the last sector, so the sector range prints end - 1 while the time span
    // prints end itself.
    line("  Sectors:            " + std::to_string(c.start) + " - " + std::to_string(c.end - 1) +
         " (" + SectorTime(c.start) + " - " + SectorTime(c.end) + ")");
    if (c.peakPercent >= 0) {
        line("  Peak level:         " + std::to_string(c.peakPercent) + " %");
    }
    if (c.tested) {
        line("  Test CRC32:         " + Hex(c.testCrc));
    }
    line("  Copy CRC32:         " + Hex(c.copyCrc));
    if (c.tested && c.testCrc != c.copyCrc) {
        line("  Test and copy differ");
    }
}

// The block of a whole-disc image: its file, its sectors and the CRCs of the whole range.
template <typename Line>
void RangeBlock(const RipLogRange& r, const Line& line) {
    line("");
    line("Range (whole-disc image)");
    line("  File:               " + r.file);
    line("  CUE sheet:          " + r.cueSheet);
    // RipLogRange has the same start, end, peak and CRC fields as a track, so the shared template
    // prints both alike.
    CopyLines(r, line);
    line("  Lost synchronisations: " + std::to_string(r.lostSynchs) +
         ", speed problems: " + std::to_string(r.speedProblems));
    line("  Status:             " + r.status);
}

}  // namespace

std::string SectorTime(std::int32_t sectors) {
    char text[32];
    // At 75 sectors per second, with negatives shown as zero: 1234 sectors is 16 s and 34 sectors,
    // "0:16.34".
    const std::int32_t s = sectors < 0 ? 0 : sectors;
    std::snprintf(text, sizeof text, "%d:%02d.%02d", s / 75 / 60, s / 75 % 60, s % 75);
    return text;
}

std::string RipLogText(const RipLogData& d) {
    std::string log;
    // Every line, blank ones included, ends in "\n"; the checksum later covers exactly these
    // bytes.
    const auto line = [&log](const std::string& text) { log += text + "\n"; };
    line("Platterscoop " + d.version + " rip log");
    line("Made " + d.date);
    line("");
    line("Disc:          " + d.artist + " / " + d.album);
    line("Drive:         " + d.drive);
    line("Read offset:   " + std::to_string(d.readOffset) + " samples");
    line("Access mode:   " + d.accessMode);
    line("Read method:   " + d.readMethod);
    for (const auto& [key, value] : d.audioSettings) {
        std::string entry = key + ":";
        // Key and colon padded to 15 columns, the width of fixed labels such as "Drive:         ",
        // so values line up.
        Pad(entry, 15);
        line(entry + value);
    }
    line("");
    line("Table of contents");
    line("  Track  Start      Length     First sector  Last sector");
    const std::vector<DiscToc::Track> audio = d.toc.audioTracks();
    for (std::size_t k = 0; k < d.toc.tracks.size(); ++k) {
        const DiscToc::Track& t = d.toc.tracks[k];
        // A track runs to the next track's start, the last one to the lead-out; end is exclusive,
        // so the row shows end - 1.
        std::int32_t end = k + 1 < d.toc.tracks.size() ? d.toc.tracks[k + 1].start : d.toc.leadOut;
        // An audio track directly before a data track ends at audioEnd() instead of at the data
        // track's start.
        if (!t.data && k + 1 < d.toc.tracks.size() && d.toc.tracks[k + 1].data) {
            end = d.toc.audioEnd();
        }
        char row[160];
        std::snprintf(row, sizeof row, "  %5d  %-9s  %-9s  %12d  %11d%s", t.number,
                      SectorTime(t.start).c_str(), SectorTime(end - t.start).c_str(), t.start,
                      end - 1, t.data ? "  data" : "");
        line(row);
    }
    line("  Lead-out at sector " + std::to_string(d.toc.leadOut));
    line("");
    if (!d.accurateRipId.empty()) {
        line("AccurateRip disc id: " + d.accurateRipId + " (" + d.accurateRipDisc + ")");
    }
    if (!d.ctdbTocId.empty()) {
        line("CUETools database TOC id: " + d.ctdbTocId + " (" + d.ctdbDisc + ")");
    }
    if (d.range) {
        RangeBlock(*d.range, line);
    }
    // Starts false for an empty track list, so a log without tracks never claims all tracks
    // accurate.
    bool allAccurate = !d.tracks.empty();
    std::vector<std::string> problems;
    // A non-Accurate AccurateRip result and a copy not OK each add their own entry for the
    // summary.
    const auto tally = [&](const RipLogTrack& t) {
        if (t.accurateRip.result != ArResult::Accurate) {
            allAccurate = false;
            problems.push_back("track " + std::to_string(t.number) + " " +
                               std::string(ArResultName(t.accurateRip.result)));
        }
        if (!t.copyOk) {
            problems.push_back("track " + std::to_string(t.number) + " copy not OK");
        }
    };
    for (const RipLogTrack& t : d.tracks) {
        if (d.range) {
            // The range block holds the file and its CRCs; each track is verified on its own.
            line("");
            line("  Track " + std::to_string(t.number));
            line("    Sectors:            " + std::to_string(t.start) + " - " +
                 std::to_string(t.end - 1) + " (" + SectorTime(t.start) + " - " +
                 SectorTime(t.end) + ")");
            line("    AccurateRip:        " + ArLine(t.accurateRip));
            line("    CUETools database:  " + CtdbLine(t.ctdb));
            for (const std::string& note : t.notes) {
                line("    Note: " + note);
            }
            tally(t);
            continue;
        }
        line("");
        line("Track " + std::to_string(t.number));
        line("  File:               " + t.file);
        CopyLines(t, line);
        line("  AccurateRip:        " + ArLine(t.accurateRip));
        line("  CUETools database:  " + CtdbLine(t.ctdb));
        line("  Lost synchronisations: " + std::to_string(t.lostSynchs) +
             ", speed problems: " + std::to_string(t.speedProblems));
        for (const std::string& note : t.notes) {
            line("  Note: " + note);
        }
        if (!t.replayGain.empty()) {
            line("  ReplayGain:         " + t.replayGain);
        }
        line("  Status:             " + t.status);
        tally(t);
    }
    line("");
    if (!d.albumReplayGain.empty()) {
        line("ReplayGain album: " + d.albumReplayGain);
        line("");
    }
    if (allAccurate && problems.empty()) {
        line("Summary: All tracks accurately ripped");
    } else {
        std::string summary = "Summary: not every track is proven accurate: ";
        for (std::size_t i = 0; i < problems.size(); ++i) {
            summary += (i > 0 ? ", " : "") + problems[i];
        }
        line(summary);
    }
    line("");
    // Hashes the log as built so far, trailing blank line included; the checksum line itself is
    // not hashed.
    const auto digest = Sha256(log);
    log += std::string(kRipLogChecksumLabel) + HexLower(digest.data(), digest.size()) + "\n";
    return log;
}

RipLogCheck CheckRipLog(std::string_view text) {
    std::string_view body = text;
    // One trailing newline is dropped so the last line found is the checksum line rather than an
    // empty string after it.
    if (!body.empty() && body.back() == '\n') {
        body.remove_suffix(1);
    }
    // The last line starts just after the last remaining newline, or at 0 for single-line text.
    const std::size_t lineStart =
        body.rfind('\n') == std::string_view::npos ? 0 : body.rfind('\n') + 1;
    const std::string_view last = body.substr(lineStart);
    if (last.substr(0, kRipLogChecksumLabel.size()) != kRipLogChecksumLabel) {
        return RipLogCheck::NoChecksum;
    }
    // Hashes `text` up to the last line's start, the previous newline included: the same bytes
    // RipLogText hashed.
    const auto digest = Sha256(text.substr(0, lineStart));
    const std::string expected = HexLower(digest.data(), digest.size());
    // The rest must equal the lower-case hex digest exactly; upper-case digits, trailing spaces or
    // a carriage return all give Altered.
    return last.substr(kRipLogChecksumLabel.size()) == expected ? RipLogCheck::Intact
                                                                : RipLogCheck::Altered;
}

}  // namespace ps
