/*
 * Turns rip results into verification verdicts and the rip log. DiscTocOf builds the table of
 * contents, and AudioIndexOf gives a track's position among the audio tracks, which the database
 * lookups use. StoreTrackSums records each track's checksums, and ApplyDatabaseResults compares
 * them with the AccurateRip and CTDB lookups, storing the verdicts as names. WriteGrabLog reads
 * those names back through ArOf and CtdbOf, builds the log and writes it under a unique name
 * through a synced temporary file. The sums and database results must therefore be stored before
 * the log is written for the verdicts to appear in it.
 */
#include "grab/grab_verification.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "grab/copy_status.h"
#include "grab/file_naming.h"
#include "grab/output_store.h"
#include "platform/file_system.h"
#include "settings/settings.h"
#include "verify/rip_log.h"

namespace ps {

namespace {

using copy_status::kCopied;
using copy_status::kEncoderAborted;

// Only a track that was copied and fully summed can be compared with the databases.
bool Summed(const TrackRecord& track) {
    return track.results.copyStatus == kCopied && track.results.verification.summed;
}

ArTrackResult ArOf(const TrackVerification& v) {
    ArTrackResult r;
    r.v1 = v.v1;
    r.v2 = v.v2;
    r.confidence = v.arConfidence;
    r.total = v.arTotal;
    r.version = v.arVersion;
    // Any text other than these three leaves r.result at its default.
    if (v.accurateRip == "accurate") {
        r.result = ArResult::Accurate;
    } else if (v.accurateRip == "mismatch") {
        r.result = ArResult::Mismatch;
    } else if (v.accurateRip == "not_in_database") {
        r.result = ArResult::NotInDatabase;
    }
    return r;
}

CtdbVerdict CtdbOf(const TrackVerification& v) {
    CtdbVerdict r;
    r.confidence = v.ctdbConfidence;
    // As in ArOf, unrecognised text keeps the default result.
    if (v.ctdb == "accurate") {
        r.result = CtdbResult::Accurate;
    } else if (v.ctdb == "differs") {
        r.result = CtdbResult::Differs;
    } else if (v.ctdb == "not_in_database") {
        r.result = CtdbResult::NotInDatabase;
    }
    return r;
}

std::string OnOff(bool on) {
    return on ? "on" : "off";
}

// The encoder as the settings choose it, with its mode and, for FLAC, whether each frame
// was decoded again and compared.
std::string EncoderLine(const Settings& settings) {
    if (!settings.UseL3enc) {
        return "none, wave files";
    }
    if (!settings.InternalCodec) {
        // With its own arguments, the external program's line shows them. Otherwise it shows the
        // bitrate in kBit/s, so 192000 reads "192 kBit/s".
        return "external program " + settings.L3encFilename +
               (settings.UseOwnL3encArguments
                    ? " " + settings.L3encArguments
                    : ", " + std::to_string(settings.L3encBitrate / 1000) + " kBit/s");
    }
    std::string line = settings.WhatCodec + ", " + settings.CodecMode;
    if (CompressedOutputFor(settings).extension == "flac") {
        line += ", verification " + OnOff(settings.FlacVerify);
    }
    return line;
}

}  // namespace

DiscToc DiscTocOf(const DiscRecord& disc) {
    DiscToc toc;
    // Invalid track numbering gives an empty table of contents.
    if (disc.firstTrack < 1 || disc.lastTrack < disc.firstTrack ||
        disc.lastTrack > DiscRecord::kMaxTrackNumber) {
        return toc;
    }
    for (int number = disc.firstTrack; number <= disc.lastTrack; ++number) {
        const TrackRecord& track = disc.tracks[static_cast<std::size_t>(number)];
        toc.tracks.push_back({number, track.start, track.dataTrack});
    }
    // The lead-out is the sector after the last track: a last track ending at 225000 gives 225001.
    // Data tracks are listed with their flag set.
    toc.leadOut = disc.tracks[static_cast<std::size_t>(disc.lastTrack)].end + 1;
    return toc;
}

std::size_t AudioIndexOf(const DiscRecord& disc, int number) {
    // Data tracks are not counted. If track 1 is data and tracks 2 and 3 are audio, number 3 gives
    // 2. A data track or a number outside the disc gives 0.
    std::size_t index = 0;
    for (int n = disc.firstTrack; n <= disc.lastTrack && n <= DiscRecord::kMaxTrackNumber; ++n) {
        if (disc.tracks[static_cast<std::size_t>(n)].dataTrack) {
            continue;
        }
        ++index;
        if (n == number) {
            return index;
        }
    }
    return 0;
}

void StoreTrackSums(TrackVerification& verification, const TrackSums& sums) {
    // taken is set even for incomplete sums, while summed follows their completeness.
    verification.taken = true;
    verification.summed = sums.complete;
    verification.crc32 = sums.crc32;
    verification.v1 = sums.v1;
    verification.v2 = sums.v2;
    verification.frame450 = sums.frame450;
    verification.ctdbCrc = sums.ctdbCrc;
}

void ApplyDatabaseResults(DiscRecord& disc, const DiscToc& toc, const AccurateRipLookup* ar,
                          const CtdbLookup* ctdb) {
    // Only copied audio tracks get verdicts, and each database only when its lookup is given. An
    // unsummed track is Unavailable. A status other than NotInDatabase or Found leaves the default
    // result.
    for (const int number : disc.rows) {
        TrackRecord& track = disc.tracks[static_cast<std::size_t>(number)];
        TrackVerification& v = track.results.verification;
        if (track.dataTrack || track.results.copyStatus != kCopied) {
            continue;
        }
        const std::size_t index = AudioIndexOf(disc, number);
        if (ar != nullptr) {
            ArTrackResult r;
            if (!Summed(track)) {
                r.result = ArResult::Unavailable;
            } else if (ar->status == LookupStatus::NotInDatabase) {
                r.result = ArResult::NotInDatabase;
            } else if (ar->status == LookupStatus::Found) {
                r = EvaluateAccurateRip(ar->chunks, AccurateRipSlot(toc, index), v.v1, v.v2);
            }
            v.accurateRip = std::string(ArResultName(r.result));
            v.arConfidence = r.confidence;
            v.arTotal = r.total;
            v.arVersion = r.version;
        }
        if (ctdb != nullptr) {
            CtdbVerdict verdict;
            if (!Summed(track)) {
                verdict.result = CtdbResult::Unavailable;
            } else if (ctdb->status == LookupStatus::NotInDatabase) {
                verdict.result = CtdbResult::NotInDatabase;
            } else if (ctdb->status == LookupStatus::Found) {
                verdict = EvaluateCtdbTrack(ctdb->entries, index, v.ctdbCrc);
            }
            v.ctdb = std::string(CtdbResultName(verdict.result));
            v.ctdbConfidence = verdict.confidence;
        }
    }
}

std::string WriteGrabLog(FileSystem& fileSystem, const Settings& settings, const DiscRecord& disc,
                         const DiscToc& toc, const RipLogContext& context) {
    std::string firstFile;
    // The first row with a wave or compressed path sets the log's folder. With none, no log is
    // written and the result is empty.
    for (const int number : disc.rows) {
        const TrackCopyResults& r = disc.tracks[static_cast<std::size_t>(number)].results;
        firstFile = !r.wavePath.empty() ? r.wavePath : r.compressedPath;
        if (!firstFile.empty()) {
            break;
        }
    }
    if (firstFile.empty()) {
        return {};
    }
    RipLogData data;
    data.version = PS_VERSION;
    data.date = context.date;
    data.artist = disc.artist;
    data.album = disc.album;
    // The drive's name comes as its inquiry's padded fields: one space between words.
    std::istringstream words(context.drive);
    for (std::string word; words >> word;) {
        data.drive += (data.drive.empty() ? "" : " ") + word;
    }
    data.accessMode = context.accessMode;
    data.readMethod = context.readMethod;
    data.readOffset = settings.ReadOffset;
    int c2Tracks = 0;
    int c2Rereads = 0;
    int c2Unrecovered = 0;
    // C2 counts add up every row, selected or not. If no track used C2, the line reads "not
    // reported by the drive".
    for (const int number : disc.rows) {
        const TrackCopyResults& r = disc.tracks[static_cast<std::size_t>(number)].results;
        c2Tracks += r.c2Used ? 1 : 0;
        c2Rereads += r.c2Rereads;
        c2Unrecovered += r.c2Unrecovered;
    }
    const std::string c2 = c2Tracks == 0
                               ? std::string("not reported by the drive")
                               : "used, " + std::to_string(c2Rereads) + " re-reads, " +
                                     std::to_string(c2Unrecovered) + " sectors left with errors";
    data.audioSettings = {
        {"Offsets", "start " + std::to_string(settings.StartOffset) + ", end " +
                        std::to_string(settings.EndOffset) + ", discard " +
                        std::to_string(settings.DiscardOffset) + " sectors"},
        {"Silence", "leading " + OnOff(settings.DeleteLeadingSilence) + ", trailing " +
                        OnOff(settings.DeleteTrailingSilence)},
        {"Normalization", OnOff(settings.UseNormalizing)},
        {"C2 pointers", c2},
        {"Test & Copy", OnOff(settings.TestAndCopy)},
        {"Encoder", EncoderLine(settings)},
        {"Rip mode",
         settings.RipMode == "image" ? "whole-disc image with a CUE sheet" : "one file a track"},
        {"Gap handling",
         settings.RipMode == "image"
             ? "in the image, as the CUE sheet says"
             : "pregaps " + (settings.GapHandling == "leftout" ? std::string("left out")
                                                               : settings.GapHandling)},
    };
    data.toc = toc;
    data.range = context.image;
    data.albumReplayGain = context.albumGain;
    // Each database's identifiers appear in the log only when that database is enabled.
    if (settings.AccurateRip) {
        data.accurateRipId = AccurateRipIdOf(toc).text();
        data.accurateRipDisc = context.accurateRipDisc;
    }
    if (!settings.CTDBServer.empty()) {
        data.ctdbTocId = CtdbTocId(toc);
        data.ctdbDisc = context.ctdbDisc;
    }
    for (const int number : disc.rows) {
        const TrackRecord& track = disc.tracks[static_cast<std::size_t>(number)];
        // Unselected rows, data tracks, and rows not in tracksReached (when it is given) get no
        // entry.
        if (!track.selected || track.dataTrack ||
            (context.tracksReached && context.tracksReached->count(number) == 0)) {
            continue;
        }
        const TrackCopyResults& r = track.results;
        const TrackVerification& v = r.verification;
        RipLogTrack t;
        t.number = number;
        t.file = !r.compressedPath.empty() ? r.compressedPath : r.wavePath;
        t.start = track.start;
        // The end is exclusive. When the track starts inside the audio area, the end is capped at
        // audioEnd: start 150000, end 199999 and audioEnd 188500 give 188500.
        t.end =
            track.start < toc.audioEnd() ? std::min(track.end + 1, toc.audioEnd()) : track.end + 1;
        t.peakPercent = r.oldPeak;
        t.tested = v.tested;
        t.testCrc = v.testCrc32;
        t.copyCrc = v.crc32;
        t.accurateRip = ArOf(v);
        t.ctdb = CtdbOf(v);
        t.lostSynchs = r.lostSynchs;
        t.speedProblems = r.speedProblems;
        if (!v.storedDiffers.empty()) {
            t.notes.push_back("the stored file differs from the verified audio (" +
                              v.storedDiffers + ")");
        }
        // A re-grab beside the earlier files stores under a numbered name: say so.
        const int storeCode = !r.compressedPath.empty() ? r.compressedStoreCode : r.waveStoreCode;
        // Codes 1 to 100 match the "-n" suffixes of numbered names.
        if (storeCode > 0 && storeCode <= 100) {
            t.notes.push_back(std::string("a file of the track's name existed: stored under ") +
                              "the numbered name (-" + std::to_string(storeCode) + ")");
        }
        if (r.leadOutFilledSectors > 0) {
            t.notes.push_back(std::to_string(r.leadOutFilledSectors) +
                              " sectors at the lead-out filled with silence");
        }
        if (v.reread) {
            t.notes.push_back(
                "the burst copy was not confirmed by the databases: read again "
                "with the method of the settings and Test & Copy, that copy kept");
        }
        if (v.tested && v.testCrc32 != v.crc32) {
            t.notes.push_back("test and copy CRC32 differ");
        }
        const std::string where =
            " between " + SectorTime(track.start) + " and " + SectorTime(track.end + 1) +
            " (sectors " + std::to_string(track.start) + "-" + std::to_string(track.end) + ")";
        // A lost synchronisation may have left a gap or a repeat in the audio; a speed
        // problem only says the program took the drive's data late, which the overlap of
        // the next read covers.
        if (r.lostSynchs > 0) {
            t.notes.push_back("suspicious: " + std::to_string(r.lostSynchs) +
                              " lost synchronisations" + where);
        }
        if (r.speedProblems > 0) {
            t.notes.push_back(std::to_string(r.speedProblems) +
                              " speed problems (data taken late from the drive)" + where);
        }
        // A track whose encoder the user stopped was copied whole: its wave is the result.
        const bool copied = r.copyStatus == kCopied || r.copyStatus == kEncoderAborted;
        t.status = r.copyStatus == kCopied ? "copied"
                   : r.copyStatus == kEncoderAborted
                       ? "copied; encoder aborted, the wave is kept"
                       : "not copied (" + std::to_string(r.copyStatus) + ")";
        // A track counts as good only when it was copied (or kept as a wave after an encoder
        // abort), its test and copy CRCs agree when tested, and no lead-out sectors were filled.
        t.copyOk = copied && !(v.tested && v.testCrc32 != v.crc32) && r.leadOutFilledSectors == 0;
        if (const auto gain = context.trackGains.find(number); gain != context.trackGains.end()) {
            t.replayGain = gain->second;
        }
        data.tracks.push_back(std::move(t));
    }

    const std::filesystem::path first(firstFile);
    const std::filesystem::path directory = first.parent_path();
    const std::filesystem::path root(settings.DestinationDirectory);
    // Named like the album folder when the files have one of their own, else after the
    // album, else after the disc's CDDB id: named like the first file, it would pass for
    // that track's log.
    std::string stem;
    // A file directly in the destination root, or in a folder with no name part, falls through to
    // the album name.
    if (!directory.empty() && directory.lexically_normal() != root.lexically_normal() &&
        !directory.filename().empty()) {
        stem = directory.filename().string();
    } else if (!disc.album.empty()) {
        const std::string album =
            disc.artist.empty() ? disc.album : disc.artist + " - " + disc.album;
        // Room for "-100.log".
        stem = DirectoryComponent(FileSystemComponent(album, kMaxComponentBytes - 8));
    } else {
        char id[16];
        // The CDDB id in eight hex digits, such as "7a0b1c09".
        std::snprintf(id, sizeof id, "%08x", AccurateRipIdOf(toc).cddb);
        stem = id;
    }
    const std::string text = RipLogText(data);
    std::string temporary;
    // The whole text goes to a temporary file in the log's folder and is flushed and synced before
    // any rename, so a finished log name never holds partial text. Any failure removes the
    // temporary file and gives an empty result.
    std::FILE* file =
        fileSystem.createUniqueFile(directory.string(), ".log-", ".tmp", 0644, temporary);
    if (file == nullptr) {
        return {};
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = std::fflush(file) == 0 && ok;
    ok = fileSystem.syncFile(file) && ok;
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        fileSystem.removeFile(temporary);
        return {};
    }
    // Tries stem.log, then stem-1.log up to stem-100.log, never replacing an existing file. An
    // error other than TargetExists stops the search, and so does running out of names; the
    // temporary file is then removed.
    for (int n = 0; n <= 100; ++n) {
        const std::string name = stem + (n == 0 ? "" : "-" + std::to_string(n)) + ".log";
        const std::string path = (directory / name).string();
        const MoveResult moved = fileSystem.moveWithoutReplace(temporary, path);
        if (moved == MoveResult::Moved) {
            return path;
        }
        if (moved != MoveResult::TargetExists) {
            break;
        }
    }
    fileSystem.removeFile(temporary);
    return {};
}

}  // namespace ps
