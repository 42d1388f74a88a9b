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

}  // namespace ps
