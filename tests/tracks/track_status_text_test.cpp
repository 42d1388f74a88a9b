// The information column and the detailed status of a track's copy results.
#include "tracks/track_status_text.h"

#include <gtest/gtest.h>

#include "i18n/text_table.h"
#include "settings/settings.h"

using namespace ps;

namespace {

// Turns on every optional item of the information column, so the expected strings below show their
// fixed order: checksum, rip speed, lost synchs, speed problems, then peaks, averages and compact
// ratios, old before new.
Settings allItemsShown() {
    Settings settings;
    settings.ShowChecksum = settings.ShowRipSpeed = settings.ShowLostSynchs = true;
    settings.ShowSpeedProblems = settings.ShowOldPeak = settings.ShowNewPeak = true;
    settings.ShowOldAverage = settings.ShowNewAverage = true;
    settings.ShowOldCompactRatio = settings.ShowNewCompactRatio = true;
    return settings;
}

// A finished copy: status 256 reads "Copied OK" per the status table below, and speed is in
// hundredths, so 412 prints as "4.12x". New average and both compact ratios are left unset and
// print N/A.
TrackCopyResults copied() {
    TrackCopyResults results;
    results.copyStatus = 256;
    results.checksum = 0x1A2B3C;
    results.checksumState = 3;
    results.speed = 412;
    results.lostSynchs = 2;
    results.speedProblems = 12;
    results.oldPeak = 87;
    results.newPeak = 98;
    results.oldAverage = 5;
    return results;
}

TEST(TrackInformationText, ListsTheShownItemsInOrder) {
    const TextTable texts;
    // The status text is followed by " ," before the first item and items by ", "; with checksum
    // state 3 the eight zero-padded hex digits of 0x1A2B3C get an X on each side, and padded
    // counts such as speed problems and old average leave a double space.
    EXPECT_EQ(trackInformationText(texts, allItemsShown(), copied()),
              "Copied OK ,Checksum: X001A2B3CX, Rip speed: 4.12x, 2 Sync lost,  12 speed problems, "
              "Old peak: 87%, New peak: 98%, Old avg:  5%, New avg: N/A, Old compact: N/A, New "
              "compact: N/A");
    Settings fewer;  // the checksum only, as by default
    TrackCopyResults results = copied();
    // Checksum state 1 keeps only the trailing X, where state 3 put one on each side.
    results.checksumState = 1;
    EXPECT_EQ(trackInformationText(texts, fewer, results), "Copied OK ,Checksum: 001A2B3CX");
    // An unavailable checksum prints N/A here, though the detailed status says Disabled for the
    // same case.
    results.checksumAvailable = false;
    EXPECT_EQ(trackInformationText(texts, fewer, results), "Copied OK ,Checksum: N/A");
    // Audio the drive delivered byte-swapped says so whatever else is shown.
    results.bytesSwapped = true;
    EXPECT_EQ(trackInformationText(texts, fewer, results),
              "Copied OK, bytes swapped ,Checksum: N/A");
    // So do sectors no read got free of C2 errors: such a copy never looks clean.
    results.bytesSwapped = false;
    // The C2 note joins the status part before the " ," separator, as the swapped-bytes note does.
    results.c2Used = true;
    results.c2Rereads = 16;
    results.c2Unrecovered = 2;
    EXPECT_EQ(trackInformationText(texts, fewer, results),
              "Copied OK, 2 sectors with C2 errors ,Checksum: N/A");
    // With C2 in use the detailed status gains a line at index 6, where the plain list further
    // down has its old peak line, so the later lines move down by one.
    EXPECT_EQ(trackStatusText(texts, "x", results).lines[6], "C2 re-reads: 16, C2 errors left: 2");
}

// A language file's texts are in its own character set; the column holds UTF-8 whole,
// beside the UTF-8 path of a kept wave.
TEST(TrackInformationText, IsUtf8WhateverTheLanguageFilesCharacterSet) {
    // Loaded from raw data with CRLF line ends: the CharacterSet key names the encoding of the
    // single-byte texts that follow, and the expected results hold them as multi-byte UTF-8
    // sequences.
    TextTable texts;
    texts.loadFromData(
        "CharacterSet=ANSI_CHARSET\r\nChecksumInfo=Pr\xfc"
        "fsumme:\r\n"
        "EncStoppedInfo=Abgebrochen, gr\xf6\xdf"
        "er:\r\n");
    Settings settings;
    settings.ShowChecksum = true;
    TrackCopyResults results = copied();
    EXPECT_EQ(trackInformationText(texts, settings, results),
              "Copied OK ,Pr\xc3\xbc"
              "fsumme: X001A2B3CX");
    // With status 265 and a kept wave the column is the loaded EncStoppedInfo text followed by the
    // path, which is already UTF-8 and passes through unchanged.
    results.copyStatus = 265;
    results.wavePath = "/m\xc3\xbcsik/Caf\xc3\xa9.wav";
    EXPECT_EQ(trackInformationText(texts, settings, results),
              "Abgebrochen, gr\xc3\xb6\xc3\x9f"
              "er: /m\xc3\xbcsik/Caf\xc3\xa9.wav");
}

TEST(TrackInformationText, StatusTextsAndFailures) {
    const TextTable texts;
    const Settings settings = allItemsShown();
    EXPECT_EQ(trackInformationText(texts, settings, TrackCopyResults{}), "");
    TrackCopyResults aborted;
    aborted.copyStatus = 257;
    // An aborted copy gets no checksum item although it is switched on, its first separator is the
    // usual ", ", and default values read none, Sync OK, no speed problems or N/A.
    EXPECT_EQ(trackInformationText(texts, settings, aborted),
              "Aborted by user, Rip speed: none, Sync OK, no speed problems, Old peak: N/A, New "
              "peak: N/A, Old avg: N/A, New avg: N/A, Old compact: N/A, New compact: N/A");
    // Each status has a column text and a shorter result text for the detailed status; 0 has no
    // column text but reads Not copied, and 4 gives the same texts as 259.
    const struct {
        int status;
        const char* info;
        const char* result;
    } cases[] = {{0, "", "Not copied"},
                 {256, "Copied OK", "OK"},
                 {257, "Aborted by user", "Aborted"},
                 {258, "Aspi didn't answer", "Aspi didn't answer"},
                 {259, "Aspi error", "Aspi error"},
                 {260, "Could not open temp.wav", "Could not open temp.wav"},
                 {263, "Sync lost - Aborted", "Synch lost"},
                 {264, "Aborted, MP3 Encoder problems", "Encoder failure"},
                 {4, "Aspi error", "Aspi error"},
                 {10006, "No disc in the drive, or it was taken out",
                  "No disc in the drive, or it was taken out"},
                 {10007, "The drive's read failed, timed out or came back short",
                  "The drive's read failed, timed out or came back short"}};
    for (const auto& c : cases) {
        EXPECT_EQ(copyStatusInfoText(texts, c.status), c.info) << c.status;
        EXPECT_EQ(copyStatusResultText(texts, c.status), c.result) << c.status;
    }
}

TEST(TrackStatusText, DetailedStatusLines) {
    const TextTable texts;
    const TrackStatusText status = trackStatusText(texts, "Song", copied());
    // The caption is a fixed prefix and the track name; the twelve lines include a possible speed
    // problems line the column lacks, and the old average is zero-padded here rather than
    // space-padded.
    EXPECT_EQ(status.caption, "Copy status Song");
    EXPECT_EQ(status.lines,
              (std::vector<std::string>{
                  "Checksum: X001A2B3CX", "Copy Result: OK", "Rip speed: 4.12x", "Lost synchs: 2",
                  "Speed problems: 12", "Possible speed problems: 0", "Old peak value: 87%",
                  "New peak value: 98%", "Old average output: 05%", "New average output: N/A",
                  "Old compact ratio: N/A", "New compact ratio: N/A"}));

    // With default results the checksum line keeps its trailing space while the rip speed and lost
    // synchs lines end at the colon.
    const TrackStatusText none = trackStatusText(texts, "Other", TrackCopyResults{});
    EXPECT_EQ(none.lines[0], "Checksum: ");
    EXPECT_EQ(none.lines[1], "Copy Result: Not copied");
    EXPECT_EQ(none.lines[2], "Rip speed:");
    EXPECT_EQ(none.lines[3], "Lost synchs:");

    TrackCopyResults disabled = copied();
    disabled.checksumAvailable = false;
    // A negative speed leaves the rip speed line empty, as an uncopied track does.
    disabled.speed = -100;
    EXPECT_EQ(trackStatusText(texts, "x", disabled).lines[0], "Checksum: Disabled");
    EXPECT_EQ(trackStatusText(texts, "x", disabled).lines[2], "Rip speed:");
    disabled.checksumAvailable = true;
    disabled.checksumState = -1;
    EXPECT_EQ(trackStatusText(texts, "x", disabled).lines[0], "Checksum: none");
}

}  // namespace

