#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cddb/cddb_entry.h"

namespace ps {

class FileSystem;

// The CDDB entry last read for a disc is kept, as the server sent it, in a file of its
// own named by the disc's id, so that a submission in a later run still has the entry's
// category and extended data (a cdplayer.ini value is too short to hold them).
inline constexpr const char* kKeptCddbEntriesFolder = "cddb-entries";

std::string keptCddbEntryPath(const std::string& programDirectory, std::uint32_t discId);

// Keeps `entry`, read for the disc `discId`, in place of the one kept before. False when
// the entry holds no text or the file cannot be written.
bool keepCddbEntry(const std::string& programDirectory, FileSystem& fileSystem,
                   std::uint32_t discId, const CddbEntry& entry);

// The entry kept for the disc `discId` of `trackCount` tracks; none when nothing is kept
// or the file is not one kept for that disc.
std::optional<CddbEntry> keptCddbEntry(const std::string& programDirectory, std::uint32_t discId,
                                       int trackCount);

// The file's text: a line naming the disc, then the entry as the server sent it.
std::string keptCddbEntryText(std::uint32_t discId, const CddbEntry& entry);
std::optional<CddbEntry> keptCddbEntryFromText(std::string_view text, std::uint32_t discId,
                                               int trackCount);

}  // namespace ps
