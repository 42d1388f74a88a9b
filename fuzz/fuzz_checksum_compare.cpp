// The checksum and compare tools over two files of any content: the input is split at
// its first byte's share into the two files.
#include <string>

#include "audio/file_tools.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view rest = ps::fuzz::asText(data + 1, size - 1);
    const std::size_t split = rest.size() * data[0] / 255;
    const std::string first = ps::fuzz::writeInput(rest.substr(0, split), "first.wav");
    const std::string second = ps::fuzz::writeInput(rest.substr(split), "second.wav");
    const ps::FileChecksumResult checksum = ps::FileChecksum(first, nullptr, {});
    (void)ps::FileChecksumText(checksum);
    const ps::CompareResult compare = ps::CompareFiles(first, second, nullptr, {});
    (void)compare.lines.size();
    return 0;
}
