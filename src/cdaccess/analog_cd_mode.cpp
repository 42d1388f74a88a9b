#include "cdaccess/analog_cd_mode.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "audio/rip_processor.h"
#include "audio/wave_audio_io.h"
#include "audio/wave_file.h"
#include "cdaccess/record_rip_setup.h"

namespace ps {

namespace {

constexpr int kBufferFrames = AnalogCdMode::kBufferBytes / 4;  // 11760
// Buffers kept back from the file until the end, for the trailing trim.
constexpr std::size_t kTrimWindow = 20;

// Positions where a sample differs from the same channel's next sample by more than
// `step`, over the first `frames` frames; and the buffer's peak.
void measure(const std::int16_t* s, int frames, int step, int& activity, int& peak) {
    activity = 0;
    peak = 0;
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < 2; ++c) {
            const int v = s[2 * f + c];
            peak = std::max(peak, std::abs(v));
            if (f + 1 < kBufferFrames && std::abs(s[2 * (f + 1) + c] - v) > step) {
                ++activity;
            }
        }
    }
}

}  // namespace

// A grab in progress: the handler (owner's thread) queues the buffers from the start of
// the music on; the writer thread carries them through the rip block processing into
// temp.wav, or into the encoder when the grab encodes as it records.
struct AnalogCdMode::Grab {
    std::int32_t start = 0;
    std::int32_t end = 0;
    int skipCount = 0;  // the request's, for the progress report
    int skip = 0;       // still to skip: the writer thread's
    std::int32_t recordedSectors = 0;
    int buffersSeen = 0;
    bool musicStarted = false;
    int previousActivity = 0;
    std::vector<std::uint8_t> pending;  // the buffer before the start, kept as its first
    bool stop = false;
    AbortFlags localFlags;
    AbortFlags* flags = &localFlags;
    std::int32_t lastPosition = -1;
    int stalls = 0;
    std::int64_t endSeenAtMs = -1;  // when the play position reached the end
    // The progress report from the start of the music on.
    std::int64_t musicStartMs = -1;
    std::int64_t lastTimeLeft = -1;
    std::int64_t meterMs = -1;
    // Overruns of the card seen so far, and the speed line's last figure once sound was lost.
    int cardOverruns = 0;
    double speedShown = 1.0;
    std::int64_t speedShownMs = -1;

    // What the analysis found, for the handler's level meter: the loudest sample since the
    // meter was last drawn, and the track's extremes from its first loud sample on.
    std::atomic<int> meterPeak{0};
    std::atomic<int> trackPeak{0};
    std::atomic<int> trackLow{0};

    RipProcessor* processor = nullptr;
    bool writing = false;  // into temp.wav
    // Encoding as it records: the buffers go to the encoder, and no temp.wav is made.
    // The last twenty buffers are held back for the trailing trim.
    DirectEncoderHooks encoder;
    bool direct = false;
    std::vector<std::uint8_t> heldBack;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::vector<std::uint8_t>> queue;
    bool writerStop = false;
    std::atomic<bool> writeFailed{false};
    std::atomic<bool> encoderFailed{false};
    std::thread writer;

    void push(std::vector<std::uint8_t> buffer) {
        std::lock_guard lock(mutex);
        queue.push_back(std::move(buffer));
        wake.notify_one();
    }

    // The encoder gets the recording twenty buffers late.
    bool hold(const std::uint8_t* data, std::size_t length) {
        heldBack.insert(heldBack.end(), data, data + length);
        const std::size_t window = kTrimWindow * AnalogCdMode::kBufferBytes;
        if (heldBack.size() <= window) {
            return true;
        }
        const std::size_t due = heldBack.size() - window;
        const bool ok = encoder.chunk(heldBack.data(), due);
        heldBack.erase(heldBack.begin(), heldBack.begin() + static_cast<std::ptrdiff_t>(due));
        return ok;
    }

    // The recording's output goes away: the encoder's partial file or temp.wav.
    void discardOutput() {
        if (direct) {
            encoder.cancel();
        } else if (writing) {
            processor->writer().discard();
        }
    }

