/*
 * Plays audio from a CD through a PlayerDrive, keeping the current track's sector range, a slider
 * mapped onto that range and a status line of time and name. The track list is fetched anew
 * through tracks_ at each decision, and onChanged follows state changes. tick() is called
 * periodically to follow the head, and every kChecksEvery ticks it decides whether the track ended
 * and what comes next: the focused track, the selected tracks in order, or them at random. Winding
 * and slider dragging stop the drive and the tick, and resume play at the chosen sector when they
 * end.
 */
#include "playback/cd_player.h"

#include <algorithm>
#include <cstdio>

#include "cdaccess/read_method.h"

namespace ps {

// Each call forwards to the read method and returns its result unchanged.
int ReadMethodPlayerDrive::PlayAudio(std::int32_t startSector, std::int32_t sectorCount) {
    return readMethod_.PlayAudio(startSector, sectorCount);
}

int ReadMethodPlayerDrive::StopAudio() {
    return readMethod_.StopAudio();
}

int ReadMethodPlayerDrive::ResumeAudio() {
    return readMethod_.ResumeAudio();
}

std::int32_t ReadMethodPlayerDrive::GetHeadLocation() {
    return readMethod_.GetHeadLocation();
}

std::string PlayerTimeText(std::int64_t sectors) {
    // Audio CDs run at 75 sectors a second, and negative counts show as 00:00; 4500 sectors are 60
    // seconds, "01:00".
    const std::int64_t seconds = std::max<std::int64_t>(sectors, 0) / 75;
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld", static_cast<long>(seconds / 60),
                  static_cast<long>(seconds % 60));
    return text;
}

CdPlayer::CdPlayer(PlayerDrive& drive, std::function<PlayerTrackList()> tracks)
    : drive_(drive), tracks_(std::move(tracks)) {}

void CdPlayer::changed() {
    if (onChanged) {
        onChanged();
    }
}

std::int32_t CdPlayer::sliderSector(int value) const {
    // Maps 0..kSliderMax linearly onto the track's sectors, truncating: half of kSliderMax over
    // sectors 1000 to 2000 gives 1500.
    return rangeStart_ +
           static_cast<std::int32_t>(value * (1.0 / kSliderMax) * (rangeEnd_ - rangeStart_));
}

int CdPlayer::sliderValue(std::int32_t position) const {
    const double span = rangeEnd_ - rangeStart_;
    // Positions outside the range are pinned to its ends, an empty range gives 0, and the result
    // is rounded to the nearest step.
    const double fraction = span > 0 ? std::clamp((position - rangeStart_) / span, 0.0, 1.0) : 0.0;
    return static_cast<int>(fraction * kSliderMax + 0.5);
}

void CdPlayer::showControls(bool show) {
    controls_.visible = show;
    updateControlStates();
}

void CdPlayer::updateControlStates() {
    // While playing, the modes set the enabling themselves; only a stopped player derives it from
    // the list, with Play needing a valid focused row.
    if (!playing_) {
        const PlayerTrackList list = tracks_();
        const bool anySelected =
            std::any_of(list.rows.begin(), list.rows.end(),
                        [](const PlayerTrack& t) { return t.selected && t.playable(); });
        controls_.playListEnabled = anySelected;
        controls_.randomEnabled = anySelected;
        controls_.playEnabled =
            list.focusedRow >= 0 && list.focusedRow < static_cast<int>(list.rows.size());
        controls_.playDown = controls_.playListDown = controls_.randomDown = false;
        controls_.pauseDown = false;
    }
    changed();
}

int CdPlayer::nextSelectedAfter(const PlayerTrackList& list, int row) const {
    const int rows = std::min<int>(static_cast<int>(list.rows.size()), kMaxListPositions);
    // Starts just after `row` (-1 starts at the top) and looks only at the first kMaxListPositions
    // rows; -1 when none is selected and playable.
    for (int r = std::max(row + 1, 0); r < rows; ++r) {
        const PlayerTrack& t = list.rows[static_cast<std::size_t>(r)];
        if (t.selected && t.playable()) {
            return r;
        }
    }
    return -1;
}

int CdPlayer::previousSelectedBefore(const PlayerTrackList& list, int row) const {
    for (int r = std::min<int>(row, static_cast<int>(list.rows.size())) - 1; r >= 0; --r) {
        const PlayerTrack& t = list.rows[static_cast<std::size_t>(r)];
        if (t.selected && t.playable()) {
            return r;
        }
    }
    return -1;
}

