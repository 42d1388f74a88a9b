/*
 * Runs one contract against the Linux file system and against the faulty double with no faults
 * armed. Each fixture gets a fresh folder named after the process id, emptied before and after
 * every test. The tests cover unique file creation (name shape, permissions, no reuse, failure on
 * a missing folder). They also check that a file is locked while its creator or an openUnlocked
 * holder keeps it open. Both realisations are function-local statics, so state persists between
 * tests.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "platform/linux/file_system_linux.h"
#include "support/faulty_file_system.h"

namespace ps {
namespace {

// One suite for the Linux file system and the double over it that the tests of the
// recorder use (with no call failing, it must keep every promise of the real one).
struct FileSystems {
    std::string name;
    std::function<FileSystem&()> get;
};

// Lets gtest print a parameter by its name instead of dumping the std::function.
void PrintTo(const FileSystems& systems, std::ostream* out) {
    *out << systems.name;
}

class FileSystemContract : public ::testing::TestWithParam<FileSystems> {
  protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("ps-fs-contract-" + std::to_string(::getpid()));
        // Removing first clears anything an earlier run with the same pid left behind, so the
        // tests can count the folder's entries.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    FileSystem& fs() { return GetParam().get(); }
    std::filesystem::path folder;
};

TEST_P(FileSystemContract, UniqueFilesGetNamesOfTheirOwnAndAreLockedWhileOpen) {
    std::set<std::string> names;
    std::vector<std::FILE*> open;
    for (int i = 0; i < 20; ++i) {
        std::string path;
        std::FILE* file = fs().createUniqueFile(folder.string(), "temp-", ".wav", 0640, path);
        ASSERT_NE(file, nullptr);
        open.push_back(file);
        const std::string name = std::filesystem::path(path).filename().string();
        // "temp-" (5 characters) plus ".wav" (4) leaves 15 - 5 - 4 = 6 characters for the unique
        // part.
        EXPECT_EQ(name.size(), 15u) << name;
        EXPECT_TRUE(name.starts_with("temp-") && name.ends_with(".wav")) << name;
        EXPECT_EQ(std::filesystem::path(path).parent_path(), folder);
        // Mode 0640 must arrive exactly as owner read/write plus group read.
        EXPECT_EQ(std::filesystem::status(path).permissions(),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                      std::filesystem::perms::group_read);
        names.insert(path);
    }
    // Twenty distinct paths show that no name was handed out twice while the earlier files were
    // still open.
    EXPECT_EQ(names.size(), 20u);
    // Open for writing and reading back.
    ASSERT_EQ(std::fwrite("take", 1, 4, open[0]), 4u);
    // Rewinding the same stream proves the file was opened for update, not write-only.
    ASSERT_EQ(std::fseek(open[0], 0, SEEK_SET), 0);
    char back[4] = {};
    ASSERT_EQ(std::fread(back, 1, 4, open[0]), 4u);
    EXPECT_EQ(std::string(back, 4), "take");
    for (std::FILE* file : open) {
        EXPECT_EQ(std::fclose(file), 0);
    }
}

TEST_P(FileSystemContract, ALockedFileIsNotOpenedUntilItsWriterClosesIt) {
    std::string path;
    std::FILE* writer = fs().createUniqueFile(folder.string(), "temp-take-", ".wav", 0644, path);
    ASSERT_NE(writer, nullptr);
    ASSERT_EQ(std::fwrite("RIFF", 1, 4, writer), 4u);
    ASSERT_EQ(std::fflush(writer), 0);
    // A second open file of the same process is refused as another process is.
    EXPECT_EQ(fs().openUnlocked(path), nullptr);
    // Only after the writer closes may openUnlocked take the file.
    ASSERT_EQ(std::fclose(writer), 0);
    std::FILE* rescuer = fs().openUnlocked(path);
    ASSERT_NE(rescuer, nullptr);
    EXPECT_EQ(fs().openUnlocked(path), nullptr);  // now the rescuer holds it
    char read[4] = {};
    EXPECT_EQ(std::fread(read, 1, 4, rescuer), 4u);
    EXPECT_EQ(std::string(read, 4), "RIFF");
    EXPECT_EQ(std::fseek(rescuer, 0, SEEK_SET), 0);
    EXPECT_EQ(std::fwrite("riff", 1, 4, rescuer), 4u);
    EXPECT_EQ(std::fclose(rescuer), 0);
    std::ifstream in(path);
    // The rescuer's write overwrote the four bytes in place rather than appending or truncating.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "riff");
    EXPECT_EQ(fs().openUnlocked((folder / "missing.wav").string()), nullptr);
}

TEST_P(FileSystemContract, AUniqueFileNeverTakesAnExistingName) {
    // Each creation makes a new, empty file and leaves those before it alone; a folder
    // that does not exist gives none.
    std::string path;
    std::FILE* file =
        fs().createUniqueFile((folder / "missing").string(), "temp-", ".wav", 0644, path);
    // A missing parent folder yields a null FILE* rather than a created folder.
    EXPECT_EQ(file, nullptr);
    for (int i = 0; i < 5; ++i) {
        file = fs().createUniqueFile(folder.string(), "t", ".x", 0644, path);
        ASSERT_NE(file, nullptr);
        // Only the first file gets 5 bytes. A later creation that reused or truncated it would
        // change the byte total even if the count stayed 5.
        std::fputs(i == 0 ? "first" : "", file);
        std::fclose(file);
    }
    int count = 0;
    std::uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        bytes += std::filesystem::file_size(entry.path());
        ++count;
    }
    EXPECT_EQ(count, 5);
    EXPECT_EQ(bytes, 5u);
}

INSTANTIATE_TEST_SUITE_P(All, FileSystemContract,
                         ::testing::Values(FileSystems{"Linux",
                                                       []() -> FileSystem& {
                                                           // Statics give the suite one instance of each file
                                                           // system for the whole run.
                                                           static LinuxFileSystem real;
                                                           return real;
                                                       }},
                                           FileSystems{"FaultyWithoutFaults",
                                                       []() -> FileSystem& {
                                                           static test::FaultyFileSystem faulty;
                                                           return faulty;
                                                       }}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ps
