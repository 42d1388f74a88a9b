#pragma once

#include <functional>
#include <string>

#include "verify/offset_search.h"

namespace ps {

class ProgramShell;
class TextTable;

// Finds the read offset of the shell's drive with the disc in it: the table of contents
// and the database look-up of that disc, the reads through the read method of the
// settings (digital access only). The settings are left as they were.
OffsetSearchResult FindDriveReadOffset(ProgramShell& shell, OffsetSearchProgress* progress,
                                       const std::function<void()>& pump);

// What the search found or why the disc cannot tell, for the user (UTF-8).
std::string OffsetSearchMessage(const TextTable& texts, const OffsetSearchResult& result);

}  // namespace ps