    // One buffer through the block processing, without the sectors still to skip.
    void deliver(std::vector<std::uint8_t>& buffer) {
        const int sectors = static_cast<int>(buffer.size() / kSectorBytes);
        const int skipped = std::min(skip, sectors);
        skip -= skipped;
        if (skipped == sectors || writeFailed || encoderFailed) {
            return;
        }
        const std::uint8_t* kept = buffer.data() + static_cast<std::size_t>(skipped) * kSectorBytes;
        if (!processor->WriteBatch(kept, sectors - skipped)) {
            writeFailed = true;
            return;
        }
        if (processor->AnalyseBatch(kept, sectors - skipped) == 0) {
            encoderFailed = true;
            return;
        }
        const RipAnalysis& analysis = processor->analysis();
        const int peak = std::max(analysis.batchPeak, -analysis.batchLow);
        int shown = meterPeak.load();
        while (peak > shown && !meterPeak.compare_exchange_weak(shown, peak)) {
        }
        trackPeak = analysis.trackPeak;
        trackLow = analysis.trackLow;
    }

    void runWriter() {
        std::unique_lock lock(mutex);
        while (true) {
            wake.wait(lock, [&] { return writerStop || !queue.empty(); });
            while (!queue.empty()) {
                std::vector<std::uint8_t> buffer = std::move(queue.front());
                queue.pop_front();
                lock.unlock();
                deliver(buffer);
                lock.lock();
            }
            if (writerStop) {
                return;
            }
        }
    }
};

AnalogCdMode::AnalogCdMode(CdAudioDevices& devices, DescriptorWait& wait, Clock& clock,
                           AnalogCdHooks hooks)
    : devices_(devices),
      wait_(wait),
      clock_(clock),
      hooks_(std::move(hooks)),
      processor_(std::make_unique<RipProcessor>()) {
    processor_->writer().deleteThrough(hooks_.fileSystem);
}

AnalogCdMode::~AnalogCdMode() {
    if (playDevice_ != nullptr) {
        playDevice_->close();
    }
}

bool AnalogCdMode::soundInputPresent() const {
    WaveDevices* sound = hooks_.soundFor ? hooks_.soundFor(3) : nullptr;
    return sound != nullptr && !sound->inputDevices().empty();
}

CdAudioDevice* AnalogCdMode::openDevice(int drive, bool retryExclusive) {
    CdAudioDevice* device = devices_.device(drive);
    if (device == nullptr) {
        deviceError_ = cdAudioErrorText(cd_audio_error::kNoSuchDrive);
        return nullptr;
    }
    int e = device->open(true);
    if (e != cd_audio_error::kNone && retryExclusive) {
        e = device->open(false);
    }
    if (e != cd_audio_error::kNone) {
        deviceError_ = cdAudioErrorText(e);
        if (e == cd_audio_error::kDeviceInUse && hooks_.message) {
            hooks_.message("DriveLockedLineIn");
        }
        return nullptr;
    }
    device->setTimeFormatMsf();
    return device;
}

int AnalogCdMode::GetDiskInfo(int drive, std::uint8_t flag, DiscTable& table) {
    CdAudioDevice* device = openDevice(drive, true);
    if (device == nullptr) {
        return 0;
    }
    CdMsf position;
    if (flag == 1) {
        if (device->trackPosition(2, position) == cd_audio_error::kNone) {
            secondTrackStart_ = position.sector();
        }
        device->close();
        return 256;
    }
    int tracks = 0;
    if (device->numberOfTracks(tracks) != cd_audio_error::kNone || tracks <= 0) {
        device->close();
        return 0;
    }
    tracks = std::min(tracks, DiscTable::kMaxTracks);
    table = DiscTable{};
    table.firstTrack = 1;
    table.lastTrack = tracks;
    for (int t = 1; t <= tracks; ++t) {
        CdTrackType type = CdTrackType::Audio;
        device->trackPosition(t, position);
        device->trackType(t, type);
        table.tracks[static_cast<std::size_t>(t)].startSector = position.sector();
        table.tracks[static_cast<std::size_t>(t)].dataTrack = type != CdTrackType::Audio;
        if (t > 1) {
            table.tracks[static_cast<std::size_t>(t - 1)].endSector = position.sector() - 1;
        }
    }
    CdMsf length;
    device->trackLength(tracks, length);
    const std::int32_t lastStart = table.tracks[static_cast<std::size_t>(tracks)].startSector;
    const std::int32_t end = lastStart + length.totalFrames() - (table.tracks[1].startSector - 1);
    table.tracks[static_cast<std::size_t>(tracks)].endSector = end;
    table.totalSectors = end;
    device->close();
    return 256;
}

