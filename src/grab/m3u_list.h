#pragma once

#include <cstdint>
#include <string>

#include "platform/file_system.h"
#include "settings/settings.h"
#include "tracks/disc_record.h"

namespace ps {

// "Create M3U list": the playlist of the selected rows, in list order, named after the
// album (else the artist, else "default") and written into the directory the compressed
// files of the disc go to. The entries are bare file names, so the list plays from where
// it lies. Returns the playlist's path, or empty when there is nothing to list or the
// file could not be written.
std::string WriteM3uList(FileSystem& fileSystem, const Settings& settings, const DiscRecord& disc,
                         std::uint32_t cddbId);

// The playlist the player gets after a grab: "temp.m3u" in the destination directory,
// one full path per selected row, to the compressed file when the job encoded and to
// the wave file otherwise. Returns its path, or empty when it could not be written.
std::string WriteTempPlaylist(FileSystem& fileSystem, const Settings& settings,
                              const DiscRecord& disc, std::uint32_t cddbId,
                              bool directEncodeActive);

}  // namespace ps
