#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "cdaccess/analog_cd_mode.h"

namespace ps {
namespace {

using Buffer = std::vector<std::int16_t>;

Buffer music(int amplitude, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> sample(-amplitude, amplitude);
    Buffer b(AnalogCdMode::kBufferBytes / 2);
    for (auto& s : b) {
        s = static_cast<std::int16_t>(sample(random));
    }
    return b;
}

Buffer silence() {
    return Buffer(AnalogCdMode::kBufferBytes / 2, 0);
}

TEST(AnalogTrailingTrim, CutsAfterTheFirstOfTwoSilentBuffers) {
    struct Case {
        const char* name;
        std::vector<Buffer> buffers;
        std::size_t kept;
    };
    std::vector<Case> cases;
    {
        std::vector<Buffer> b(5, music(8000, 1));
        b.insert(b.end(), 4, silence());
        cases.push_back({"music then 2 s of silence", b, 6});
    }
    {
        std::vector<Buffer> b(20, music(8000, 2));
        cases.push_back({"music to the end", b, 20});
    }
    {
        std::vector<Buffer> b(18, music(8000, 3));
        b.insert(b.end(), 2, silence());
        cases.push_back({"only one buffer after the first silent one", b, 20});
    }
    {
        // Soft but falling peaks are a fade, not silence: the cut waits for the quiet.
        std::vector<Buffer> b(4, music(8000, 4));
        for (int level : {140, 100, 60}) {
            b.push_back(music(level, static_cast<unsigned>(level)));
        }
        b.insert(b.end(), 5, silence());
        // The first silent buffer still counts as falling; the cut follows the next.
        cases.push_back({"a fade-out", b, 9});
    }
    for (const Case& c : cases) {
        EXPECT_EQ(AnalogCdMode::keptBuffers(c.buffers), c.kept) << c.name;
    }
}

}  // namespace
}  // namespace ps
