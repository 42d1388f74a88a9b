#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/program_shell.h"
#include "audio/stereo_levels.h"
#include "platform/linux/alsa_sound.h"
#include "playback/song_preview.h"
#include "root/virtual_drive_speaker.h"

namespace ps::gui {

// The status bar's level meter: a bar for each channel of what the CD player sounds.
class PlayerLevelMeter final : public QWidget {
    Q_OBJECT
  public:
    explicit PlayerLevelMeter(QWidget* parent);
    void showLevels(StereoLevels levels);
    void clear();
    StereoLevels levels() const { return levels_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    StereoLevels levels_;
};

// The CD player's controls on the main window's status bar: the play buttons, the song
// and volume sliders, and the timers that watch the drive and feed what a virtual drive
// plays to the sound card. Nothing here waits: winding steps on a timer as well.
class PlayerBar final : public QWidget {
    Q_OBJECT
  public:
    PlayerBar(ProgramShell& shell, QWidget* parent);
    ~PlayerBar() override;

    // The virtual drives, whose sound goes to the playback card.
    void setVirtualDrives(VirtualDriveSpeaker::DriveList drives);
    // The card the virtual drives and wave files are heard on, instead of
    // DefaultPlaySoundCard's; its mixer takes the volume.
    void setPlaybackDevice(const std::string& device);
    // The mixers the volume slider sets (the machine's by default).
    void setMixers(SoundMixers& mixers) { mixers_ = &mixers; }
    // Clicks on the status panels: on `timePanel` they toggle elapsed and remaining time,
    // on the others they toggle ShowPlayButtons (showButtonsClicked).
    void watchStatusPanels(QWidget* timePanel, const std::vector<QWidget*>& others);
    // The drive is about to play for another window (Properties): the bar's own player
    // stops, so that one player owns the drive, and what a virtual drive plays is heard
    // until it stops.
    void listenToDrive();
    // A wave file played through the playback card; a card that cannot play is named.
    void playWaveFile(const std::string& path);
    SongPreview* wavePlayer() const { return wavePlayer_.get(); }
    // ShowPlayButtons and the access mode decide whether the bar shows.
    void followSettings();
    // The enabled states after a change of the selection or the focus.
    void followTrackList();
    void applyTexts();
    // The row the player's "play single track" and "play selected" start from.
    void setFocusedRow(std::function<int()> focusedRow);

    CdPlayer& player();
    QToolButton* button(const char* key) const { return buttons_.at(key); }
    QSlider* songSlider() const { return song_; }
    QSlider* volumeSlider() const { return volume_; }
    PlayerLevelMeter* levelMeter() const { return meter_; }

  signals:
    // The text for status panel 1 while playing; stopped() when the totals return.
    void statusText(const QString& text);
    void stopped();
    void showButtonsClicked();
    // The card could not play what a virtual drive plays; the bar's player stopped and
    // a box names the card. Another window playing the drive stops as well.
    void soundCardFailed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void show(const PlayerControls& controls);
    void tick();
    void windPressed(bool forward);
    void windReleased();
    void windStep();
    void serviceSpeaker();
    void cardFailed(const std::string& error);
    void applyVolume(int value);
    void showMeter();
    void warn(const QString& text);
    std::string playbackDevice();

    ProgramShell& shell_;
    std::map<std::string, QToolButton*> buttons_;
    QSlider* song_ = nullptr;
    QSlider* volume_ = nullptr;
    PlayerLevelMeter* meter_ = nullptr;
    QPointer<QMessageBox> warning_;
    QTimer playerTimer_;
    QTimer windTimer_;
    QTimer soundTimer_;
    AlsaWaveDevices devices_;
    std::unique_ptr<VirtualDriveSpeaker> speaker_;
    AlsaSoundMixers machineMixers_;
    SoundMixers* mixers_ = &machineMixers_;
    std::string playbackDevice_;
    QWidget* timePanel_ = nullptr;
    std::vector<QWidget*> showPanels_;
    std::unique_ptr<SongPreview> wavePlayer_;
    QTimer waveTimer_;
    bool updating_ = false;
    bool wasPlaying_ = false;
};

}  // namespace ps::gui