int AnalogCdMode::PlayAudio(int drive, std::int32_t startSector, std::int32_t sectorCount) {
    playStart_ = startSector;
    playLength_ = sectorCount;
    if (playDevice_ != nullptr) {
        playDevice_->close();
        playDevice_ = nullptr;
    }
    CdAudioDevice* device = openDevice(drive, false);
    if (device == nullptr) {
        return 0;
    }
    const int e =
        device->play(CdMsf::fromSector(startSector), CdMsf::fromSector(startSector + sectorCount));
    if (e != cd_audio_error::kNone) {
        deviceError_ = cdAudioErrorText(e);
        device->close();
        return 0;
    }
    playDevice_ = device;
    playDrive_ = drive;
    return 1;
}

std::int32_t AnalogCdMode::GetHeadLocation() {
    if (playDevice_ == nullptr) {
        return playStart_;
    }
    CdMsf position;
    if (playDevice_->currentPosition(position) != cd_audio_error::kNone) {
        ++positionFailures_;
        return playStart_;
    }
    positionFailures_ = 0;
    playStart_ = position.sector();
    return playStart_;
}

void AnalogCdMode::StopAudio(int drive) {
    if (playDevice_ != nullptr) {
        playDevice_->close();
        playDevice_ = nullptr;
    }
    if (CdAudioDevice* device = openDevice(drive, false)) {
        if (device->stop() != cd_audio_error::kNone) {
            clock_.sleepMs(1500);
            device->stop();
        }
        device->close();
    }
}

int AnalogCdMode::ResumeAudio(int drive) {
    return PlayAudio(drive, playStart_, playLength_);
}

void AnalogCdMode::closeDoor(int drive) {
    if (playDevice_ != nullptr) {
        playDevice_->close();
        playDevice_ = nullptr;
    }
    if (CdAudioDevice* device = openDevice(drive, false)) {
        device->closeDoor();
        device->close();
    }
}

void AnalogCdMode::openDoor(int drive) {
    if (playDevice_ != nullptr) {
        playDevice_->close();
        playDevice_ = nullptr;
    }
    if (CdAudioDevice* device = openDevice(drive, false)) {
        device->openDoor();
        device->close();
    }
}

bool AnalogCdMode::bufferFilled(std::uint8_t* data, int size) {
    Grab& g = *grab_;
    if (g.stop || g.flags->track || size < kBufferBytes) {
        return false;
    }
    ++g.buffersSeen;
    auto* samples = reinterpret_cast<std::int16_t*>(data);
    if (!g.musicStarted) {
        int activity = 0;
        int peak = 0;
        measure(samples, kBufferFrames, 40, activity, peak);
        const bool starts =
            ((activity + g.previousActivity > 1200 && g.previousActivity < activity) ||
             activity > 1200) &&
            peak > 500;
        if (!starts && g.buffersSeen <= 20) {
            g.previousActivity = activity;
            g.pending.assign(data, data + size);
            return true;
        }
        g.musicStarted = true;
        if (!g.pending.empty()) {
            // The buffer before the start holds its first notes.
            g.push(std::move(g.pending));
            g.recordedSectors += kSectorsPerBuffer;
        }
    }
    g.push(std::vector<std::uint8_t>(data, data + size));
    g.recordedSectors += kSectorsPerBuffer;
    report();
    if (g.recordedSectors > g.end - g.start + 200) {
        g.stop = true;
    }
    return true;
}

