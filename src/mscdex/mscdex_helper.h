#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio/rip_processor.h"
#include "cdaccess/disc_table.h"
#include "cdaccess/helper_backend.h"
#include "cdaccess/read_offset.h"
#include "platform/cdrom_driver.h"

namespace ps {

class FileSystem;

// A CD drive the helper can read: its drive index (0 = A:) and its CD-ROM driver face.
struct HelperDrive {
    std::int16_t index = 0;
    CdromDriver* driver = nullptr;  // owned by whoever built the helper
};

// What the helper is given by the program that loads it.
struct HelperHost {
    std::vector<HelperDrive> drives;  // in drive-letter order
    // Where a recording writes its wave file; "temp.wav" in the current directory when
    // empty.
    std::function<std::string()> temporaryWavePath;
    // Deletes a failed recording's file; the standard library's remove when null.
    FileSystem* fileSystem = nullptr;
    // The drive's read offset in samples that recordings correct; none when null.
    std::function<int()> readOffset;
};

// The helper library exports this beside its functions: the program that loads it hands
// over its drives and where recordings go before it binds anything. Without that call the
// library reads the machine's CD block nodes and writes into the current directory.
inline constexpr const char* kHelperAttachFunction = "PlatterscoopHelperAttach";
using HelperAttachFunction = void (*)(const HelperHost* host);

// The MSCDEX-mode helper over the CD-ROM driver. A recording runs in rounds: each
// ContinueRecord reads the next FramesWanted sectors, every read overlapping the one
// before by SynchronizationOverlap sectors so that a drive which starts its reads a few
// samples off is matched back into one seamless stream.
class MscdexHelper final : public HelperBackend {
  public:
    static constexpr std::int16_t kVersion = 0x0217;
    static constexpr int kMaxOverlap = 10;

    explicit MscdexHelper(HelperHost host);
    ~MscdexHelper() override;

    // Figures of the last recording for the progress window and the bench.
    int lostSynchCount() const { return lostSynch_; }
    int synchOffset() const { return synchOffset_; }
    int framesWanted() const { return frames_; }
    int overlap() const { return overlap_; }
    // Samples of the last recording that the read offset left as zeros.
    std::int64_t zeroFilledSamples() const {
        return offsetPlan_.active() ? offsetPlan_.zeroFilledSamples : 0;
    }

    std::int16_t CheckMscdex() override;
    std::int16_t CheckMscdexVersion() override { return kVersion; }
    std::int16_t StartInterfacing(std::int16_t framesWanted, std::int16_t synchronizationOverlap,
                                  std::int16_t continueAfterLostSynch) override;
    std::int16_t StopInterfacing() override;
    std::int16_t GetDiskInfo() override;
    std::int32_t GetTrackInfo(std::int16_t track) override;
    std::int16_t GetLowest() override;
    std::int16_t GetHighest() override;
    std::int32_t GetTotalTime() override;
    std::int16_t GetLowNorm() override { return lowNorm_; }
    std::int16_t GetHighNorm() override { return highNorm_; }
    std::int16_t StopAudio() override;
    std::int16_t ResumeAudio() override;
    std::int16_t FlushBuffer() override;
    std::int16_t IsPlaying() override;
    std::int16_t PlayAudio(std::int32_t startSector, std::int32_t sectorCount) override;
    std::int32_t GetHeadLocation() override;
    std::int16_t StartRecord(std::int32_t startSector, std::int32_t endSector,
                             std::int16_t leadingSilenceLimit, std::int16_t trailingSilenceLimit,
                             std::int16_t options, std::int16_t checksumOff,
                             std::int16_t skipSectors) override;
    void EndRecord() override;
    void QuitRecord() override;
    std::int32_t ContinueRecord() override;
    std::int32_t GetNextSec() override { return nextDelivered_; }
    std::int16_t GetTemporaryHigh() override;
    std::int16_t GetTemporaryLow() override;
    std::int16_t TestChecksum() override { return checksumStatus_; }
    std::int32_t GetCheckSum() override { return static_cast<std::int32_t>(checksum_); }
    std::int16_t GetDrvNumber(std::int16_t firstOrNext) override;
    void ChangeDrive(std::int16_t driveIndex) override;
    std::int16_t TrackIsData(std::int16_t track) override;

  private:
    enum class State { Idle, Recording, Ended };

    CdromDriver* driver();
    bool readToc();
    // One read of `count` sectors from `first` into the buffer, split into calls the
    // driver takes; sectors past the lead-out read as silence. A cdrom_result code.
    int readSectors(std::int32_t first, int count);
    // Hands sectors to the block processing; false when the file could not be written.
    // With a read offset they are raw sectors, turned into corrected ones on the way.
    bool deliver(std::uint8_t* data, int sectors);
    bool deliverCorrected(std::uint8_t* data, int sectors);
    // Ends the recording with `code`, deleting the partial file.
    std::int32_t fail(std::int32_t code);
    std::int32_t finish();
    void keepFigures();

    HelperHost host_;
    std::size_t current_ = 0;    // index into host_.drives
    std::size_t nextDrive_ = 0;  // GetDrvNumber's walk
    bool interfacing_ = false;
    int frames_ = 25;
    int overlap_ = 1;
    bool continueAfterLostSynch_ = true;

    DiscTable table_;
    std::int32_t leadOut_ = 0;
    bool tableRead_ = false;

    State state_ = State::Idle;
    std::int32_t end_ = 0;
    std::int32_t readLimit_ = 0;  // first sector a read may not touch
    std::int32_t nextDelivered_ = 0;
    int skipRemaining_ = 0;
    bool first_ = true;
    std::array<std::uint8_t, 2352> reference_{};
    int lostSynch_ = 0;
    int synchOffset_ = 0;
    int temporaryHigh_ = 0;
    int temporaryLow_ = 0;
    std::int32_t endCode_ = 0;

    OffsetReadPlan offsetPlan_;
    ReadOffsetShifter shifter_;
    RipProcessor processor_;
    std::vector<std::uint8_t> buffer_;
    std::int16_t lowNorm_ = 0;
    std::int16_t highNorm_ = 0;
    std::uint32_t checksum_ = 0;
    std::int16_t checksumStatus_ = 0;
};

}  // namespace ps
