#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace ps {

class ReadMethod;

// The drive operations the player needs: the drive plays a range of sectors by itself.
class PlayerDrive {
  public:
    virtual ~PlayerDrive() = default;
    virtual int PlayAudio(std::int32_t startSector, std::int32_t sectorCount) = 0;
    virtual int StopAudio() = 0;
    virtual int ResumeAudio() = 0;
    // The sector the drive plays; -1 when it does not say.
    virtual std::int32_t GetHeadLocation() = 0;
};

// The read-method switch as the player's drive.
class ReadMethodPlayerDrive final : public PlayerDrive {
  public:
    explicit ReadMethodPlayerDrive(ReadMethod& readMethod) : readMethod_(readMethod) {}
    int PlayAudio(std::int32_t startSector, std::int32_t sectorCount) override;
    int StopAudio() override;
    int ResumeAudio() override;
    std::int32_t GetHeadLocation() override;

  private:
    ReadMethod& readMethod_;
};

// One list position as the player sees it, in the list's play order.
struct PlayerTrack {
    int trackNumber = 0;
    std::int32_t start = 0;
    std::int32_t end = 0;
    bool selected = false;
    std::string name;

    bool playable() const { return start < end; }
};

struct PlayerTrackList {
    std::vector<PlayerTrack> rows;
    int focusedRow = -1;  // -1: no row has the focus
    bool ready = true;    // the list is not being refreshed
};

// What the status-bar controls show.
struct PlayerControls {
    bool visible = false;
    bool playEnabled = false;
    bool playDown = false;
    bool pauseEnabled = false;
    bool pauseDown = false;
    bool stopEnabled = false;
    bool playListEnabled = false;
    bool playListDown = false;
    bool randomEnabled = false;
    bool randomDown = false;
    bool skipEnabled = false;  // both skip buttons
    bool windEnabled = false;  // both wind buttons
    int slider = 0;            // 0..339
    std::string status;        // status panel 1
};

// "%02ld:%02ld" of a number of sectors.
std::string PlayerTimeText(std::int64_t sectors);

// The main window's CD player: one track, the selected tracks in list order or at
// random, with pause, skip, wind and the song slider. The owner calls tick() every
// 100 ms while timerRunning() and shows controls() after every change (onChanged).
class CdPlayer {
  public:
    static constexpr int kSliderMax = 339;
    static constexpr int kSliderRestart = 335;  // at or above: a play starts at the track start
    static constexpr int kChecksEvery = 5;      // ticks between two checks of the position
    static constexpr std::int32_t kSkipBackWindow = 150;
    static constexpr std::int32_t kWindStep = 75;
    static constexpr int kFirstWindWaitMs = 300;
    static constexpr int kShortestWindWaitMs = 20;
    static constexpr int kMaxListPositions = 100;

    CdPlayer(PlayerDrive& drive, std::function<PlayerTrackList()> tracks);

    // ShowPlayButtons (and an access mode): shows or hides every control.
    void showControls(bool show);
    // The enabled states while nothing plays; call after the selection or focus changed.
    void updateControlStates();

    void playSingle();
    void playSelected();
    void playRandom();
    void pause();
    void stop();
    void tick();
    void skipBackward();
    void skipForward();

    // Winding while a wind button is held: start, then a step after each returned wait
    // (milliseconds), then the end when the button is released.
    void windStart(bool forward);
    int windStep();
    void windEnd();
    bool winding() const { return winding_; }

    // The song slider: pressed, dragged to a value, released at a value.
    void sliderPressed();
    void sliderDragged(int value);
    void sliderReleased(int value);
    void setSlider(int value) { controls_.slider = value; }

    // A click on status panel 1.
    void toggleTimeMode() { remainingTime_ = !remainingTime_; }
    bool remainingTime() const { return remainingTime_; }

    bool playing() const { return playing_; }
    bool paused() const { return paused_; }
    bool playSelectedMode() const { return playSelected_; }
    bool randomMode() const { return random_; }
    bool timerRunning() const { return timerRunning_; }
    int currentRow() const { return current_; }
    int currentTrack() const { return currentTrack_; }
    std::int32_t rangeStart() const { return rangeStart_; }
    std::int32_t rangeEnd() const { return rangeEnd_; }
    std::int32_t windPosition() const { return windPosition_; }
    const PlayerControls& controls() const { return controls_; }

    // The sector a slider value stands for, and the slider value of a sector.
    std::int32_t sliderSector(int value) const;
    int sliderValue(std::int32_t position) const;

    // The random draw, seeded for repeatable tests.
    void seed(std::uint32_t value) { randomEngine_.seed(value); }

    std::function<void()> onChanged;
    // The drive would not play (no disc, not ready, busy): the player has stopped.
    std::function<void()> onDriveRefused;
    // The text status panel 1 shows after Stop: the track list's totals.
    std::function<std::string()> totalsText;

  private:
    static constexpr std::int32_t kNoLastPosition = std::numeric_limits<std::int32_t>::min();

    void start(int row, const PlayerTrackList& list);
    void startFromItsStart(int row, const PlayerTrackList& list);
    void stopEverything(bool resetSlider);
    int nextRow(const PlayerTrackList& list);
    int nextSelectedAfter(const PlayerTrackList& list, int row) const;
    int previousSelectedBefore(const PlayerTrackList& list, int row) const;
    int randomPick(const PlayerTrackList& list);
    void showStatus(std::int32_t position);
    void changed();

    PlayerDrive& drive_;
    std::function<PlayerTrackList()> tracks_;
    PlayerControls controls_;
    bool playing_ = false;
    bool paused_ = false;
    bool playSelected_ = false;
    bool random_ = false;
    bool timerRunning_ = false;
    bool remainingTime_ = false;
    bool endNow_ = false;
    bool winding_ = false;
    bool windForward_ = false;
    int windWaitMs_ = kFirstWindWaitMs;
    std::int32_t windPosition_ = 0;
    int current_ = -1;
    int currentTrack_ = 0;
    std::int32_t rangeStart_ = 0;
    std::int32_t rangeEnd_ = 0;
    std::string currentName_;
    std::int32_t lastPosition_ = kNoLastPosition;
    int ticks_ = 0;
    int stalls_ = 0;
    std::set<int> playedThisRound_;
    std::mt19937 randomEngine_{std::random_device{}()};
};

}  // namespace ps