// The "Copying" window after each buffer from the start of the music on. The writer's
// queue takes every buffer, so sound is lost only at the card, when the handler was late.
void AnalogCdMode::report() {
    Grab& g = *grab_;
    CopyingProgress* progress = hooks_.progress ? hooks_.progress() : nullptr;
    if (progress == nullptr) {
        return;
    }
    const std::int64_t now = clock_.nowMs();
    const bool first = g.musicStartMs < 0;
    if (first) {
        g.musicStartMs = now;
    }
    const std::int32_t r = g.recordedSectors - 20;
    // Sectors skipped at the start are recorded but never written.
    const std::int32_t written = r - g.skipCount;
    progress->setPercent(static_cast<int>(100.0 * r / std::max(1, g.end - g.start + 1)));
    progress->setElapsed(ElapsedText(now - g.musicStartMs));
    progress->setReadingSector(std::to_string(r));
    const std::string mbytes = hooks_.text ? hooks_.text("MbytesRip") : std::string("Mbytes");
    char line[96];
    if (written < 0) {
        std::snprintf(line, sizeof line, "0.00 %s", mbytes.c_str());
    } else {
        std::snprintf(line, sizeof line, "%.2f %s", written * 2352.0 / 1048576.0, mbytes.c_str());
    }
    progress->setDiscWrite(line);
    if (!first && speedProblems_ > 0) {
        // Once sound was lost the speed is what really reached the file.
        const double speed =
            r / static_cast<double>(std::max<std::int64_t>(100, now - g.musicStartMs)) * 13.3333;
        if (speed >= g.speedShown + 0.01 || speed <= g.speedShown - 0.03 ||
            now - g.speedShownMs >= 1000) {
            char figure[32];
            std::snprintf(figure, sizeof figure, " %.2fx", speed);
            progress->setSpeedLine(speedLine(figure));
            g.speedShown = speed;
            g.speedShownMs = now;
        }
    }
    if (!first && now - g.musicStartMs >= 1000) {
        const std::int64_t left =
            std::max<std::int64_t>(0, (std::int64_t{g.end} - (g.start + g.recordedSectors)) / 75);
        // A figure one second above the last one shown is the clock's jitter, not news.
        if (g.lastTimeLeft < 0 || left != g.lastTimeLeft + 1) {
            progress->setTimeLeft(TimeLeftText(left));
            g.lastTimeLeft = left;
        }
    }
    if (g.meterMs < 0 || now - g.meterMs >= 200) {
        // The figures of the analysis, which runs on the writer thread.
        const int level = std::max(-g.trackLow.load(), g.trackPeak.load());
        progress->setPeak(std::to_string(static_cast<int>(level / 32767.0 * 100)) + "%");
        progress->UpdateMeter(std::min(g.meterPeak.exchange(0), 32767));
        g.meterMs = now;
    }
}

ExtractionFigures AnalogCdMode::lastExtraction() const {
    ExtractionFigures figures;
    figures.speedProblems = speedProblems_;
    return figures;
}

// The speed figure behind the label a read shows: the encoder's speed is in it too when
// the grab encodes as it records.
std::string AnalogCdMode::speedLine(const std::string& figure) const {
    const char* key = grab_ != nullptr && grab_->direct ? "ReadNEncSpeedRip" : "ReadSeedRip";
    return (hooks_.text ? hooks_.text(key) : std::string()) + figure;
}

std::string AnalogCdMode::speedProblemsLine() const {
    const std::string problems =
        hooks_.text ? hooks_.text("SpeedProbLineIn") : std::string("Speed problems: %d");
    const std::size_t mark = problems.find("%d");
    return mark == std::string::npos ? problems
                                     : problems.substr(0, mark) + std::to_string(speedProblems_) +
                                           problems.substr(mark + 2);
}

// Sound the card overwrote before the handler took it is missing from the recording:
// each overrun counts as a speed problem, on the window and in the track's figures.
void AnalogCdMode::noteCardOverruns(int overruns) {
    Grab& g = *grab_;
    if (overruns <= g.cardOverruns) {
        return;
    }
    speedProblems_ += overruns - g.cardOverruns;
    g.cardOverruns = overruns;
    if (CopyingProgress* progress = hooks_.progress ? hooks_.progress() : nullptr) {
        progress->setStatusLine(speedProblemsLine());
    }
}

void AnalogCdMode::watchPosition() {
    Grab& g = *grab_;
    const std::int32_t p = GetHeadLocation();
    if (p <= g.lastPosition && p != -1) {
        if (++g.stalls < 3) {
            return;
        }
    }
    if (g.stalls >= 3) {
        g.stop = true;
        return;
    }
    if (p >= g.end) {
        // The card still holds the last notes: they come with the next buffers.
        if (g.endSeenAtMs < 0) {
            g.endSeenAtMs = clock_.nowMs();
        }
        return;
    }
    g.lastPosition = p;
    g.stalls = 0;
}

std::size_t AnalogCdMode::keptBuffers(const std::vector<std::vector<std::int16_t>>& buffers) {
    std::vector<bool> silent(buffers.size());
    std::vector<int> peaks(buffers.size());
    int previousActivity = 0;
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        int activity = 0;
        int peak = 0;
        measure(buffers[i].data(), 11757, 20, activity, peak);
        peaks[i] = peak;
        bool loud = ((activity + previousActivity > 800 && activity < previousActivity) ||
                     activity > 800) &&
                    peak > 150;
        if (i >= 3 && peaks[i - 2] > peaks[i - 1] + 20 && peaks[i - 1] + 20 > peak + 20) {
            loud = true;  // still fading out
        }
        silent[i] = !loud;
        previousActivity = activity;
    }
    for (std::size_t d = 0; d + 1 < buffers.size(); ++d) {
        if (silent[d] && silent[d + 1]) {
            // Cut after d when more than one buffer follows it.
            return buffers.size() - d > 2 ? d + 1 : buffers.size();
        }
    }
    return buffers.size();
}