int CdPlayer::randomPick(const PlayerTrackList& list) {
    std::vector<int> candidates;
    const int rows = std::min<int>(static_cast<int>(list.rows.size()), kMaxListPositions);
    for (int r = 0; r < rows; ++r) {
        const PlayerTrack& t = list.rows[static_cast<std::size_t>(r)];
        if (t.selected && t.playable()) {
            candidates.push_back(r);
        }
    }
    if (candidates.empty()) {
        return -1;
    }
    // A single candidate is returned even when it is the current track.
    if (candidates.size() == 1) {
        return candidates.front();
    }
    // Every selected track plays once before any plays again, and never twice in a row.
    std::vector<int> fresh;
    for (int r : candidates) {
        if (r != current_ && playedThisRound_.count(r) == 0) {
            fresh.push_back(r);
        }
    }
    // Example: candidates 0, 2 and 5, current 5, played 0, 2 and 5: nothing is fresh, so the round
    // restarts and 0 or 2 is drawn.
    if (fresh.empty()) {
        playedThisRound_.clear();
        for (int r : candidates) {
            if (r != current_) {
                fresh.push_back(r);
            }
        }
    }
    std::uniform_int_distribution<std::size_t> draw(0, fresh.size() - 1);
    return fresh[draw(randomEngine_)];
}

int CdPlayer::nextRow(const PlayerTrackList& list) {
    return random_ ? randomPick(list) : nextSelectedAfter(list, current_);
}

void CdPlayer::start(int row, const PlayerTrackList& list) {
    const PlayerTrack& track = list.rows[static_cast<std::size_t>(row)];
    current_ = row;
    currentTrack_ = track.trackNumber;
    rangeStart_ = track.start;
    rangeEnd_ = track.end;
    currentName_ = track.name;
    // start() is where a random round records its tracks, so random_ must already be set when it
    // is called.
    if (random_) {
        playedThisRound_.insert(row);
    }
    const std::int32_t sector =
        controls_.slider >= kSliderRestart ? rangeStart_ : sliderSector(controls_.slider);
    // A 0 from PlayAudio counts as a refusal only when there were sectors to play.
    if (drive_.PlayAudio(sector, rangeEnd_ - sector) == 0 && rangeEnd_ > sector) {
        stopEverything(true);
        if (onDriveRefused) {
            onDriveRefused();
        }
        return;
    }
    lastPosition_ = kNoLastPosition;
    ticks_ = 0;
    stalls_ = 0;
    playing_ = true;
    paused_ = false;
    controls_.pauseEnabled = controls_.stopEnabled = true;
    controls_.pauseDown = false;
    controls_.skipEnabled = controls_.windEnabled = true;
    timerRunning_ = true;
    showStatus(sector);
    changed();
}

void CdPlayer::startFromItsStart(int row, const PlayerTrackList& list) {
    controls_.slider = 0;
    start(row, list);
}

void CdPlayer::playSingle() {
    const PlayerTrackList list = tracks_();
    if (list.focusedRow < 0 || list.focusedRow >= static_cast<int>(list.rows.size())) {
        return;
    }
    playSelected_ = random_ = false;
    controls_.playDown = true;
    controls_.playListDown = controls_.randomDown = false;
    if (playing_) {
        drive_.StopAudio();
    }
    start(list.focusedRow, list);
}

void CdPlayer::playSelected() {
    const PlayerTrackList list = tracks_();
    int row = nextSelectedAfter(list, list.focusedRow - 1);
    if (row < 0) {
        row = nextSelectedAfter(list, -1);
    }
    if (row < 0) {
        return;
    }
    playSelected_ = true;
    random_ = false;
    controls_.playListDown = true;
    controls_.playEnabled = controls_.randomEnabled = false;
    if (playing_) {
        drive_.StopAudio();
    }
    start(row, list);
}

void CdPlayer::playRandom() {
    const PlayerTrackList list = tracks_();
    playedThisRound_.clear();
    random_ = true;
    const int row = randomPick(list);
    if (row < 0) {
        random_ = false;
        return;
    }
    playSelected_ = true;
    controls_.randomDown = true;
    controls_.playListEnabled = false;
    if (playing_) {
        drive_.StopAudio();
    }
    start(row, list);
}

