#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "cdaccess/aspi_transport.h"
#include "cdaccess/backend_types.h"
#include "cdaccess/copying_window.h"
#include "cdaccess/disc_table.h"
#include "cdaccess/extraction_progress.h"
#include "cdaccess/read_offset.h"
#include "cdaccess/scsi_drive.h"
#include "i18n/text_table.h"
#include "platform/drive_hold.h"

namespace ps {

class FileSystem;
class RipProcessor;

// Values of ASPISynchMethod.
namespace rip_method {
inline constexpr int kBufferedBurst = 1;  // 0 means the same
inline constexpr int kUnbufferedBurst = 2;
inline constexpr int kAdaptive = 3;
inline constexpr int kFixedFirst = 4;  // overlap 1
inline constexpr int kFixedLast = 14;  // overlap 11 (no dialog entry names it)
}  // namespace rip_method

// The rip-method entries of the settings dialog, in order; entry i is method i + 1.
inline constexpr std::array<std::string_view, 13> kRipMethodEntries{
    "Buffered Burst Copy", "Unbuffered Burst Copy", "Dynamic synch width", "Fixed synch width 1",
    "Fixed synch width 2", "Fixed synch width 3",   "Fixed synch width 4", "Fixed synch width 5",
    "Fixed synch width 6", "Fixed synch width 7",   "Fixed synch width 8", "Fixed synch width 9",
    "Fixed synch width 10"};
// The method of an entry's exact text; 0 when no entry has it.
int RipMethodOfEntry(std::string_view text);
// The method the settings' `ASPIRipMethod` selects: the first entry whose text begins with
// it, else the first entry ("Burst Copy" gives "Buffered Burst Copy").
int RipMethodOfSetting(std::string_view text);

// The settings an extraction reads, by key.
struct ExtractionSettings {
    int synchMethod = 0;                 // ASPISynchMethod
    bool continueAfterLostSynch = true;  // ContinueAfterLostSynch
    int byteOrder = 0;                   // ASPIInversedByteOrder: 0 detect, 1 as read, 2 swapped
    bool sendStartUnit = false;          // SendStartUnit
    int speedIndex = 0;                  // entry of ASPIRipSpeed in the speed list
    int cdSpeed = 100;                   // CDSpeed
    std::string destinationDirectory;    // DestinationDirectory: temp.wav goes here
    std::string outputPath;              // when set, written instead of temp.wav
    DirectEncoderHooks directEncoder;    // set while a grab encodes as it reads
    FileSystem* fileSystem = nullptr;    // deletes a failed rip's file where given
    // Partial rips.
    bool fadeIn = false;
    bool fadeOut = false;
    int fadeSeconds = 0;
    bool logarithmicFade = false;
    int readOffset = 0;  // ReadOffset: samples, see read_offset.h
};

// temp.wav in a directory.
std::string TempWavePath(const std::string& directory);

// StartRecord in ASPI mode: reads an inclusive range of audio sectors from the drive's
// current target with the chosen copy method and hands them, in order, through the rip
// block processing into temp.wav.
//
// One instance serves every extraction of a session; its ring and buffers are reused.
// The transport's pump hook keeps the program alive while it waits; during an
// extraction its abort hook also answers the abort-this-track flag.
class SynchronisedExtraction {
  public:
    SynchronisedExtraction(ScsiDrive& drive, RipProcessor& processor, const TextTable& texts,
                           CopyingProgress& progress);

    // Result: a record_result code or the status byte of the failed read.
    int StartRecord(const RecordRequest& request, const DiscTable& table,
                    ExtractionStatistics& statistics, const ExtractionSettings& settings,
                    const DirectEncoderHooks& encoder = {});

    // The sector the running extraction reads next.
    std::int32_t GetNextSec() const { return nextRead_; }
    std::int32_t nextDelivered() const { return nextDelivered_; }
    int lostSynchCount() const { return lostSynch_; }
    int synchOffset() const { return synchOffset_; }
    int overlap() const { return overlap_; }
    // 1: an error was recorded during the copy (direct encoding failed); 2: the direct
    // encoder did not start.
    int errorCode() const { return error_; }
    // Audio bytes delivered to the file (before silence trimming).
    std::uint64_t dataSize() const { return dataSize_; }
    // Samples of the last extraction that are zeros because the read offset reached
    // outside the readable area.
    // C2 error pointers of the last extraction: whether the reads asked for them, the
    // sectors that came with errors, the reads sent again for them, and the sectors
    // delivered with errors all the same because no read got them clean.
    bool c2Used() const { return c2_; }
    int c2ErrorSectors() const { return c2Sectors_; }
    int c2Rereads() const { return c2Rereads_; }
    int c2Unrecovered() const { return c2Unrecovered_; }
    // Sectors near the lead-out that no read got, delivered as silence.
    int leadOutFilledSectors() const { return leadOutFilled_; }
    std::int64_t zeroFilledSamples() const {
        return offsetPlan_.active() ? offsetPlan_.zeroFilledSamples : 0;
    }
    // Whole-extraction read speed (1.0 = real time) and the speed line's last figure.
    double averageSpeed() const { return averageSpeed_; }
    double reportedSpeed() const { return report_.speed(); }
    int slowProcessingEvents() const { return slowEvents_; }
    // The file the last extraction wrote.
    const std::string& outputPath() const { return path_; }
    // The last extraction failed and its partial file could not be deleted.
    bool partialFileLeft() const { return partialFileLeft_; }
    // The last extraction's audio arrived with the bytes of each sample swapped and was
    // swapped back (detected on a vendor read, or as the settings ask).
    bool bytesSwapped() const { return bytesSwapped_; }
    AspiReadRing& ring() { return ring_; }
    // Held on the drive's CD node while a track is read; null: none.
    void setDriveHold(DriveHold* hold) { hold_ = hold; }

