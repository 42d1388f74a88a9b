/*
 * Turns each delivered block's figures into the copying window's texts: percent, elapsed time,
 * synchronisation state, read speed, sector and megabyte counts, time left and peak meter. reset()
 * must run before an extraction, since elapsed time, speed redraws and meter intervals all count
 * from its start time. The first non-start report only records a baseline time and sector count.
 * Later reports measure speed and time left against that baseline. The meter is written at most
 * every kMeterIntervalMs and keeps the highest block peak seen in between.
 */
#include "cdaccess/extraction_progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ps {

namespace {

constexpr double kSpeedFactor = 13.3333;  // sectors per millisecond against 75 per second
// Minimum gap between meter writes; the block peaks of the reports in between are folded into
// meterPeak_.
constexpr std::int64_t kMeterIntervalMs = 200;

// The synchronisation text without its number, for the lost state: the number has no
// meaning then.
std::string LostSynchText(const TextTable& texts) {
    std::string base(texts.text("SyncValRip"));
    // Cutting at the placeholder drops it and everything after it; a text without one keeps all of
    // it and gets a space before the lost text is appended.
    const auto mark = base.find("%d");
    if (mark != std::string::npos) {
        base.erase(mark);
    } else {
        base += ' ';
    }
    return base + std::string(texts.text("LostSyncRip"));
}

}  // namespace

ExtractionProgressReport::ExtractionProgressReport(Clock& clock, const TextTable& texts,
                                                   CopyingProgress& view)
    : clock_(clock), texts_(texts), view_(view) {}

void ExtractionProgressReport::reset() {
    startMs_ = clock_.nowMs();
    firstBlock_ = true;
    baselineMs_ = startMs_;
    baselineCount_ = 0;
    sinceFirstMs_ = 0;
    speed_ = 0.0;
    previousSpeed_ = 0.0;
    speedWrittenMs_ = startMs_;
    timeLeftWritten_ = false;
    lastTimeLeft_ = -1;
    meterEver_ = false;
    meterMs_ = startMs_;
    meterPeak_ = 0;
    meterUpdated_ = false;
}