void CdPlayer::pause() {
    if (!playing_) {
        return;
    }
    if (!paused_) {
        drive_.StopAudio();
        paused_ = true;
        timerRunning_ = false;
        controls_.skipEnabled = controls_.windEnabled = false;
    } else {
        drive_.ResumeAudio();
        paused_ = false;
        timerRunning_ = true;
        controls_.skipEnabled = controls_.windEnabled = true;
    }
    controls_.pauseDown = paused_;
    changed();
}

void CdPlayer::stopEverything(bool resetSlider) {
    playSelected_ = random_ = false;
    playing_ = paused_ = false;
    winding_ = false;
    controls_.playDown = controls_.playListDown = controls_.randomDown = false;
    controls_.pauseDown = false;
    controls_.pauseEnabled = controls_.stopEnabled = false;
    controls_.skipEnabled = controls_.windEnabled = false;
    timerRunning_ = false;
    if (resetSlider) {
        controls_.slider = 0;
    }
    // The status falls back to the totals text, or is empty when totalsText is unset.
    controls_.status = totalsText ? totalsText() : std::string();
    drive_.StopAudio();
    updateControlStates();
}

void CdPlayer::stop() {
    stopEverything(true);
}

void CdPlayer::showStatus(std::int32_t position) {
    // Elapsed or remaining time: with range 1000 to 5500 at position 1000, remaining shows 4500
    // sectors, "01:00".
    const std::int64_t shown = remainingTime_ ? rangeEnd_ - position : position - rangeStart_;
    controls_.status = PlayerTimeText(shown) + " " + currentName_;
}

void CdPlayer::tick() {
    if (!timerRunning_) {
        return;
    }
    const std::int32_t reported = drive_.GetHeadLocation();
    const bool unknown = reported < 0;
    // A negative head location means unknown; the position is kept at least at the track start for
    // display and checks.
    std::int32_t position = std::max(reported, rangeStart_);
    // endNow_ comes from a skip and counts as reaching the end.
    bool finished = endNow_;
    if (position >= rangeEnd_) {
        position = rangeEnd_;
        finished = true;
    }
    const bool behind = lastPosition_ != kNoLastPosition && position < lastPosition_;
    // A step back of under 75 sectors (one second) leaves the status as it was, so the time does
    // not flicker backward; bigger jumps are shown.
    if (!(behind && lastPosition_ - position < 75)) {
        showStatus(position);
    }
    if (!endNow_ && !behind) {
        const int value = sliderValue(position);
        if (value != controls_.slider) {
            controls_.slider = value;
        }
    }
    endNow_ = false;
    // Only every kChecksEvery-th tick decides about ending; the others just update the display.
    if (++ticks_ < kChecksEvery) {
        changed();
        return;
    }
    ticks_ = 0;
    // stalls_ counts consecutive checks that found the head behind the previous check's position;
    // two in a row count as the end, as does an unknown position.
    stalls_ = behind ? stalls_ + 1 : 0;
    if (unknown || stalls_ > 1 || finished) {
        const PlayerTrackList list = tracks_();
        // Only play-selected mode with a ready list moves on; otherwise play stops, but the slider
        // keeps its place.
        const int next = playSelected_ && list.ready ? nextRow(list) : -1;
        if (next >= 0) {
            drive_.StopAudio();
            startFromItsStart(next, list);
        } else {
            stopEverything(false);
        }
        return;
    }
    // lastPosition_ changes only at checks, so `behind` compares with the position the last check
    // saw.
    lastPosition_ = position;
    changed();
}

void CdPlayer::skipBackward() {
    if (!playing_ || paused_) {
        return;
    }
    const PlayerTrackList list = tracks_();
    int row = current_;
    const std::int32_t position = drive_.GetHeadLocation();
    // Near the start of a track in play-selected mode, back goes to the previous selected track;
    // otherwise, or when there is none, the current track restarts.
    if (playSelected_ && position < rangeStart_ + kSkipBackWindow) {
        const int previous = previousSelectedBefore(list, current_);
        if (previous >= 0) {
            row = previous;
        }
    }
    // The list may have changed since the track started; a row no longer in it is not restarted.
    if (row < 0 || row >= static_cast<int>(list.rows.size())) {
        return;
    }
    endNow_ = false;
    drive_.StopAudio();
    startFromItsStart(row, list);
    // The next tick leaves the slider where it is: the restart is not an end.
    endNow_ = true;
    ticks_ = 0;
}

