// The virtual drive's fault list from the environment.
#include <string>

#include "fuzz_support.h"
#include "virtual/virtual_faults.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ps::VirtualFaults faults;
    std::string error;
    (void)ps::parseVirtualFaults(std::string(ps::fuzz::asText(data, size)), faults, error);
    return 0;
}
