#include <gtest/gtest.h>

#include "app/name_lookup.h"
#include "tracks/disc_record.h"

namespace ps {
namespace {

// The ID3 window over the disc's genre: an unknown genre or one the list does not hold
// shows the empty entry, and OK changes the disc's text only when another entry was chosen.
TEST(DiscTagFields, TheGenreShownAndWhatOkLeavesOfTheDisc) {
    struct Case {
        const char* discGenre;
        int shown;
        int chosen;  // -1: left as shown
        const char* result;
    };
    const Case cases[] = {
        {"", kNoGenre, -1, ""},
        {"Rock", 17, -1, "Rock"},
        {"Rock", 17, kNoGenre, ""},
        {"post-rock", kNoGenre, -1, "post-rock"},
        {"post-rock", kNoGenre, 17, "Rock"},
    };
    for (const Case& c : cases) {
        DiscRecord disc;
        disc.genre = c.discGenre;
        disc.releaseYear = "1979-05";
        TagFields fields;
        fields.track.year = "2026";
        fields.track.genre = kDefaultGenre;
        discIntoTagFields(disc, fields);
        EXPECT_EQ(fields.track.genre, c.shown) << c.discGenre;
        EXPECT_EQ(fields.track.year, "1979");
        const std::uint8_t shown = fields.track.genre;
        if (c.chosen >= 0) {
            fields.track.genre = static_cast<std::uint8_t>(c.chosen);
        }
        tagFieldsIntoDisc(fields, shown, disc);
        EXPECT_EQ(disc.genre, c.result) << c.discGenre;
    }
}

}  // namespace
}  // namespace ps
