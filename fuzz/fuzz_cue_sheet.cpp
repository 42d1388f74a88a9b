// A CUE sheet for the virtual drive, written by hand or by another program.
#include <string>

#include "fuzz_support.h"
#include "virtual/disc_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    (void)ps::parseCueSheet(std::string(ps::fuzz::asText(data, size)), "/nonexistent", error);
    return 0;
}
