// The table of contents as a drive answers READ TOC.
#include <span>

#include "cdaccess/disc_table.h"
#include "cdaccess/scsi_toc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ps::DiscTable table;
    (void)ps::parseToc(std::span<const std::uint8_t>(data, size), table);
    return 0;
}