void ExtractionProgressReport::report(const ProgressValue& value, const ProgressInput& in) {
    meterUpdated_ = false;
    const std::int64_t now = clock_.nowMs();
    // count is the number of sectors delivered so far; total counts start..end inclusive, so start
    // 100 and end 199 give 100.
    const std::int32_t count = in.delivered - in.start;
    const std::int64_t total = std::int64_t{in.end} - in.start + 1;
    meterPeak_ = std::max(meterPeak_, in.blockPeak);

    // The window counts the sectors asked for, never past them, as part of its whole.
    const std::int64_t asked = in.requested > 0 ? in.requested : total;
    // Scales delivered sectors onto the requested count: total 102, requested 100 and count 51
    // give done = 51*100/102 = 50; the clamp keeps done within 0..asked.
    const std::int64_t done =
        total > 0 ? std::clamp<std::int64_t>(std::int64_t{count} * asked / total, 0, asked) : 0;
    // When the read is part of a larger span, the bar runs over the span's total and adds the
    // sectors of earlier reads: barBefore 300, done 50 and barTotal 1000 give 35%.
    const bool part = in.span.barTotal > 0;
    const std::int64_t barTotal = part ? in.span.barTotal : asked;
    const std::int64_t barDone = (part ? in.span.barBefore : 0) + done;
    const int percent =
        barTotal > 0 ? static_cast<int>(std::clamp<std::int64_t>(barDone * 100 / barTotal, 0, 100))
                     : 0;
    view_.setPercent(percent);
    view_.setElapsed(ElapsedText(now - startMs_));

    const bool start = value.kind == ProgressValue::Kind::Start;
    // Read before the flag is cleared at the end of the call, so every step of this call sees the
    // same answer.
    const bool first = firstBlock_;
    // Start reports leave the baseline alone; the first block sets it, and each later block
    // measures milliseconds since it.
    if (!start) {
        if (first) {
            baselineMs_ = now;
            baselineCount_ = count;
        } else {
            sinceFirstMs_ = now - baselineMs_;
        }
    }

    switch (value.kind) {
        case ProgressValue::Kind::Start:
            if (!in.burst) {
                view_.setStatusLine(std::string(texts_.text("NoSyncLossRip")));
            }
            break;
        case ProgressValue::Kind::Burst:
            break;
        case ProgressValue::Kind::Offset:
            view_.setSynchLine(texts_.format("SyncValRip", value.offset));
            view_.UpdateSynch(value.offset, in.overlap);
            break;
        case ProgressValue::Kind::Lost:
            view_.setSynchLine(LostSynchText(texts_));
            view_.setSynchIndicator(15);
            view_.setStatusLine(in.lostSynchCount < 2
                                    ? std::string(texts_.text("SyncLost2Rip"))
                                    : texts_.format("SyncLostRip", in.lostSynchCount));
            break;
    }

    // Speed and time left both divide by l; below 1 ms it falls back to 100 ms, so a zero interval
    // never divides by zero.
    const double l = sinceFirstMs_ < 1 ? 100.0 : static_cast<double>(sinceFirstMs_);
    if (!start && !first) {
        // Sectors since the baseline per millisecond, times kSpeedFactor, give the multiple of
        // real time: 150 sectors in 1000 ms give 0.15 × 13.3333 = 2.00x.
        speed_ = static_cast<double>(count - baselineCount_) / l * kSpeedFactor;
        const double change = speed_ - previousSpeed_;
        // Redrawn on a rise of at least 0.01, a fall of at least 0.03, or after more than a
        // second. previousSpeed_ is updated on every block, so the change is measured against the
        // last block and not the last written figure.
        if (change >= 0.01 || change <= -0.03 || now - speedWrittenMs_ > 1000) {
            char figure[32];
            std::snprintf(figure, sizeof figure, " %.2fx", speed_);
            const char* key = in.encodingWhileRipping ? "ReadNEncSpeedRip" : "ReadSeedRip";
            view_.setSpeedLine(std::string(texts_.text(key)) + figure);
            speedWrittenMs_ = now;
        }
        previousSpeed_ = speed_;
    }

    // Sectors of earlier reads in the span count only when the span has a sector total.
    const std::int64_t before = in.span.sectorsTotal > 0 ? in.span.sectorsBefore : 0;
    view_.setReadingSector(std::to_string(before + done));
    {
        const std::string mbytes(texts_.text("MbytesRip"));
        char text[96];
        // The skipped sectors are not written; while still inside them the figure is negative and
        // shows as 0.00.
        const std::int64_t written = before + done - in.skip;
        if (in.encodedBytes >= 0) {
            // Encoding as it reads: what reaches the disc is the encoder's output.
            std::snprintf(text, sizeof text, "%.2f %s",
                          static_cast<double>(in.encodedBytes) / 1048576.0, mbytes.c_str());
        } else if (written < 0) {
            std::snprintf(text, sizeof text, "0.00 %s", mbytes.c_str());
        } else {
            // 2352 bytes per audio sector, shown in units of 1048576 bytes.
            std::snprintf(text, sizeof text, "%.2f %s",
                          static_cast<double>(written) * 2352.0 / 1048576.0, mbytes.c_str());
        }
        view_.setDiscWrite(text);
    }

    // Time left waits for more than half a second of measurement after the baseline.
    if (!start && !first && sinceFirstMs_ > 499) {
        double rate = static_cast<double>(count - baselineCount_) / l * kSpeedFactor;
        // With no sectors since the baseline the rate falls back to cdSpeed / 100, so 100 gives
        // 1.0x.
        if (rate == 0.0) {
            rate = in.cdSpeed / 100.0;
        }
        // The reads of the whole still to come after this one count too.
        const std::int64_t later =
            part ? std::max<std::int64_t>(0, in.span.barTotal - in.span.barBefore - asked) : 0;
        // Sectors still to read in this request plus those of later reads in the span. rate × 75
        // is sectors per second, so 7500 remaining at rate 2.0 give 50 seconds.
        const double remaining =
            static_cast<double>(std::int64_t{in.end} + 1 - in.delivered + later);
        const std::int64_t seconds =
            rate > 0.0 ? static_cast<std::int64_t>(remaining / rate / 75.0) : 0;
        // A value exactly one above the last written one is not shown; any other value, and the
        // first one, is written and remembered.
        if (!(timeLeftWritten_ && seconds == lastTimeLeft_ + 1)) {
            view_.setTimeLeft(TimeLeftText(seconds));
            lastTimeLeft_ = seconds;
            timeLeftWritten_ = true;
        }
    }

    // The first report always writes the meter; after that it is written at most every
    // kMeterIntervalMs.
    if (!meterEver_ || now - meterMs_ >= kMeterIntervalMs) {
        // The larger of the track's lowest and highest sample as a percentage of full 16-bit
        // scale: 16384 gives 50%.
        const int level = std::max(std::abs(in.trackLow), in.trackPeak);
        view_.setPeak(std::to_string(static_cast<int>(level / 32767.0 * 100)) + "%");
        if (in.burst) {
            view_.setStatusLine(texts_.format("PosProbsRip", in.slowEvents));
            view_.setSynchIndicator(std::clamp(in.bufferIndicator, 0, 10));
        }
        view_.UpdateMeter(meterPeak_);
        // The block peak restarts after each write; meterUpdated_ tells the caller to reset its
        // own buffer indicator and block peak.
        meterPeak_ = 0;
        meterMs_ = now;
        meterEver_ = true;
        meterUpdated_ = true;
    }

    // Start reports leave firstBlock_ set, so the baseline is taken by the first real block.
    if (!start) {
        firstBlock_ = false;
    }
}

}  // namespace ps