void CdPlayer::skipForward() {
    if (!playing_ || paused_ || !playSelected_) {
        return;
    }
    const PlayerTrackList list = tracks_();
    // Only asks whether there is a next track; the tick draws it.
    const bool any = random_ ? randomPick(list) >= 0 : nextSelectedAfter(list, current_) >= 0;
    if (!any) {
        stopEverything(true);
        return;
    }
    controls_.slider = kSliderMax;
    endNow_ = true;
    // The slider at its end, endNow_ set and ticks_ one short make the very next tick run the
    // check, find the track finished and start the next one.
    ticks_ = kChecksEvery - 1;
    changed();
}

void CdPlayer::windStart(bool forward) {
    if (!playing_ || paused_) {
        return;
    }
    timerRunning_ = false;
    drive_.StopAudio();
    windPosition_ = std::max(drive_.GetHeadLocation(), rangeStart_);
    windForward_ = forward;
    windWaitMs_ = kFirstWindWaitMs;
    winding_ = true;
}

int CdPlayer::windStep() {
    if (!winding_) {
        return 0;
    }
    windPosition_ += windForward_ ? kWindStep : -kWindStep;
    const bool beforeStart = windPosition_ < rangeStart_;
    if (beforeStart || windPosition_ > rangeEnd_) {
        // In play-selected mode the wind runs on into the neighbouring selected track.
        const PlayerTrackList list = tracks_();
        const int neighbour = !playSelected_ ? -1
                              : beforeStart  ? previousSelectedBefore(list, current_)
                                             : nextSelectedAfter(list, current_);
        if (neighbour >= 0) {
            const PlayerTrack& t = list.rows[static_cast<std::size_t>(neighbour)];
            current_ = neighbour;
            currentTrack_ = t.trackNumber;
            rangeStart_ = t.start;
            rangeEnd_ = t.end;
            currentName_ = t.name;
            // A neighbour is entered at its near edge: its end when winding back, its start when
            // winding forward. Without one, the position stays at the edge.
            windPosition_ = beforeStart ? rangeEnd_ : rangeStart_;
        } else {
            windPosition_ = beforeStart ? rangeStart_ : rangeEnd_;
        }
    }
    if (windWaitMs_ > kShortestWindWaitMs) {
        // The wait shrinks to ten elevenths each step in whole milliseconds, 110 becoming 100 and
        // then 90, until it is at most kShortestWindWaitMs.
        windWaitMs_ = windWaitMs_ * 10 / 11;
    }
    controls_.slider = sliderValue(windPosition_);
    showStatus(windPosition_);
    changed();
    return windWaitMs_;
}

void CdPlayer::windEnd() {
    if (!winding_) {
        return;
    }
    winding_ = false;
    if (windForward_ && windPosition_ >= rangeEnd_) {
        stopEverything(true);
        return;
    }
    drive_.PlayAudio(windPosition_, rangeEnd_ - windPosition_);
    lastPosition_ = kNoLastPosition;
    ticks_ = 0;
    timerRunning_ = true;
    changed();
}

void CdPlayer::sliderPressed() {
    if (!playing_ || paused_) {
        return;
    }
    // While the slider is held, the drive and the tick stop, so the tick does not move the slider
    // under the user.
    drive_.StopAudio();
    timerRunning_ = false;
}

void CdPlayer::sliderDragged(int value) {
    controls_.slider = std::clamp(value, 0, kSliderMax);
    if (playing_) {
        showStatus(sliderSector(controls_.slider));
        changed();
    }
}

void CdPlayer::sliderReleased(int value) {
    controls_.slider = std::clamp(value, 0, kSliderMax);
    // Stopped or paused, the value is only stored; a later start() plays from it unless it is at
    // or beyond kSliderRestart.
    if (!playing_ || paused_) {
        return;
    }
    const std::int32_t sector = sliderSector(controls_.slider);
    drive_.PlayAudio(sector, rangeEnd_ - sector);
    lastPosition_ = kNoLastPosition;
    ticks_ = 0;
    timerRunning_ = true;
    changed();
}

}  // namespace ps
