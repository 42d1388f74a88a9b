// A MusicBrainz web-service answer: the JSON reader and the releases and media read from it.
#include <string>

#include "cddb/musicbrainz.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ps::MusicBrainzReply reply =
        ps::parseMusicBrainzReply(ps::fuzz::asText(data, size), "nljDXdC8B_pDwbdY1vZJvdrAZI4-", 4);
    std::size_t total = 0;
    for (const ps::MusicBrainzRelease& release : reply.releases) {
        total += release.title.size() + release.tracks.size();
    }
    (void)total;
    return 0;
}