// The text joins AccurateRip, CTDB, test-against-copy and stored-file findings with ", "; a test
// whose CRC matches the copy adds nothing, so that case is empty.
TEST(VerificationText, SaysWhatTheDatabasesAndTestAndCopyFound) {
    const TextTable texts;
    struct Case {
        const char* name;
        TrackVerification v;
        const char* text;
    };
    TrackVerification accurate;
    accurate.accurateRip = "accurate";
    accurate.arConfidence = 12;
    accurate.arVersion = "v2";
    accurate.ctdb = "accurate";
    accurate.ctdbConfidence = 3;
    TrackVerification differing;
    differing.accurateRip = "mismatch";
    differing.tested = true;
    differing.testCrc32 = 1;
    differing.crc32 = 2;
    differing.storedDiffers = "normalization";
    TrackVerification tested;
    tested.tested = true;
    tested.testCrc32 = tested.crc32 = 7;
    TrackVerification unknown;
    unknown.accurateRip = "not_in_database";
    unknown.ctdb = "differs";
    const Case cases[] = {
        {"accurate", accurate,
         "Accurately ripped (confidence 12, v2), CTDB accurate (confidence 3)"},
        {"mismatch, test and copy differ", differing,
         "AccurateRip mismatch, Test and copy differ, the stored file differs from the verified "
         "audio"},
        {"test and copy agree", tested, ""},
        {"unknown disc", unknown, "Not in the AccurateRip database, CTDB differs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verificationText(texts, c.v), c.text);
    }
    TrackCopyResults results = copied();
    results.verification = accurate;
    Settings plain;
    // rfind at position 0 only matches a prefix, so this checks that with default settings the
    // verification text follows the status straight after ", ".
    EXPECT_EQ(trackInformationText(texts, plain, results)
                  .rfind("Copied OK, Accurately ripped (confidence 12, v2)", 0),
              0u);
}
