/*
 * Checks how the drive code builds, probes, matches and applies CD speed lists. Most types get a
 * fixed list without any commands; an ATAPI drive either gets all 32 factors or is probed. A probe
 * sends SET CD SPEED requests, reads back the capabilities page through MODE SENSE(10) and keeps
 * the factors the drive settles on. `ProbeRig` scripts that drive: the last requested speed is
 * stored when SET CD SPEED arrives, and the next sense reports it through `settle`. Saved speed
 * texts are matched back to list entries, and `applySpeed` sends requests only for ATAPI entries
 * within range.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cdaccess/drive_types.h"
#include "cdaccess/scsi_speed.h"
#include "support/scsi_rig.h"

namespace ps {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reduces a list to its display texts so a whole list can be compared in one expectation.
std::vector<std::string> texts(const SpeedList& list) {
    std::vector<std::string> out;
    for (const auto& entry : list) {
        out.push_back(entry.text);
    }
    return out;
}

// An ATAPI drive whose capabilities page reports, after each SET CD SPEED, the
// speed it settled on for that request.
struct ProbeRig {
    test::ScsiRig rig;
    // By default the drive reports a current speed of 0, which matches no probed factor.
    std::function<int(int requested)> settle = [](int) { return 0; };
    // Reported as the page's maximum speed; left at 0 unless a test sets it.
    int maximum = 0;
    // Carries the speed of the latest SET CD SPEED to the MODE SENSE that follows it.
    int lastRequest = 0;
    std::vector<int> requests;

    ProbeRig() {
        rig.target.answer = [this](const test::RecordedCommand& command) {
            test::ScriptedAnswer reply;
            if (command.opcode() == 0xBB) {
                // The requested speed is big-endian in bytes 2 and 3, as in the SET CD SPEED
                // blocks checked in the command tests.
                lastRequest = (command.cdb[2] << 8) | command.cdb[3];
                requests.push_back(lastRequest);
            } else if (command.opcode() == 0x5A) {
                const int current = settle(lastRequest);
                reply.data = Bytes(64, 0);
                // Bytes 16–17 and 22–23 are page bytes 8–9 (maximum) and 14–15 (current) behind
                // the 8-byte header, the layout the capability test uses.
                reply.data[8] = 0x2A;  // the page, behind the 8-byte header
                reply.data[9] = 18;
                reply.data[16] = static_cast<std::uint8_t>(maximum >> 8);
                reply.data[17] = static_cast<std::uint8_t>(maximum);
                reply.data[22] = static_cast<std::uint8_t>(current >> 8);
                reply.data[23] = static_cast<std::uint8_t>(current);
            }
            return reply;
        };
    }
};

TEST(ScsiSpeed, FixedListsPerDriveType) {
    EXPECT_EQ(texts(fixedSpeedList(drive_type::kPanasonic)),
              (std::vector<std::string>{"Default", "  1.00 X", "Maximum"}));
    EXPECT_EQ(texts(fixedSpeedList(drive_type::kToshibaNew)),
              (std::vector<std::string>{"Default", "  1.00 X", "Maximum"}));
    EXPECT_EQ(texts(fixedSpeedList(drive_type::kPhilips)),
              (std::vector<std::string>{"Default", "  1.00 X", "  2.00 X", "  6.00 X"}));
    EXPECT_EQ(texts(fixedSpeedList(drive_type::kPlextor)),
              (std::vector<std::string>{"Default", "  1.00 X", "  2.00 X", "  4.00 X", "  8.00 X",
                                        "10X-20X CAV", "17X-40X CAV", "Maximum"}));
    // A Sony drive is offered only "Default".
    EXPECT_EQ(texts(fixedSpeedList(drive_type::kSony)), std::vector<std::string>{"Default"});

    // SCSI drives are never probed.
    test::ScsiRig rig(drive_type::kPlextor);
    // With the flag false a Plextor still gets its 8 fixed entries without any command being sent.
    EXPECT_EQ(rig.drive.detectSupportedSpeeds(drive_type::kPlextor, false).size(), 8u);
    EXPECT_TRUE(rig.target.sent.empty());
}

// Index 0 is "Default" and indices 1 to 32 are the factors; texts are padded to eight characters,
// so "  9.00 X" and "10.00 X" have the same width.
TEST(ScsiSpeed, AllSpeedsAndTheirTexts) {
    const SpeedList all = allAtapiSpeeds();
    ASSERT_EQ(all.size(), 33u);
    EXPECT_EQ(all[0].text, "Default");
    EXPECT_EQ(all[9].text, "  9.00 X");
    EXPECT_EQ(all[10].text, "10.00 X");
    EXPECT_EQ(all[32].factor, 32);
    EXPECT_EQ(speedRequest(1, 0), 176);
    EXPECT_EQ(speedRequest(16, 2), 2824);

    test::ScsiRig rig;
    // With the flag true an ATAPI drive gets all 33 entries and is not probed.
    EXPECT_EQ(rig.drive.detectSupportedSpeeds(drive_type::kAtapi, true).size(), 33u);
    EXPECT_TRUE(rig.target.sent.empty());
}

TEST(ScsiSpeed, ProbeKeepsTheFactorsTheDriveSettlesOn) {
    ProbeRig probe;
    // The drive runs only at 4x (706) and 16x (2820); otherwise it stays at 2x (352).
    probe.settle = [](int requested) {
        if (requested >= 700 && requested <= 710) {
            return 706;
        }
        if (requested >= 2815 && requested <= 2830) {
            return 2820;
        }
        return 352;
    };
    const SpeedList list = probe.rig.drive.detectSupportedSpeeds(drive_type::kAtapi, false);
    EXPECT_EQ(texts(list),
              (std::vector<std::string>{"Default", "  2.00 X", "  4.00 X", "16.00 X"}));
    EXPECT_EQ(list[3].factor, 16);
    // Factor 1: 176, 177, 178 then on; factor 2 matches at once (352 - 352 < 6).
    EXPECT_EQ(std::vector<int>(probe.requests.begin(), probe.requests.begin() + 4),
              (std::vector<int>{176, 177, 178, 352}));
    // Each of 32 factors gets up to three requests, 96 in all; factors 2, 4 and 16 match on their
    // first request and skip two each, so 96 − 6 = 90.
    EXPECT_EQ(probe.requests.size(), 3u * 32 - 3 * 2);
}

TEST(ScsiSpeed, ProbeMatchesTheMaximumAndStopsOnATimeOut) {
    {
        ProbeRig probe;
        probe.maximum = 7056;  // 40x
        const SpeedList list = probe.rig.drive.detectSupportedSpeeds(drive_type::kAtapi, false);
        // Only "Default" remains: the current speed reported is always 0, and the maximum of 7056
        // matches no probed factor.
        EXPECT_EQ(list.size(), 1u);  // 40x lies above the 32 probed factors
    }
    {
        ProbeRig probe;
        probe.maximum = 1411;  // 8x: 1411, found on the first try
        const SpeedList list = probe.rig.drive.detectSupportedSpeeds(drive_type::kAtapi, false);
        EXPECT_EQ(texts(list), (std::vector<std::string>{"Default", "  8.00 X"}));
    }
    {
        ProbeRig probe;
        probe.settle = [](int requested) { return requested; };
        auto inner = probe.rig.target.answer;
        int senses = 0;
        probe.rig.target.answer = [&](const test::RecordedCommand& command) {
            // The third sense never completes; since each sense follows a request and here every
            // request is matched at once, that sense belongs to factor 3.
            if (command.opcode() == 0x5A && ++senses == 3) {
                test::ScriptedAnswer reply;
                reply.never = true;
                return reply;
            }
            return inner(command);
        };
        const SpeedList list = probe.rig.drive.detectSupportedSpeeds(drive_type::kAtapi, false);
        // Factors 1 and 2 were confirmed before the hang; the probe then stops and keeps what it
        // had.
        EXPECT_EQ(texts(list), (std::vector<std::string>{"Default", "  1.00 X", "  2.00 X"}));
        // The wait for the unanswered sense is cut off after 3000 ms.
        EXPECT_EQ(probe.rig.target.waitTimeouts.back(), 3000);
    }
    {
        // A sense that fails does not count as the drive's answer.
        ProbeRig probe;
        probe.rig.target.answer = [](const test::RecordedCommand&) {
            return test::answerStatus(scsi_status::kError);
        };
        EXPECT_EQ(probe.rig.drive.detectSupportedSpeeds(drive_type::kAtapi, false).size(), 1u);
        // 32 factors × 3 requests, each followed by a sense: 192 commands, and no factor is kept.
        EXPECT_EQ(probe.rig.target.sent.size(), 32u * 3 * 2);
    }
}

TEST(ScsiSpeed, MatchingTheSavedSpeed) {
    const SpeedList atapi = {{"Default", 0}, {"  4.00 X", 4}, {"16.00 X", 16}, {"32.00 X", 32}};
    // With the flag true, a bare factor such as "4" or a text with or without its leading spaces
    // selects an entry; an unknown text or an empty one gives index 0.
    EXPECT_EQ(matchSpeedEntry(atapi, "16.00 X", true), 2);
    EXPECT_EQ(matchSpeedEntry(atapi, "4", true), 1);
    EXPECT_EQ(matchSpeedEntry(atapi, "  4.00 X", true), 1);
    EXPECT_EQ(matchSpeedEntry(atapi, "8.00 X", true), 0);
    EXPECT_EQ(matchSpeedEntry(atapi, "Default", true), 0);
    EXPECT_EQ(matchSpeedEntry(atapi, "", true), 0);

    const SpeedList plextor = fixedSpeedList(drive_type::kPlextor);
    // With the flag false only the text is matched: leading spaces do not matter, but a bare "2"
    // and a differently cased "maximum" give 0.
    EXPECT_EQ(matchSpeedEntry(plextor, "17X-40X CAV", false), 6);
    EXPECT_EQ(matchSpeedEntry(plextor, "2.00 X", false), 2);
    EXPECT_EQ(matchSpeedEntry(plextor, "  2.00 X", false), 2);
    EXPECT_EQ(matchSpeedEntry(plextor, "2", false), 0);
    EXPECT_EQ(matchSpeedEntry(plextor, "maximum", false), 0);
}

// The extraction's speed index is the saved speed's entry in the list its drive type offers.
TEST(ScsiSpeed, SavedSpeedGivesTheExtractionsSpeedIndex) {
    const SpeedList detected = {{"Default", 0}, {"  4.00 X", 4}, {"16.00 X", 16}};
    struct Case {
        const char* saved;
        int typeIndex;
        int index;
    };
    for (const Case c :
         {Case{"  4.00 X", drive_type::kPlextor, 3}, Case{"17X-40X CAV", drive_type::kPlextor, 6},
          Case{"6.00 X", drive_type::kPhilips, 3}, Case{"Maximum", drive_type::kToshibaNew, 2},
          Case{"Default", drive_type::kPlextor, 0}, Case{"  4.00 X", drive_type::kSony, 0},
          Case{"16.00 X", drive_type::kAtapi, 2}, Case{"8.00 X", drive_type::kAtapi, 0}}) {
        SCOPED_TRACE(c.saved);
        // Types with a fixed list are looked up in that list (Plextor "  4.00 X" is entry 3 of its
        // eight), ATAPI in `detected`, and a text not offered gives 0.
        EXPECT_EQ(speedIndexOfSetting(c.saved, c.typeIndex, detected), c.index);
    }
}

TEST(ScsiSpeed, ApplyingSendsThreeRequestsOnAtapiOnly) {
    {
        test::ScsiRig rig;
        // Index 0, "Default", sends nothing.
        rig.drive.applySpeed(allAtapiSpeeds(), 0);
        EXPECT_TRUE(rig.target.sent.empty());
        rig.drive.applySpeed(allAtapiSpeeds(), 1);
        ASSERT_EQ(rig.target.sent.size(), 3u);
        EXPECT_EQ(rig.target.sent[0].block(),
                  (Bytes{0xBB, 0, 0, 176, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(rig.target.sent[2].cdb[3], 178);
        // Index 33 lies past the 33 entries (0 to 32) and sends nothing more.
        rig.drive.applySpeed(allAtapiSpeeds(), 33);
        EXPECT_EQ(rig.target.sent.size(), 3u);
    }
    {
        test::ScsiRig rig(drive_type::kPlextor);
        // A Plextor entry sends no SET CD SPEED, even for a real speed.
        rig.drive.applySpeed(fixedSpeedList(drive_type::kPlextor), 3);
        EXPECT_TRUE(rig.target.sent.empty());
    }
}

}  // namespace
}  // namespace ps