std::size_t AnalogCdMode::keptLength(const std::uint8_t* recording, std::size_t length) {
    const std::size_t count = std::min(length / kBufferBytes, kTrimWindow);
    const std::size_t from = length - count * kBufferBytes;
    std::vector<std::vector<std::int16_t>> last(count, std::vector<std::int16_t>(kBufferBytes / 2));
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(last[i].data(), recording + from + i * kBufferBytes, kBufferBytes);
    }
    return from + keptBuffers(last) * kBufferBytes;
}

int AnalogCdMode::StartRecord(int drive, const RecordRequest& request, const DiscTable&,
                              ExtractionStatistics& statistics) {
    statistics = ExtractionStatistics{};
    if (request.endSector - request.startSector == 25) {
        // A spin-up request.
        if (!spunUp_) {
            PlayAudio(drive, request.startSector, 325);
            if (playDevice_ != nullptr) {
                playDevice_->close();
                playDevice_ = nullptr;
            }
            spunUp_ = true;
        } else {
            clock_.sleepMs(300);
        }
        return record_result::kDone;
    }
    Grab g;
    grab_ = &g;
    speedProblems_ = 0;
    g.start = request.startSector;
    g.end = request.endSector;
    g.skipCount = std::max<int>(0, request.skipSectors);
    g.skip = g.skipCount;
    g.processor = processor_.get();
    CopyingProgress* progress = hooks_.progress ? hooks_.progress() : nullptr;
    if (progress != nullptr) {
        progress->showCopying();
        // The window is the digital copy's too; a recording has no synchronisation, so
        // what a digital copy left there must not stand as this one's.
        progress->setSynchLine("");
        progress->setStatusLine(speedProblemsLine());
        g.flags = &progress->abortFlags();
    }
    if (spunUp_) {
        clock_.sleepMs(1000);
        spunUp_ = false;
    }
    WaveDevices* sound = hooks_.soundFor ? hooks_.soundFor(drive) : nullptr;
    if (sound != nullptr && hooks_.prepareMixer) {
        hooks_.prepareMixer(drive);
    }
    const std::string path =
        hooks_.temporaryWavePath ? hooks_.temporaryWavePath() : TemporaryWaveName();
    if (request.writesFile() && hooks_.directEncoder) {
        g.encoder = hooks_.directEncoder();
    }
    g.direct = request.writesFile() && g.encoder.active() && g.encoder.chunk && g.encoder.cancel;
    g.writing = request.writesFile() && !g.direct;
    if (progress != nullptr) {
        progress->setSpeedLine(speedLine(" 1.00x"));
    }
    // The sound card's samples come in the machine's order, and the recording has no
    // checksum: its sectors do not line up with the disc's.
    RipSetup setup = RipSetupForRequest(request, g.writing);
    setup.analog = true;
    setup.checksumOff = true;
    setup.byteOrder = 1;
    if (g.direct) {
        setup.directEncoder = [&g](const std::uint8_t* data, std::size_t length) {
            return g.hold(data, length);
        };
    }
    if (g.direct && !g.encoder.start()) {
        grab_ = nullptr;
        return record_result::kNotStarted;
    }
    if (g.writing && !processor_->writer().create(path)) {
        grab_ = nullptr;
        return record_result::kNotStarted;
    }
    if (processor_->BeginWaveFile(setup) != 1) {
        if (g.direct) {
            g.encoder.cancel();
        }
        grab_ = nullptr;
        return record_result::kNotStarted;
    }
    g.writer = std::thread([&g] { g.runWriter(); });
    auto finishWriter = [&g] {
        {
            std::lock_guard lock(g.mutex);
            g.writerStop = true;
        }
        g.wake.notify_one();
        g.writer.join();
    };

    bool started = false;
    std::unique_ptr<AudioIn> in;
    if (sound != nullptr) {
        in = std::make_unique<AudioIn>(*sound);
        in->waveDevice = hooks_.inputDevice ? hooks_.inputDevice(drive) : "default";
        in->setStereo(true);
        in->setFrameRate(44100);
        in->setQuantization(16);
        in->setBufferSize(kBufferBytes);
        in->onBufferFilled = [this](std::uint8_t* data, int& size) {
            return bufferFilled(data, size);
        };
        started = in->record();
    }
    if (!started) {
        finishWriter();
        if (hooks_.message) {
            hooks_.message(sound == nullptr ? "NoSoundcardLineIn" : "CardProbLineIn");
        }
        g.discardOutput();
        grab_ = nullptr;
        // Not the user's doing: the job stops with the card named as the cause.
        return record_result::kSoundCardFailed;
    }
    // The range is inclusive: its last sector is played too.
    if (PlayAudio(drive, request.startSector, request.endSector - request.startSector + 1) == 0) {
        g.flags->track = true;
        g.stop = true;
    }
    positionFailures_ = 0;
    std::int64_t nextWatch = clock_.nowMs() + 300;
    while (!g.stop && !g.flags->track && in->deviceOpen()) {
        in->waitAndService(wait_,
                           static_cast<int>(std::max<std::int64_t>(1, nextWatch - clock_.nowMs())));
        noteCardOverruns(in->xrunCount());
        if (g.writeFailed || g.encoderFailed) {
            break;
        }
        if (g.endSeenAtMs >= 0 && clock_.nowMs() - g.endSeenAtMs > 700) {
            break;
        }
        if (clock_.nowMs() >= nextWatch) {
            if (hooks_.pump) {
                hooks_.pump();
            }
            watchPosition();
            nextWatch = clock_.nowMs() + 300;
        }
    }
    in->stopAtOnce();
    if (positionFailures_ > 2) {
        g.flags->track = true;
        g.flags->all = true;
    }
    finishWriter();
    if (g.encoderFailed) {
        // The grab job reports the encoder's failure.
        g.flags->track = true;
    }
    if (progress != nullptr) {
        progress->setPercent(100);
    }
    const bool aborted = g.flags->track || g.flags->all;
    if (!aborted && (g.writing || g.direct) && !finishRecording(g)) {
        g.discardOutput();
        if (playDevice_ != nullptr) {
            StopAudio(drive);
        }
        grab_ = nullptr;
        if (g.encoderFailed) {
            g.flags->track = true;
            return record_result::kNotStarted;
        }
        return record_result::kWriteFailed;
    }
    if (!aborted) {
        // Park the drive at the track's start.
        PlayAudio(drive, request.startSector, 150);
        StopAudio(drive);
    } else {
        if (playDevice_ != nullptr) {
            StopAudio(drive);
        }
        g.discardOutput();
    }
    statistics.lowestSample = static_cast<std::int16_t>(std::max(g.trackLow.load(), -32768));
    statistics.highestSample = static_cast<std::int16_t>(std::min(g.trackPeak.load(), 32767));
    grab_ = nullptr;
    if (g.encoderFailed) {
        return record_result::kNotStarted;
    }
    if (g.flags->all) {
        return record_result::kAbortedAll;
    }
    return aborted ? record_result::kAbortedTrack : record_result::kDone;
}

