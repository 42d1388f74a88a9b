#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "audio/normalizer.h"
#include "platform/linux/alsa_sound.h"
#include "playback/song_preview.h"
#include "settings/settings.h"

namespace ps::gui {

// A level bar of the preview: lit from the left over the level, unlit over the rest.
class LevelBar final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kPixels = 250;
    explicit LevelBar(QWidget* parent);
    void setLevel(int pixels);
    int level() const { return level_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int level_ = 0;
};

// The pixels a bar lights for a channel of an overview column: the larger of its
// positive and negative peak, 250 x peak / 32768.
int LevelBarPixels(const OverviewColumn& column, bool right);

// "Song Preview": the waveform of a wave file before and after the planned change, played
// through the sound card with a switch between the original and the modified sound.
// Playing runs on timers; the window never waits for the card.
class PreviewDialog final : public QDialog {
    Q_OBJECT
  public:
    PreviewDialog(const TextTable& texts, Settings& settings, QWidget* parent);
    ~PreviewDialog() override;

    // The display mode and the play mode, which the next opening takes over from the last.
    struct Choices {
        int displayMode = 0;
        bool original = false;
    };
    Choices choices() const;
    void setChoices(const Choices& choices);

    // Analyses `path` with `parameters` (with the overview) and shows the window modally.
    void openFor(const std::string& path, const AdvancedParameters& parameters);
    // The same without showing it, for the tests.
    bool load(const std::string& path, const AdvancedParameters& parameters);

    // The pictures' size for a screen `screenWidth` pixels wide.
    void fitScreen(int screenWidth);

    SongPreview& preview() { return *preview_; }
    QPushButton* playButton() const { return play_; }
    QPushButton* pauseButton() const { return pause_; }
    QPushButton* stopButton() const { return stop_; }
    QRadioButton* originalButton() const { return original_; }
    QLabel* playedLabel() const { return played_; }
    LevelBar* levelBar(bool right) const { return right ? rightBar_ : leftBar_; }

  protected:
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void startPlaying();
    void followState();
    void drawPictures();
    void service();
    void showLevels();

    const TextTable& texts_;
    Settings& settings_;
    AlsaWaveDevices devices_;
    std::unique_ptr<SongPreview> preview_;
    std::vector<OverviewColumn> originalOverview_;
    std::vector<OverviewColumn> modifiedOverview_;
    QLabel* upper_ = nullptr;
    QLabel* lower_ = nullptr;
    QLabel* played_ = nullptr;
    QComboBox* mode_ = nullptr;
    QRadioButton* original_ = nullptr;
    QRadioButton* modified_ = nullptr;
    QPushButton* play_ = nullptr;
    QPushButton* pause_ = nullptr;
    QPushButton* stop_ = nullptr;
    LevelBar* leftBar_ = nullptr;
    LevelBar* rightBar_ = nullptr;
    QTimer serviceTimer_;
    int lastColumn_ = -1;
};

}  // namespace ps::gui
