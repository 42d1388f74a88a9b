#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "cdaccess/extraction.h"
#include "encode/encode_file.h"
#include "encode/encoder_pool.h"
#include "encode/internal_encode.h"
#include "encode/pipelined_encoder.h"
#include "grab/grab_job.h"
#include "grab/grab_tagging.h"

namespace ps {

// The grab job's encoder over the external encoder: each ripped track (or, with "Rip all
// tracks before encoding", each stored wave in the second phase) is handed to the
// encoder; the completion tags the output, stores it under the track's final name and
// deletes or keeps the wave. The completion runs in completionTick(), which the GUI calls
// from its timer; encoderDone() runs it too, so the job's own pump loop is enough on the
// command line.
class GrabEncoderAdapter final : public GrabEncoder {
  public:
    GrabEncoderAdapter(Settings& settings, DiscRecord& disc, FileSystem& fileSystem,
                       ProcessLauncher& launcher, const TextTable& texts);
    ~GrabEncoderAdapter() override;  // ends the runs beside the job

    // The window the job shows its messages in, the pump of the start wait and the
    // "Copying" window the internal codec reports its progress on; set per job (each may
    // be left unset).
    void attach(GrabUi* ui, std::function<void()> pump, CopyingProgress* copying = nullptr);

    std::string description() override;
    // 1 when the encoder runs, 0 when it did not start (the message was shown). Kind 1
    // for a track just ripped (the request's wave is temp.wav), kind 3 in the second
    // phase of RipAllTracksBeforeEncoding. A run that fails (or ends without output)
    // gives the row the encoder-problem status (264); its wave is kept.
    int startEncoding(const GrabEncodeRequest& request) override;
    bool encoderDone() override;
    // Encoding while reading: active when the predicate the shell sets says so (the
    // settings and the access mode) and an internal codec is chosen.
    void setDirectEncodeActive(std::function<bool()> active) { directActive_ = std::move(active); }
    bool directEncodingActive() override;
    bool directEncodingFailed() override { return directFailed_; }
    void prepareDirectTrack(const GrabEncodeRequest& request) override;
    void directTrackRead() override { directArmed_ = false; }
    // The extraction's hooks while a track is read for direct encoding; empty otherwise.
    DirectEncoderHooks directHooks();
    bool outputStored() override { return stored_; }
    // The job's wait is over. A run still going was aborted by the user: the encoder is
    // killed and its output dropped, and the wave is left for the job to remove.
    void stopCompletionTimer() override;
    void jobStarting() override { tagging_.jobStarting(); }
    void jobEnded(bool completed) override { tagging_.jobEnded(completed, pump_); }
    GrabGainSummary gainSummary(bool completed) override { return tagging_.gainSummary(completed); }
    GrabTagging& tagging() { return tagging_; }

    // Several tracks at once (EncoderThreads): an internal codec encodes each on a lowered
    // thread of the pool, an external program runs once per track; each run has its own
    // wave and output, and is completed (tagged, stored, its status set) in queuedDone on
    // the job's thread, in the order the job asks.
    int parallelRuns() override;
    bool startQueued(const GrabEncodeRequest& request) override;
    bool queuedEnded(std::size_t row) override;
    bool queuedDone(std::size_t row) override;
    void abortQueued(std::size_t row) override;

    // The completion step; true once the last run is complete.
    bool completionTick();
    // The completion timer should run (a run is pending and the job has not stopped it).
    bool completionTimerActive() const { return timerActive_; }

    ExternalEncodeSession& session() { return session_; }
    // The internal codecs: with InternalCodec on and a catalogue entry chosen, each track
    // is encoded at once (startEncoding gives 9) and stored under its final name.
    // The codecs' tag writer and loudness analyser tag every encoded file.
    void setInternalCodecs(const InternalCodecs* codecs, const CodecCatalogue* catalogue) {
        codecs_ = codecs;
        catalogue_ = catalogue;
        if (codecs != nullptr) {
            tagging_.setServices(codecs->tagWriter, codecs->loudness);
        }
    }
    // The ID3 editor's WMA texts, which a WMA output carries (null: none).
    void setWmaFields(const WmaAttributes* fields) { wmaFields_ = fields; }
    // The settle pause before the output is looked at (tests shorten it).
    void setSettleDelay(std::chrono::milliseconds delay) { settleDelay_ = delay; }

  private:
    struct QueuedRun;
    void describeTrack(ExternalEncodeOrder& order, const GrabEncodeRequest& request) const;
    CodecFileJob codecJobFor(const GrabEncodeRequest& request, const std::string& outputPath);
    bool queuedOutputPath(const GrabEncodeRequest& request, const std::string& extension,
                          std::string& output, std::string& reserved);
    bool startQueuedInternally(const GrabEncodeRequest& request);
    bool startQueuedExternally(const GrabEncodeRequest& request);
    void completeInternal(QueuedRun& run);
    void showCodecMessages(const std::vector<EncodeMessage>& messages);
    void noteResult();
    bool internalChosen() const;
    int encodeInternally(const GrabEncodeRequest& request);

    Settings& settings_;
    DiscRecord& disc_;
    FileSystem& fileSystem_;
    const TextTable& texts_;
    ProcessLauncher& launcher_;
    ExternalEncodeSession session_;
    GrabTagging tagging_;
    CopyingProgress* copying_ = nullptr;
    GrabUi* ui_ = nullptr;
    std::function<void()> pump_;
    bool timerActive_ = false;
    std::size_t row_ = 0;
    bool stored_ = false;
    std::chrono::milliseconds settleDelay_{500};
    const InternalCodecs* codecs_ = nullptr;
    const CodecCatalogue* catalogue_ = nullptr;
    const WmaAttributes* wmaFields_ = nullptr;
    bool internalRun_ = false;
    std::function<bool()> directActive_;
    std::unique_ptr<DirectEncoder> direct_;
    // Encodes the read batches on a thread of its own; declared after the encoder it feeds,
    // so that it stops first.
    PipelinedEncoder pipeline_;
    GrabEncodeRequest directRequest_;
    bool directArmed_ = false;
    bool directFailed_ = false;
    bool directStart();
    void directFinish(std::uint32_t checksum);
    // The runs beside the job by row; the pool's threads use them, so the pool goes first.
    std::map<std::size_t, std::unique_ptr<QueuedRun>> queued_;
    std::unique_ptr<EncoderPool> pool_;
};

}  // namespace ps