  private:
    enum class Step { Go, Stop };
    struct HookGuard;

    int run(const RecordRequest& request, const DiscTable& table,
            const ExtractionSettings& settings);
    int begin(int slotsToClear);
    // The drive's audio reads go out as READ CD: its own family's, or the vendor read
    // replaced for a drive that refused it.
    bool readsWithReadCd() const;
    int bufferedBurstCopy();
    int unbufferedBurstCopy();
    int fixedOverlapCopy(int overlap);
    int adaptiveCopy();

    // Delivers `sectors` sectors from `data`; false when the copy must stop (result_ set).
    // With a read offset they are raw sectors, turned into corrected ones on the way.
    bool deliver(std::uint8_t* data, int sectors);
    bool deliverCorrected(std::uint8_t* data, int sectors);
    void progress(const ProgressValue& value);
    void pump();
    bool abortSeen() const { return flags().track; }
    AbortFlags& flags() const { return progress_.abortFlags(); }

    void buildRead(int slot, std::int32_t first, int count, bool polled, int timeoutMs);
    // The bytes a completed read brought, 0 when the read failed or came back short.
    bool readGood(int slot, int count) const;
    // The bytes a read of `count` sectors brings.
    std::uint32_t readBytes(int count) const;
    // After a good read with C2 pointers: the audio packed together in the slot's buffer;
    // a read with C2 errors is sent again until it comes back clean, and a clean one (or
    // the one with fewest errors) takes the slot's place.
    void settleC2(int slot);
    std::uint8_t failedStatus(int slot) const;
    bool nearReadableEnd() const;
    std::int32_t clampCount(std::int32_t first, std::int32_t count) const;
    void forgetPending();
    void discardFile();
    // After a failed read near the end of the readable area: the rest read sector by
    // sector, what stays unreadable delivered as silence. False when the copy must stop.
    bool readToEndOrFill();
    int finishFile();
    // Shows a button text for `ms` while processing messages, then restores it.
    void showButtonFor(bool abortAllButton, int ms);
    int abortResult(int skipMs);
    int lostSynch(int progressValueShown);

    ScsiDrive& drive_;
    AspiTransport& transport_;
    RipProcessor& processor_;
    const TextTable& texts_;
    CopyingProgress& progress_;
    ExtractionProgressReport report_;
    AspiReadRing ring_;
    std::array<bool, AspiReadRing::kSlots> active_{};
    std::array<int, AspiReadRing::kSlots> counts_{};
    std::array<std::uint8_t, 2352> reference_{};

    RecordRequest request_;
    ExtractionSettings settings_;
    const DirectEncoderHooks* encoder_ = nullptr;
    std::string path_;
    bool write_ = false;
    bool spinUp_ = false;
    bool burst_ = false;
    std::int32_t start_ = 0;
    std::int32_t end_ = 0;
    std::int32_t readLimit_ = 0;    // last sector any read may touch
    std::int32_t readableEnd_ = 0;  // the last sector before the lead-out; 0 none near
    std::int32_t nextRead_ = 0;
    std::int32_t nextDelivered_ = 0;
    int skipRemaining_ = 0;
    int overlap_ = 0;
    int synchOffset_ = 0;
    int lostSynch_ = 0;
    int error_ = 0;
    int result_ = 0;
    bool endReached_ = false;  // a read failed near the end of the readable area
    int leadOutFilled_ = 0;
    bool analysed_ = false;  // the processing was reset for this extraction
    bool encoderStarted_ = false;
    bool partialFileLeft_ = false;
    bool bytesSwapped_ = false;
    std::uint64_t dataSize_ = 0;
    int blockPeak_ = 0;
    int bufferIndicator_ = 0;
    int slowEvents_ = 0;
    double averageSpeed_ = 0.0;
    DriveHold* hold_ = nullptr;
    std::set<std::string> toldInUse_;
    bool c2_ = false;
    int c2Sectors_ = 0;
    int c2Rereads_ = 0;
    int c2Unrecovered_ = 0;
    std::array<std::int32_t, AspiReadRing::kSlots> firsts_{};
    ScsiRequest c2Request_;
    std::vector<std::uint8_t> c2Buffer_;
    OffsetReadPlan offsetPlan_;
    ReadOffsetShifter shifter_;
};

}  // namespace ps
