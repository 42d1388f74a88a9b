// The disc database cdplayer.ini, shared with other programs: the refresh's read of a
// disc's marker, play order and titles, and the play order text on its own.
#include <cstring>
#include <string>

#include "cddb/cdplayer_ini.h"
#include "fuzz_support.h"
#include "platform/linux/file_system_linux.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first four bytes choose the disc number and track range; the rest is the file.
    std::uint32_t choice = 0x1234;
    if (size >= 4) {
        std::memcpy(&choice, data, 4);
        data += 4;
        size -= 4;
    }
    const std::string_view text = ps::fuzz::asText(data, size);
    const int firstTrack = 1 + static_cast<int>(choice % 3);
    const int lastTrack = firstTrack + static_cast<int>((choice >> 8) % 99);
    (void)ps::parsePlayOrder(text, firstTrack, lastTrack);

    const std::string path = ps::fuzz::writeInput(text, "cdplayer.ini");
    ps::LinuxFileSystem fileSystem;
    const ps::CdplayerIni ini(path, &fileSystem);
    const ps::DefaultTrackNames defaults{"Track", "Data Track"};
    for (const std::uint32_t disc : {std::uint32_t{0x1234}, choice}) {
        (void)ini.read(
            disc, (choice & 1) != 0, firstTrack, lastTrack,
            [choice](int track) { return (choice >> (track % 32)) & 1; }, defaults);
    }
    return 0;
}
