/*
 * Writes two M3U playlists from the disc's selected rows, rebuilding each entry's name the way the
 * store names files: the same BuildFileName, the same cut that leaves room for the longest
 * "-100.<ext>" suffix, and the store code's number appended. WriteM3uList writes bare names into
 * the directory of the compressed files, named after the album, else the artist, else "default";
 * WriteTempPlaylist writes full paths into "temp.m3u" in the destination directory. Both replace
 * an existing file, end each entry with CRLF and return empty when the stream fails.
 */
#include "grab/m3u_list.h"

#include <fstream>

#include "grab/file_naming.h"
#include "grab/output_store.h"

namespace ps {

std::string WriteM3uList(FileSystem& fileSystem, const Settings& settings, const DiscRecord& disc,
                         std::uint32_t cddbId) {
    // Nothing is written until the disc's list is marked ready.
    if (!disc.listReady) {
        return {};
    }
    NamingSources sources;
    sources.artist = disc.artist;
    sources.album = disc.album;
    sources.cddbId = cddbId;
    const std::string extension = CompressedOutputFor(settings).extension;
    // The entries must name the files as the store names them: the same stem cut.
    const std::size_t suffixRoom =
        ("-" + std::to_string(kHighestNameNumber) + "." + extension).size();
    std::string lines;
    for (std::size_t row = 0; row < disc.rows.size(); ++row) {
        const TrackRecord& track = disc.trackAtRow(row);
        if (!track.selected) {
            continue;
        }
        // sources is reused across rows; only the track fields change.
        sources.trackNumber = disc.rows[row];
        sources.trackName = track.name;
        std::string entry =
            FileSystemComponent(BuildFileName(settings, sources), kMaxComponentBytes - suffixRoom);
        const int code = track.results.compressedStoreCode;
        // 101 says the file was not stored; only 1 to 100 were appended to its name.
        if (code > kStoredUnderPlainName && code <= kHighestNameNumber) {
            entry += "-" + std::to_string(code);
        }
        lines += entry + "." + extension + "\r\n";
    }
    // No selected row means no playlist file.
    if (lines.empty()) {
        return {};
    }
    // When true, no sub-directories are made or added to the path; otherwise MakeDirectories
    // creates any missing artist and album directories as a side effect.
    const bool intoDestination =
        (settings.SubDirsOnlyForMP3 || settings.WhatCodec.starts_with("Microsoft Windows")) &&
        !settings.UseL3enc;
    const OutputDirectories directories =
        intoDestination ? OutputDirectories{} : MakeDirectories(fileSystem, settings, sources);
    const std::string base = !disc.album.empty()    ? disc.album
                             : !disc.artist.empty() ? disc.artist
                                                    : std::string("default");
    const std::string path = DirectoryPrefix(DestinationRoot(settings), directories) +
                             FileSystemComponent(base, kMaxComponentBytes - 4) + ".m3u";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << lines;
    out.flush();
    // The stream tests false when opening or writing failed, and then the path is not returned.
    return out ? path : std::string();
}

std::string WriteTempPlaylist(FileSystem& fileSystem, const Settings& settings,
                              const DiscRecord& disc, std::uint32_t cddbId,
                              bool directEncodeActive) {
    // The extension follows whether anything was encoded, while the number appended follows
    // UseL3enc alone.
    const bool compressed = settings.UseL3enc || directEncodeActive;
    const std::string extension = compressed ? CompressedOutputFor(settings).extension : "wav";
    const bool intoDestination = settings.SubDirsOnlyForMP3 && !settings.UseL3enc;
    const std::size_t suffixRoom =
        ("-" + std::to_string(kHighestNameNumber) + "." + extension).size();
    NamingSources sources;
    sources.artist = disc.artist;
    sources.album = disc.album;
    sources.cddbId = cddbId;
    const OutputDirectories directories =
        intoDestination ? OutputDirectories{} : MakeDirectories(fileSystem, settings, sources);
    // Every entry carries this prefix, so the list plays from anywhere.
    const std::string prefix = DirectoryPrefix(DestinationRoot(settings), directories);
    std::string lines;
    for (std::size_t row = 0; row < disc.rows.size(); ++row) {
        const TrackRecord& track = disc.trackAtRow(row);
        if (!track.selected) {
            continue;
        }
        sources.trackNumber = disc.rows[row];
        sources.trackName = track.name;
        std::string entry = prefix + FileSystemComponent(BuildFileName(settings, sources),
                                                         kMaxComponentBytes - suffixRoom);
        const int code =
            settings.UseL3enc ? track.results.compressedStoreCode : track.results.waveStoreCode;
        // Only 1 to 100 were appended to a stored file's name.
        if (code > kStoredUnderPlainName && code <= kHighestNameNumber) {
            entry += "-" + std::to_string(code);
        }
        lines += entry + "." + extension + "\r\n";
    }
    // Unlike WriteM3uList, an empty list still writes, and empties, "temp.m3u".
    const std::string path = DestinationPath(settings, "temp.m3u");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << lines;
    out.flush();
    return out ? path : std::string();
}

}  // namespace ps
