#pragma once

#include <string>

#include "audio/track_tag.h"
#include "grab/file_naming.h"
#include "platform/file_system.h"
#include "settings/settings.h"

namespace ps {

// Store codes of a track's wave and compressed file.
inline constexpr int kStoredUnderPlainName = 0;  // 1 to 100: that number was appended
inline constexpr int kHighestNameNumber = 100;
inline constexpr int kNotStored = 101;

// The sub-directories the current file goes into. The names are directory entries
// (UTF-8), set only when the directory exists and could be entered.
struct OutputDirectories {
    bool artistMade = false;
    bool albumMade = false;
    std::string artist;
    std::string album;
};

struct StoreResult {
    int code = kNotStored;
    std::string path;        // the final path when stored, else empty
    bool nameTaken = false;  // not stored: every numbered name was taken
};

// The extension and the encoder's temporary file (in the destination directory) of the
// compressed output, from UseOwnExtension, OwnExtension, InternalCodec and WhatCodec.
struct CompressedOutput {
    std::string extension;      // without the dot, a safe directory entry
    std::string temporaryFile;  // "temp-XXXXXX.mp3", ".wma", "." with the own extension
};

// The directory that holds the temporary wave (TemporaryWaveName) and the outputs:
// DestinationDirectory, or "." when it is empty, so that no path is taken for an absolute one or an
// option.
std::string DestinationRoot(const Settings& settings);

// `name` (a directory entry) inside the destination directory.
std::string DestinationPath(const Settings& settings, const std::string& name);

// Creates (when missing) the artist and album sub-directories that ArtistAsDirectory and
// AlbumAsDirectory ask for; the album directory goes below the artist directory when that
// was made, else directly into the destination. A directory that cannot be made is left
// out.
OutputDirectories MakeDirectories(FileSystem& fileSystem, const Settings& settings,
                                  const NamingSources& sources);

// The folder the disc's files go to (the artist and album directories the settings ask
// for below the destination), as far down as it exists now: nothing is made.
std::string ExistingAlbumFolder(const Settings& settings, const NamingSources& sources);

// The destination directory and the directories made, each followed by "/" (no second
// "/" after a destination that ends with one, such as "/").
std::string DirectoryPrefix(const std::string& destination, const OutputDirectories& directories);

// Moves the temporary wave of the destination directory to "<name>.wav", into the sub-directories
// unless SubDirsOnlyForMP3 is on; when that name is taken, to "<name>-1.wav" up to
// "<name>-100.wav". Never replaces a file. `name` is the name buffer (BuildFileName).
// The grab job adds the returned path to its list of grabbed files.
StoreResult StoreWave(FileSystem& fileSystem, const Settings& settings,
                      const NamingSources& sources, const std::string& name);

// The same for a track's own wave `from` (one of a unique name).
StoreResult StoreWaveFrom(FileSystem& fileSystem, const Settings& settings,
                          const NamingSources& sources, const std::string& name,
                          const std::string& from);

// Moves `from` to "<directoryPrefix><name>.<extension>", numbered like the wave when taken.
StoreResult StoreFileNumbered(FileSystem& fileSystem, const std::string& from,
                              const std::string& directoryPrefix, const std::string& name,
                              const std::string& extension);

CompressedOutput CompressedOutputFor(const Settings& settings);

// Moves the encoder's temporary file (CompressedOutputFor) to "<name>.<extension>" in
// the sub-directories, numbered like the wave.
StoreResult StoreCompressed(FileSystem& fileSystem, const Settings& settings,
                            const NamingSources& sources, const std::string& name);

// The same from the temporary file `temporaryPath` (one of a unique name).
StoreResult StoreCompressedFrom(FileSystem& fileSystem, const Settings& settings,
                                const NamingSources& sources, const std::string& name,
                                const std::string& temporaryPath);

// The naming and checksum switches of the track tag block, whose final name then holds
// the artist and album directories and the name buffer as StoreCompressed uses them.
// The caller sets cdRip and directEncoding.
TrackTagOptions TrackTagNamingOptions(const Settings& settings);

}  // namespace ps
