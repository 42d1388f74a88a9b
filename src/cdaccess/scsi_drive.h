#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "cdaccess/aspi_transport.h"
#include "cdaccess/disc_table.h"
#include "cdaccess/drive_cd_audio.h"
#include "cdaccess/scsi_speed.h"
#include "cdaccess/subchannel.h"

namespace ps {

inline constexpr int kTocRead = 256;

struct TocReadOptions {
    bool sendStartUnit = false;  // load the disc before reading
    int debug = 0;               // 2 writes the raw answer to debug.bin
    std::string debugDirectory;  // where debug.bin goes; empty for the current directory
    // Drive indices (0 = A:) of the CD drives, in letter order, for the enhanced-disc
    // correction; the selected ASPI drive's position in it is tried first.
    std::span<const int> cdDriveLetters;
};

// The SCSI command set on the current target of a transport: table of contents,
// play controls, door, read speeds and the audio read mode.
class ScsiDrive {
  public:
    // `cdAudio` may be null: enhanced discs then keep their TOC end.
    explicit ScsiDrive(AspiTransport& transport, DriveCdAudio* cdAudio = nullptr);
    ~ScsiDrive();
    ScsiDrive(const ScsiDrive&) = delete;
    ScsiDrive& operator=(const ScsiDrive&) = delete;

    // Reads the table of contents into `table`; kTocRead (256) when it has tracks,
    // 0 for no disc, a failed or timed-out read, or a table that makes no sense.
    int readToc(DiscTable& table, const TocReadOptions& options);
    // End of the last audio track of an enhanced disc, 0 when no correction applies.
    std::int32_t lastReadableSector() const { return lastReadableSector_; }

    // The disc's CD-Text (READ TOC format 5); nullopt when it has none or the drive does
    // not say.
    std::optional<CdText> readCdText();
    // The catalogue number and each audio track's ISRC by READ SUB-CHANNEL; with
    // `confirmWithQ` each ISRC the drive reports is checked against the mode-3 frames of
    // the Q sub-channel read in the track (some drives report a neighbour's ISRC), and the
    // catalogue number against the mode-2 frames read there: what the Q frames agree on
    // wins, and a code they do not show stands as the drive said it.
    DiscCodes readDiscCodes(const DiscTable& table, bool confirmWithQ);
    // The Q sub-channel of one sector, read with its neighbours (see QReader).
    std::optional<QSubchannelFrame> qPositionAt(std::int32_t lba);
    // Pregaps and index points by a search on the Q sub-channel.
    DiscIndexPoints readIndexPoints(const DiscTable& table, int* readsUsed = nullptr);

    bool play(std::int32_t startSector, std::int32_t sectorCount);
    bool pause();
    bool resume();
    // Current play position, 0 when the drive does not answer.
    std::int32_t headPosition();
    // START STOP UNIT; the status byte (1 on success).
    std::uint8_t eject();
    std::uint8_t load();
    // Whether the tray is open, by the drive's media event status; nothing when the drive
    // does not tell.
    std::optional<bool> trayOpen();

    // The speed list for a drive type: fixed lists for SCSI types; for ATAPI every
    // factor when `showAllSpeeds`, else the factors the drive accepts when probed.
    SpeedList detectSupportedSpeeds(int typeIndex, bool showAllSpeeds);
    // Sends the speed of an entry to an ATAPI drive (three requests around the nominal
    // value); other families take their speed from the read-mode set-up. Entry 0 sends
    // nothing.
    void applySpeed(const SpeedList& list, int index);
    // Current and maximum read speed in kB/s from the capabilities page.
    bool readCapabilitySpeeds(int& current, int& maximum);
    // Whether the drive's capabilities page says it returns C2 error pointers.
    bool reportsC2Pointers();

    // Before every extraction: the family's mode selects for the audio read mode.
    void prepareReadMode(int speedIndex);
    // When the back-end closes: back to data blocks if the read mode was set.
    void restoreReadMode();
    bool readModeSet() const { return readModeSet_; }
    // At start: a run that ended without its restore (a crash) left the drive in the
    // 2352-byte read mode, in which the system's own CD driver reads nothing sensible;
    // the families that set that block length get their data blocks back.
    void restoreLeftoverReadMode();

    AspiTransport& transport() { return transport_; }

  private:
    std::uint8_t sendModeSelect(const ModeSelect& select);
    // Where the capabilities page says nothing usable (its speed fields are obsolete
    // today): the nominal read performance, its end as the current speed.
    bool speedsByPerformance(int& current, int& maximum);
    void sendReadMode(int speedIndex);
    // After UNIT ATTENTION: a reset put the drive back to 2048-byte blocks, with which
    // READ(10) reads data blocks with GOOD status, and to its own speed.
    void afterReset();
    void correctEnhancedDisc(DiscTable& table, std::span<const int> letters);
    // The valid Q frames of `count` sectors from `lba`, in order (nullopt where a frame
    // did not check out); empty when the read failed.
    std::vector<std::optional<QSubchannelFrame>> readQFrames(std::int32_t lba, int count);

    AspiTransport& transport_;
    DriveCdAudio* cdAudio_;
    std::array<std::uint8_t, kTocBufferLength> buffer_{};
    std::int32_t lastReadableSector_ = 0;
    bool readModeSet_ = false;
    int readModeSpeedIndex_ = -1;  // the read mode asked for since the last restore; -1 none
    int appliedSpeedFactor_ = 0;
};

}  // namespace ps
