/*
 * Places a grab's outputs: it derives the destination root, creates or finds the artist and album
 * sub-directories, and moves temporary wave and compressed files to their final names without
 * replacing a file. Every store goes through MoveNumbered, which tries "<name>.<ext>", then "-1"
 * up to "-100", and returns the number used as the store code. It returns kNotStored with
 * nameTaken when all 101 names exist, and kNotStored alone on any other move failure.
 * CompressedOutputFor picks the extension and the encoder's temporary name from the codec
 * settings, so the stores and the playlists agree on names.
 */
#include "grab/output_store.h"

#include <filesystem>

#include <algorithm>

#include "audio/wave_file.h"
#include "encode/encoder_command.h"

namespace ps {

namespace {

// Callers pass DestinationRoot's result, which is never empty, so the added "/" always follows a
// real directory.
std::string Join(const std::string& directory, const std::string& name) {
    if (!directory.empty() && directory.back() == '/') {
        return directory + name;
    }
    return directory + "/" + name;
}

// Moves `from` to "<prefix><name>.<extension>", then to the numbered names while the
// target is taken. Other failures (no source file, no permission) end the search: no
// number can help them.
StoreResult MoveNumbered(FileSystem& fileSystem, const std::string& from, const std::string& prefix,
                         const std::string& name, const std::string& extension) {
    // Cut once for the longest suffix, so every numbered name shares the same stem.
    const std::string suffixRoom = "-" + std::to_string(kHighestNameNumber) + "." + extension;
    // The min keeps at least one byte for the name even if the suffix were longer than a
    // component; "-100.flac" leaves kMaxComponentBytes - 9.
    const std::string stem = FileSystemComponent(
        name, kMaxComponentBytes - std::min(kMaxComponentBytes - 1, suffixRoom.size()));
    StoreResult result;
    // Number 0 is the plain name, kStoredUnderPlainName.
    for (int number = 0; number <= kHighestNameNumber; ++number) {
        const std::string target =
            prefix + stem + (number == 0 ? "" : "-" + std::to_string(number)) + "." + extension;
        switch (fileSystem.moveWithoutReplace(from, target)) {
            case MoveResult::Moved:
                result.code = number;
                result.path = target;
                return result;
            case MoveResult::TargetExists:
                continue;
            case MoveResult::Failed:
                // A move failure other than a taken name returns kNotStored with nameTaken false
                // and stops the search.
                return result;
        }
    }
    result.nameTaken = true;
    return result;
}

}  // namespace

std::string DestinationRoot(const Settings& settings) {
    // An empty setting becomes ".", so paths stay relative and never begin with "/".
    return settings.DestinationDirectory.empty() ? std::string(".") : settings.DestinationDirectory;
}

std::string DestinationPath(const Settings& settings, const std::string& name) {
    return Join(DestinationRoot(settings), name);
}

OutputDirectories MakeDirectories(FileSystem& fileSystem, const Settings& settings,
                                  const NamingSources& sources) {
    OutputDirectories made;
    const std::string destination = DestinationRoot(settings);
    // The album directory goes below the artist directory only if that one could be ensured.
    std::string current = destination;
    if (settings.ArtistAsDirectory && !sources.artist.empty()) {
        const std::string artist = DirectoryComponent(sources.artist);
        if (fileSystem.ensureDirectory(Join(destination, artist))) {
            made.artistMade = true;
            made.artist = artist;
            current = Join(destination, artist);
        }
    }
    if (settings.AlbumAsDirectory && !sources.album.empty()) {
        const std::string album = DirectoryComponent(sources.album);
        if (fileSystem.ensureDirectory(Join(current, album))) {
            made.albumMade = true;
            made.album = album;
        }
    }
    return made;
}

std::string ExistingAlbumFolder(const Settings& settings, const NamingSources& sources) {
    std::string current = DestinationRoot(settings);
    // A level that does not exist, or whose check fails, is skipped: a missing artist directory
    // leaves the album looked up directly under the destination.
    const auto descend = [&current](const std::string& name) {
        const std::string below = Join(current, DirectoryComponent(name));
        std::error_code error;
        if (std::filesystem::is_directory(below, error)) {
            current = below;
        }
    };
    if (settings.ArtistAsDirectory && !sources.artist.empty()) {
        descend(sources.artist);
    }
    if (settings.AlbumAsDirectory && !sources.album.empty()) {
        descend(sources.album);
    }
    return current;
}

std::string DirectoryPrefix(const std::string& destination, const OutputDirectories& directories) {
    std::string prefix = destination;
    // Example: "out" with artist "A" made and album "B" not made gives "out/A/".
    if (prefix.empty() || prefix.back() != '/') {
        prefix += '/';
    }
    if (directories.artistMade) {
        prefix += directories.artist + "/";
    }
    if (directories.albumMade) {
        prefix += directories.album + "/";
    }
    return prefix;
}

StoreResult StoreFileNumbered(FileSystem& fileSystem, const std::string& from,
                              const std::string& directoryPrefix, const std::string& name,
                              const std::string& extension) {
    return MoveNumbered(fileSystem, from, directoryPrefix, name, extension);
}

StoreResult StoreWave(FileSystem& fileSystem, const Settings& settings,
                      const NamingSources& sources, const std::string& name) {
    return StoreWaveFrom(fileSystem, settings, sources, name,
                         DestinationPath(settings, TemporaryWaveName()));
}

StoreResult StoreWaveFrom(FileSystem& fileSystem, const Settings& settings,
                          const NamingSources& sources, const std::string& name,
                          const std::string& from) {
    // With SubDirsOnlyForMP3 the waves stay in the destination root.
    const OutputDirectories directories = settings.SubDirsOnlyForMP3
                                              ? OutputDirectories{}
                                              : MakeDirectories(fileSystem, settings, sources);
    return MoveNumbered(fileSystem, from, DirectoryPrefix(DestinationRoot(settings), directories),
                        name, "wav");
}

CompressedOutput CompressedOutputFor(const Settings& settings) {
    const std::string& stem = TemporaryFileStem();
    CompressedOutput out{"mp3", stem + ".mp3"};
    // The own extension is ignored with the internal codec; if nothing usable is left after
    // DirectoryComponent, "mp3" stays.
    if (settings.UseOwnExtension && !settings.InternalCodec) {
        // OwnExtension holds at most 10 characters; a name of dots or none would leave
        // the dot of the extension standing alone.
        std::string own = DirectoryComponent(settings.OwnExtension);
        if (!own.empty()) {
            out.extension = own;
            out.temporaryFile = EncoderTemporaryName(own);
        }
    }
    // Later matches override earlier ones, and MPEG Layer-2 keeps the ".mp3" temporary name. A "
    // PCM" anywhere in the codec name then changes only the extension to "wav", not the temporary
    // file.
    if (settings.InternalCodec) {
        const std::string& codec = settings.WhatCodec;
        if (codec.starts_with("QDesign") || codec.starts_with("MPEG Layer-2")) {
            out = {"mp2", stem + ".mp3"};
        }
        if (codec.starts_with("Microsoft Windows")) {
            out = {"wma", stem + ".wma"};
        }
        if (codec.starts_with("FLAC")) {
            out = {"flac", stem + ".flac"};
        }
        if (codec.starts_with("Opus")) {
            out = {"opus", stem + ".opus"};
        }
        if (codec.starts_with("Ogg Vorbis")) {
            out = {"ogg", stem + ".ogg"};
        }
        if (codec.find(" PCM") != std::string::npos) {
            out.extension = "wav";
        }
    }
    return out;
}

StoreResult StoreCompressed(FileSystem& fileSystem, const Settings& settings,
                            const NamingSources& sources, const std::string& name) {
    // Unlike StoreWaveFrom, compressed files always go into the sub-directories, whatever
    // SubDirsOnlyForMP3 says.
    const OutputDirectories directories = MakeDirectories(fileSystem, settings, sources);
    const CompressedOutput output = CompressedOutputFor(settings);
    return MoveNumbered(fileSystem, DestinationPath(settings, output.temporaryFile),
                        DirectoryPrefix(DestinationRoot(settings), directories), name,
                        output.extension);
}

StoreResult StoreCompressedFrom(FileSystem& fileSystem, const Settings& settings,
                                const NamingSources& sources, const std::string& name,
                                const std::string& temporaryPath) {
    const OutputDirectories directories = MakeDirectories(fileSystem, settings, sources);
    return MoveNumbered(fileSystem, temporaryPath,
                        DirectoryPrefix(DestinationRoot(settings), directories), name,
                        CompressedOutputFor(settings).extension);
}

TrackTagOptions TrackTagNamingOptions(const Settings& settings) {
    TrackTagOptions options;
    options.appendChecksum = settings.ID3AppendChecksum;
    options.noChecksum = settings.NoChecksum;
    options.artistAsDirectory = settings.ArtistAsDirectory;
    options.albumAsDirectory = settings.AlbumAsDirectory;
    return options;
}

}  // namespace ps
