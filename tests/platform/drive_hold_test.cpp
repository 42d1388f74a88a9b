#include "platform/linux/drive_hold_linux.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace ps {
namespace {

namespace fs = std::filesystem;

// A busy block device needs a mount or a second exclusive opener; what can be tried
// without one: a node that opens is held until released, one that cannot is not.
TEST(DriveHoldLinux, HoldsANodeThatOpensAndNotOneThatCannot) {
    const fs::path dir =
        fs::temp_directory_path() / ("ps_hold_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    std::ofstream(dir / "sr0") << "";
    DriveHoldLinux hold;
    EXPECT_EQ(hold.take((dir / "sr9").string()), DriveHold::Result::NotHeld);
    EXPECT_EQ(hold.take((dir / "sr0").string()), DriveHold::Result::Held);
    hold.release();
    hold.release();
    EXPECT_EQ(hold.take((dir / "sr0").string()), DriveHold::Result::Held);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace ps
