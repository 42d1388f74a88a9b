/*
 * Tests ProfileFile, which loads an INI-style settings file into memory, answers reads by section
 * and key, takes writes, and saves by writing a temporary copy and replacing the file with it.
 * Reads are case-insensitive, trim values, strip surrounding quotes and cap values at 255
 * characters unless the whole-text calls are used; writes reject names the format cannot hold and
 * flatten line breaks and NUL bytes. Saves go through a file system object, so a faulty one can
 * fail each step while the tests confirm the old file stays whole and no copy is left.
 */
#include "settings/profile_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "support/faulty_file_system.h"

namespace ps {
namespace {

namespace fs = std::filesystem;

class ProfileFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Named after the test's line so each test gets its own directory, cleared first.
        dir_ = fs::temp_directory_path() /
               ("profile_file_test_" +
                std::to_string(::testing::UnitTest::GetInstance()->current_test_info()->line()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "test.ini").string();
    }
    void TearDown() override {
        // Owner rights are restored before removal because some tests take write permission away;
        // the error_code overloads keep cleanup from throwing.
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }

    void write(const std::string& content) const {
        std::ofstream out(path_, std::ios::binary);
        out << content;
    }
    std::string contents() const {
        std::ifstream in(path_, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    int filesInDir() const {
        // Counts directory entries so a temporary copy left behind by a save shows up.
        return static_cast<int>(std::distance(fs::directory_iterator(dir_), {}));
    }

    fs::path dir_;
    std::string path_;
};

TEST(ProfileEncodings, BooleansAndStrictIntegers) {
    struct Case {
        const char* text;
        bool boolean;
        int integer;
    };
    // True in any case, yes and 1 read as true, while 2, on and the rest read as false; profileInt
    // accepts only a complete decimal with at most one sign that fits an int, so a leading blank,
    // hex prefix, trailing letters, a double or lone sign and 99999999999 all give 0.
    const Case cases[] = {
        {"True", true, 1},  {"TRUE", true, 1}, {"yes", true, 1},
        {"1", true, 1},     {"2", false, 2},   {"False", false, 0},
        {"on", false, 0},   {"Nix", false, 0}, {"", false, 0},
        {"-7", false, -7},  {"+5", false, 5},  {"12abc", false, 0},
        {"0x10", false, 0}, {" 3", false, 0},  {"99999999999", false, 0},
        {"+-1", false, 0},  {"-", false, 0},   {"2147483647", false, 2147483647},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(profileBool(c.text), c.boolean) << c.text;
        EXPECT_EQ(profileInt(c.text), c.integer) << c.text;
    }
    EXPECT_STREQ(profileBoolText(true), "True");
    EXPECT_STREQ(profileBoolText(false), "False");
}

TEST_F(ProfileFileTest, ReadsLikeThePlatformProfileFunctions) {
    const std::string original =
        ("Global=outside\r\n"
         "; comment=not a key\r\n"
         "[Main]\r\n"
         "  Alpha = one  \r\n"
         "alpha=second spelling\r\n"
         "Quoted=\" padded \"\r\n"
         "Single='x'\r\n"
         "Empty=\r\n"
         "[OTHER]\r\n"
         "Alpha=other\r\n"
         "[main]\r\n"
         "Late=in a second section of the same name\r\n");
    write(original);
    ProfileFile file(path_);
    file.setSection("MAIN");
    file.setKey("ALPHA");
    EXPECT_EQ(file.readText(), "one");  // first of duplicates, trimmed
    // Surrounding double or single quotes are stripped while the blanks inside them stay.
    EXPECT_EQ(file.readText("main", "quoted"), " padded ");
    EXPECT_EQ(file.readText("Main", "Single"), "x");
    EXPECT_EQ(file.readText("Main", "Empty"), "");
    EXPECT_EQ(file.readText("Other", "alpha"), "other");
    // Keys before any section header and comment lines belong to no section, so these reads fall
    // back to the default Nix.
    EXPECT_EQ(file.readText("Main", "Global"), "Nix");
    EXPECT_EQ(file.readText("Main", "; comment"), "Nix");
    EXPECT_EQ(file.readText("Main", "Late"), "Nix");  // only the first [MAIN] counts
    EXPECT_EQ(file.readText("Main", "Missing", "fallback"), "fallback");
    EXPECT_EQ(file.readText("Nowhere", "Alpha"), "Nix");

    file.setKey("Missing");
    // Typed reads of a missing key return the given default.
    EXPECT_TRUE(file.readBool(true));
    EXPECT_EQ(file.readInt(42), 42);
    // Each key is listed once in the spelling of its first occurrence, so the second alpha does
    // not appear.
    EXPECT_EQ(file.keys("MAIN"), (std::vector<std::string>{"Alpha", "Quoted", "Single", "Empty"}));

    // An untouched file is written back byte for byte.
    ASSERT_TRUE(file.save(test::RealFileSystem()));
    EXPECT_EQ(contents(), original);
}

TEST_F(ProfileFileTest, MissingOrUnreadableFileReadsAsEmpty) {
    ProfileFile missing;
    // load returns false both for a missing file and for a directory, and the file then reads as
    // empty.
    EXPECT_FALSE(missing.load((dir_ / "absent.ini").string()));
    EXPECT_EQ(missing.readText("MAIN", "Key"), "Nix");

    ProfileFile directory;
    EXPECT_FALSE(directory.load(dir_.string()));
    EXPECT_EQ(directory.readText("MAIN", "Key", "d"), "d");
}

TEST_F(ProfileFileTest, WritesKeepOrderAndAppendToTheirSection) {
    write("; settings\n[MAIN]\nFirst=1\nSecond=2\n\n[OTHER]\nX=y\n");
    ProfileFile file(path_);
    file.setSection("main");
    file.setKey("SECOND");
    // Changing an existing key keeps the file's spelling Second and its place in the line order.
    EXPECT_TRUE(file.writeInt(-20));
    file.setKey("Third");
    EXPECT_TRUE(file.writeBool(true));
    EXPECT_TRUE(file.writeText("New", "Key", "v"));
    ASSERT_TRUE(file.save(test::RealFileSystem()));
    // A new key in an existing section goes after its last key, before the blank line; a new
    // section is appended after a blank line.
    EXPECT_EQ(
        contents(),
        "; settings\n[MAIN]\nFirst=1\nSecond=-20\nThird=True\n\n[OTHER]\nX=y\n\n[New]\nKey=v\n");
}

TEST_F(ProfileFileTest, RejectsNamesTheFormatCannotHold) {
    ProfileFile file;
    // Keys containing =, brackets, a leading ; or blank, or a line break, and empty keys, are
    // refused, as are sections containing ] or empty ones; nothing is stored.
    EXPECT_FALSE(file.writeText("MAIN", "a=b", "v"));
    EXPECT_FALSE(file.writeText("MAIN", "[EVIL]", "v"));
    EXPECT_FALSE(file.writeText("MAIN", ";k", "v"));
    EXPECT_FALSE(file.writeText("MAIN", "", "v"));
    EXPECT_FALSE(file.writeText("MAIN", " k", "v"));
    EXPECT_FALSE(file.writeText("MAIN", "k\nX", "v"));
    EXPECT_FALSE(file.writeText("A]B", "k", "v"));
    EXPECT_FALSE(file.writeText("", "k", "v"));
    EXPECT_EQ(file.serialize(), "");
}

TEST_F(ProfileFileTest, ValuesAreAtMost255Characters) {
    const std::string longValue(300, 'v');
    write("[MAIN]\nLong=" + longValue + "\n");
    ProfileFile file(path_);
    // The value is cut to 255 characters on reading, on a default given to the read, and on
    // writing.
    EXPECT_EQ(file.readText("MAIN", "Long"), std::string(255, 'v'));
    EXPECT_EQ(file.readText("MAIN", "Missing", longValue).size(), 255u);
    ASSERT_TRUE(file.writeText("MAIN", "Written", longValue));
    ASSERT_TRUE(file.save(test::RealFileSystem()));
    EXPECT_NE(contents().find("Written=" + std::string(255, 'v') + "\n"), std::string::npos);
}

TEST_F(ProfileFileTest, ALongLineStaysOneLine) {
    // The tail of a 10,000-character line looks like a section and a key; neither may be
    // read as one.
    std::string line =
        "Long=" + std::string(5000, 'a') + "\r[EVIL]" + std::string(1000, 'b') + "Injected=1";
    // Pads the line to exactly 10000 characters; the lone carriage return inside it does not end
    // the line.
    line += std::string(10000 - line.size(), 'c');
    write("[MAIN]\n" + line + "\nAfter=ok\n");
    ProfileFile file(path_);
    EXPECT_EQ(file.readText("MAIN", "Long").size(), 255u);
    EXPECT_FALSE(file.hasKey("MAIN", "Injected"));
    EXPECT_FALSE(file.hasKey("EVIL", "Injected"));
    // The following line is still read, so the long line was consumed as one.
    EXPECT_EQ(file.readText("MAIN", "After"), "ok");
}

TEST_F(ProfileFileTest, NulBytesEndTheirLineOnly) {
    const char raw[] = "[MAIN]\nVal=ab\0cd\nKe\0y=1\nGood=2\n[SE\0C]\nIn=sec\n";
    write(std::string(raw, sizeof raw - 1));
    ProfileFile file(path_);
    // A NUL ends the text of its line: the value stops at ab, the line Ke has no = and is no key,
    // and the header cut to [SE still opens section SE.
    EXPECT_EQ(file.readText("MAIN", "Val"), "ab");
    EXPECT_FALSE(file.hasKey("MAIN", "Ke"));
    EXPECT_FALSE(file.hasKey("MAIN", "Key"));
    EXPECT_EQ(file.readText("MAIN", "Good"), "2");
    EXPECT_EQ(file.readText("SE", "In"), "sec");

    ASSERT_TRUE(file.writeText("MAIN", "Written", std::string("x\0y", 3)));
    ASSERT_TRUE(file.save(test::RealFileSystem()));
    // A NUL in a written value is saved as a blank, so the file holds none.
    EXPECT_EQ(contents().find('\0'), std::string::npos);
    EXPECT_EQ(ProfileFile(path_).readText("MAIN", "Written"), "x y");
}

TEST_F(ProfileFileTest, VeryLongKeysWork) {
    const std::string key(5000, 'K');
    write("[MAIN]\n" + key + "=long key\nNext=1\n");
    ProfileFile file(path_);
    EXPECT_EQ(file.readText("MAIN", key), "long key");
    // Keys match in full, so a key one character shorter is not found; case does not matter, so
    // the lowercase write below replaces the value.
    EXPECT_EQ(file.readText("MAIN", std::string(4999, 'K')), "Nix");
    ASSERT_TRUE(file.writeText("MAIN", std::string(5000, 'k'), "changed"));
    ASSERT_TRUE(file.save(test::RealFileSystem()));
    ProfileFile again(path_);
    EXPECT_EQ(again.readText("MAIN", key), "changed");
    EXPECT_EQ(again.readText("MAIN", "Next"), "1");
}

TEST_F(ProfileFileTest, LineBreaksInValuesCannotStartNewLines) {
    ProfileFile file(path_);
    ASSERT_TRUE(file.writeText("MAIN", "Comment", "first\n[EVIL]\nkey=x"));
    ASSERT_TRUE(file.writeText("MAIN", "Windows", "a\r\nb\rc"));
    ASSERT_TRUE(file.save(test::RealFileSystem()));

    ProfileFile again(path_);
    // Each line break, with CRLF counting as one, turns into a blank, so the embedded header and
    // key stay inside the value.
    EXPECT_EQ(again.readText("MAIN", "Comment"), "first [EVIL] key=x");
    EXPECT_EQ(again.readText("MAIN", "Windows"), "a b c");
    EXPECT_FALSE(again.hasKey("MAIN", "key"));
    EXPECT_FALSE(again.hasKey("EVIL", "key"));
    EXPECT_EQ(again.keys("EVIL").size(), 0u);
    EXPECT_EQ(again.keys("MAIN"), (std::vector<std::string>{"Comment", "Windows"}));
}

TEST_F(ProfileFileTest, BlanksAndQuotesSurviveARoundTrip) {
    const std::string values[] = {
        "  leading", "trailing\t", "\"quoted\"", "'single'", "\"", "mid \"dle\" quote", ""};
    ProfileFile file(path_);
    // Round trip through save and reload: blanks and quotes must come back unchanged although
    // reads trim and unquote.
    for (std::size_t i = 0; i < std::size(values); ++i) {
        ASSERT_TRUE(file.writeText("MAIN", "K" + std::to_string(i), values[i]));
    }
    ASSERT_TRUE(file.save(test::RealFileSystem()));
    ProfileFile again(path_);
    for (std::size_t i = 0; i < std::size(values); ++i) {
        EXPECT_EQ(again.readText("MAIN", "K" + std::to_string(i)), values[i]) << i;
    }
}

// A settings file of an earlier version holds ISO-8859-1: its lines read as that, lines
// already in UTF-8 stay, and the whole file is saved in UTF-8. Long values are cut
// between two characters.
TEST_F(ProfileFileTest, Latin1LinesAreReadAndSavedAsUtf8) {
    write(
        "[MAIN]\nDestinationDirectory=/home/j\xf6rg/Musik\nE-MailAdress=caf\xc3\xa9@example.org\n");
    ProfileFile file(path_);
    // A line that is not valid UTF-8 is read as ISO-8859-1 and converted; the line already in
    // UTF-8 is kept.
    EXPECT_EQ(file.readText("MAIN", "DestinationDirectory", ""), "/home/j\xc3\xb6rg/Musik");
    EXPECT_EQ(file.readText("MAIN", "E-MailAdress", ""), "caf\xc3\xa9@example.org");
    std::string japanese;
    for (int i = 0; i < 100; ++i) {
        japanese += "\xe6\x97\xa5";
    }
    EXPECT_TRUE(file.writeText("MAIN", "Name", "x" + japanese));
    ASSERT_TRUE(file.save(test::RealFileSystem()));
    EXPECT_EQ(contents(),
              "[MAIN]\nDestinationDirectory=/home/j\xc3\xb6rg/"
              "Musik\nE-MailAdress=caf\xc3\xa9@example.org\n"
              "Name=x" +
                  japanese.substr(0, 252) + "\n");
}

TEST_F(ProfileFileTest, WriteThroughChangesOnlyThatKey) {
    write("[MAIN]\nA=1\nB=2\n");
    ProfileFile file(path_);
    // Someone else changes the file after it was loaded; that change must stay.
    write("[MAIN]\nA=1\nB=changed elsewhere\n");
    file.setSection("MAIN");
    file.setKey("A");
    // Rereads the file from disk, changes only this key and saves, so the outside change to B
    // survives; the in-memory copy is updated too.
    ASSERT_TRUE(file.writeTextThrough("9", test::RealFileSystem()));
    EXPECT_EQ(contents(), "[MAIN]\nA=9\nB=changed elsewhere\n");
    EXPECT_EQ(file.readText(), "9");

    // The static form appends a missing section the same way save does.
    ASSERT_TRUE(ProfileFile::writeThrough(path_, "Extra", "C", "3", test::RealFileSystem()));
    EXPECT_EQ(contents(), "[MAIN]\nA=9\nB=changed elsewhere\n\n[Extra]\nC=3\n");
    EXPECT_EQ(filesInDir(), 1);  // no temporary file left behind
}

TEST_F(ProfileFileTest, FailedSaveLeavesTheOldFileIntact) {
    write("[MAIN]\nKey=old\n");
    ProfileFile file(path_);
    ASSERT_TRUE(file.writeText("MAIN", "Key", "new"));

    // A missing directory makes the copy impossible, so saveAs fails before anything is written.
    EXPECT_FALSE(file.saveAs((dir_ / "no such dir" / "x.ini").string(), test::RealFileSystem()));

    // The target is a directory: the rename fails and the temporary file goes.
    fs::create_directory(dir_ / "taken.ini");
    fs::create_directory(dir_ / "taken.ini" / "inside");
    EXPECT_FALSE(file.saveAs((dir_ / "taken.ini").string(), test::RealFileSystem()));
    // Only test.ini and the taken directory remain, so the temporary copy was removed after the
    // failed replace.
    EXPECT_EQ(filesInDir(), 2);
    fs::remove_all(dir_ / "taken.ini");

    EXPECT_EQ(contents(), "[MAIN]\nKey=old\n");

    // A directory the program may not write to; a user with rights that ignore directory
    // permissions (root) can still write there, and then the save simply succeeds.
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    const bool stillWritable = std::ofstream(dir_ / "probe").is_open();
    fs::remove(dir_ / "probe");
    const bool saved = file.save(test::RealFileSystem());
    fs::permissions(dir_, fs::perms::owner_all);
    // The save's result must match whether this user can still create files in the read-only
    // directory.
    EXPECT_EQ(saved, stillWritable);
    EXPECT_EQ(contents(), stillWritable ? "[MAIN]\nKey=new\n" : "[MAIN]\nKey=old\n");
    EXPECT_EQ(filesInDir(), 1);
}

TEST_F(ProfileFileTest, SaveKeepsPermissionsAndWritesThroughALink) {
    write("[MAIN]\nKey=old\n");
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path link = dir_ / "link.ini";
    fs::create_symlink(path_, link);
    ProfileFile file(link.string());
    ASSERT_TRUE(file.writeText("MAIN", "Key", "new"));
    ASSERT_TRUE(file.save(test::RealFileSystem()));
    // Saving through a symbolic link replaces the target's contents and keeps both the link itself
    // and the target's permissions.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(contents(), "[MAIN]\nKey=new\n");
    EXPECT_EQ(fs::status(path_).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ProfileFileTest, AFailingCallOfTheSaveLeavesTheOldFileWholeAndNoCopy) {
    for (const test::FailingCall call :
         {test::FailingCall::Create, test::FailingCall::Write, test::FailingCall::Close,
          test::FailingCall::Sync, test::FailingCall::Replace}) {
        SCOPED_TRACE(static_cast<int>(call));
        write("[MAIN]\nKey=old\nOther=kept\n");
        ProfileFile file(path_);
        ASSERT_TRUE(file.writeText("MAIN", "Key", "new"));
        test::FaultyFileSystem faulty;
        faulty.failing = call;
        EXPECT_FALSE(file.save(faulty));
        // The old contents and a single directory entry show neither a partial write nor a
        // leftover copy.
        EXPECT_EQ(contents(), "[MAIN]\nKey=old\nOther=kept\n");
        EXPECT_EQ(filesInDir(), 1);
        // The copy is deleted through the file system, which reports a failure to.
        EXPECT_EQ(faulty.removed.size(), call == test::FailingCall::Create ? 0U : 1U);
    }
}

TEST_F(ProfileFileTest, TheCopyIsCreatedWithTheOwnersOrTheOldFilesPermissions) {
    test::FaultyFileSystem recording;
    ProfileFile fresh;
    ASSERT_TRUE(fresh.writeText("MAIN", "ProxyPassword", "secret"));
    ASSERT_TRUE(fresh.saveAs(path_, recording));
    // A new file's copy is created readable and writable by the owner only.
    EXPECT_EQ(recording.createdPermissions, 0600u);
    EXPECT_EQ(fs::status(path_).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ProfileFile file(path_);
    ASSERT_TRUE(file.save(recording));
    // An existing file's permissions, including group read, are given to the copy.
    EXPECT_EQ(recording.createdPermissions, 0640u);
}

TEST_F(ProfileFileTest, AFileThatIsThereButCannotBeReadIsNeverSavedOver) {
    // A read error that a stream iterator would take for the end of the file.
    EXPECT_TRUE(ProfileFile("/proc/self/mem").unreadable());
    ProfileFile missing((dir_ / "absent.ini").string());
    // A file that does not exist is not unreadable; it is simply empty and may be saved.
    EXPECT_FALSE(missing.unreadable());

    write("[MAIN]\nKey=old\n");
    // No descriptor left at the load, one again at the save.
    std::optional<ProfileFile> file;
    {
        const test::NoDescriptorsLeft exhausted;
        // Constructed while no descriptor is free, so the load fails on an existing file and marks
        // it unreadable.
        file.emplace(path_);
    }
    EXPECT_TRUE(file->unreadable());
    ASSERT_TRUE(file->writeText("MAIN", "ProgramRunning", "True"));
    // Saving is refused, so the file that could not be read is not replaced by the few keys known
    // in memory.
    EXPECT_FALSE(file->save(test::RealFileSystem()));
    EXPECT_EQ(contents(), "[MAIN]\nKey=old\n");

    fs::permissions(path_, fs::perms::none);
    if (!std::ifstream(path_).is_open()) {  // a user that permissions do stop
        // writeThrough also refuses a file it cannot read.
        EXPECT_FALSE(ProfileFile::writeThrough(path_, "MAIN", "ProgramRunning", "True",
                                               test::RealFileSystem()));
        fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(contents(), "[MAIN]\nKey=old\n");
    }
}

TEST_F(ProfileFileTest, WholeValuesAreNeitherWrittenNorReadCut) {
    std::string path = "/home/user/";
    while (path.size() < 400) {
        path += "\xd0\x9c\xd1\x83\xd0\xb7\xd1\x8b\xd0\xba\xd0\xb0/";  // "Музыка/"
    }
    ProfileFile file;
    // writeWholeText stores the full path of 400 or more bytes; writeText stores it cut to
    // kProfileValueMax.
    ASSERT_TRUE(file.writeWholeText("MAIN", "DestinationDirectory", path));
    ASSERT_TRUE(file.writeText("MAIN", "Other", path));
    ASSERT_TRUE(file.saveAs(path_, test::RealFileSystem()));
    const ProfileFile read(path_);
    // readWholeText returns the full value, the cut one as stored, and kProfileMissing for an
    // absent key.
    EXPECT_EQ(read.readWholeText("MAIN", "DestinationDirectory"), path);
    EXPECT_EQ(read.readWholeText("MAIN", "Other"), path.substr(0, kProfileValueMax));
    EXPECT_EQ(read.readWholeText("MAIN", "Absent"), kProfileMissing);
}

}  // namespace
}  // namespace ps