// The end of a recording that was not aborted: the analysis trims the silences, then
// the noise after the music goes, and the file is completed or the encoder finished.
bool AnalogCdMode::finishRecording(Grab& g) {
    if (g.direct) {
        const std::size_t kept = keptLength(g.heldBack.data(), g.heldBack.size());
        if (kept > 0 && !g.encoder.chunk(g.heldBack.data(), kept)) {
            g.encoderFailed = true;
            return false;
        }
        if (g.encoder.finish) {
            // The analog recording has no checksum.
            g.encoder.finish(0);
        }
        return true;
    }
    if (g.writeFailed) {
        return false;
    }
    processor_->TrimRecordingSilences();
    WaveWriter& writer = processor_->writer();
    const std::size_t tail = std::min<std::size_t>(writer.dataLength / kBufferBytes, kTrimWindow) *
                             static_cast<std::size_t>(kBufferBytes);
    std::vector<std::uint8_t> last(tail);
    const long from = static_cast<long>(kWaveHeaderSize + writer.dataLength - tail);
    if (tail > 0 &&
        (std::fflush(writer.file()) != 0 || std::fseek(writer.file(), from, SEEK_SET) != 0 ||
         std::fread(last.data(), 1, tail, writer.file()) != tail)) {
        return false;
    }
    writer.dataLength -= static_cast<std::uint32_t>(tail - keptLength(last.data(), tail));
    return processor_->FinishWaveFile();
}

}  // namespace ps
