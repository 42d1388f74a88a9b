#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

#include "app/program_shell.h"
#include "audio/wave_audio_io.h"
#include "gui/sound_watch.h"
#include "linein/line_in_files.h"
#include "linein/line_in_session.h"
#include "platform/clock.h"
#include "platform/linux/alsa_sound.h"
#include "platform/linux/thread_priority_linux.h"
#include "platform/linux/wall_clock_linux.h"

namespace ps::gui {

// The two bars of the input level with their peak-hold marks and percentages.
class LevelMeter final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kBarLength = 250;
    explicit LevelMeter(QWidget* parent);
    // The peaks of one buffer, × 10000 / 32768 of full scale.
    void show(int left, int right);
    void clear();
    int bar(int channel) const { return bars_[channel]; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int levels_[2] = {0, 0};  // × 10000 / 32768
    int bars_[2] = {0, 0};    // pixels
    int holds_[2] = {0, 0};
    int holdAge_[2] = {0, 0};
};

// The session's steps on the window's event loop.
class QtSessionLoop final : public SessionLoop {
  public:
    explicit QtSessionLoop(QObject* owner);
    void defer(std::function<void()> step) override;
    void startTimer(int intervalMs, std::function<void()> tick) override;
    void stopTimer() override;
    bool timerActive() const override { return timer_.isActive(); }

  private:
    QObject* owner_;
    QTimer timer_;
    std::function<void()> tick_;
};

// "Line in Sampling": records the sound card's input into tracks by hand, split at
// pauses or on a schedule. While it is open the main window is hidden and disabled and
// the level meter runs; the card's buffers arrive through the event loop.
class LineInWindow final : public QDialog {
    Q_OBJECT
  public:
    LineInWindow(ProgramShell& shell, QWidget* mainWindow);
    ~LineInWindow() override;

    // Shows the window in place of the main window and starts monitoring the input.
    void open();
    void applyTexts();
    // The settings save: the track names and the times into Auto.Nam and Auto.Tim when
    // they are kept.
    void saveAutoFiles();

    // The program ends (a termination signal): a running take ends as Stop ends it, kept
    // under its name, and the window closes without asking. While the post-processing
    // runs, its batch is aborted and the window closes once it has returned.
    void endForTermination();
    // The post-processing batch is on the stack.
    bool postProcessing() const { return session_ && session_->inPostProcessing(); }

    // The shut-down window after a recording (with its report line hidden).
    std::function<void()> onShutDown;
    // Asks the running post-processing batch to stop.
    std::function<void()> abortProcessing;
    // Normalizes and encodes the finished recordings as the settings say.
    std::function<void(const std::vector<std::string>&)> processFiles;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    enum class TakeChoice { Keep, Discard, Cancel };
    TakeChoice askAboutTake();
    void closeLater();
    void buildMenus();
    QWidget* buildManualPage();
    QWidget* buildSchedulePage();
    void fillFromSettings();
    void storeSettings();
    void makeSession();
    void showView();
    LineInRecorder* recorder() { return session_ ? &session_->recorder() : nullptr; }
    WaveDevices& inputCard(std::string& device);
    // Opens the chosen input card and starts the level meter; a card that cannot record
    // is named in a box, after any box already waiting.
    void startInput();
    void stopInput();
    void fillCardChoice();
    void cardChosen(int index);
    // Shows message boxes one after the other: a box asked for while another is open
    // waits until that one is closed.
    void tell(std::function<void()> box);
    // The stored take's path in the status line (and the main window's, once this window
    // has closed).
    void confirmStored(bool closing);

    bool handleBuffer(std::uint8_t* data, int size);
    void showElapsed();
    void trackFinished(const RecordedTrack& track);
    void setStatus(const QString& text);
    void setStatusText(const std::string& text);
    void showRow(int row, const std::string& text);
    void markRow();
    void showSensitivity();
    void showMeter(bool on);
    void showChain();

    void recordPressed();
    void stopPressed();
    void abortPressed();
    void postProcessNow();
    void openMixer();
    void editTag();
    void pageChanging(int index);
    void applyPage(bool scheduled);
    void cellLeft(int row, int column);
    void namesFromTable();
    void namesToTable();
    void loadNames();
    void saveNames();
    void loadTimesFile();
    void saveTimesFile();
    void clearNames();
    void clearTimes();
    void gridToTable();
    void blink();
    void showCpu();
    std::string text(const char* key, int occurrence = 1) const;

    ProgramShell& shell_;
    QWidget* mainWindow_;
    SteadyClock clock_;
    LocalWallClock wallClock_;
    AlsaWaveDevices alsa_;
    AlsaSoundMixers mixers_;
    std::unique_ptr<WaveDevices> virtualCard_;
    std::unique_ptr<AudioIn> in_;
    LinuxThreadPriority priority_;
    QtSessionLoop loop_{this};
    std::unique_ptr<RecordingEncoder> directEncoder_;
    std::unique_ptr<LineInSession> session_;
    SoundWatch watch_;
    TrackNames names_;
    ScheduleGrid grid_;
    ScheduleTable table_{};
    ScheduleTexts scheduleTexts_;
    // The file chosen in a load dialog is the first choice of the matching save dialog,
    // and the reverse.
    QString lastNamesFile_;
    QString lastTimesFile_;

    QMenuBar* menuBar_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QMenu* helpMenu_ = nullptr;
    QAction* loadNames_ = nullptr;
    QAction* saveNames_ = nullptr;
    QAction* loadTimes_ = nullptr;
    QAction* saveTimes_ = nullptr;
    QAction* clearNames_ = nullptr;
    QAction* clearTimes_ = nullptr;
    QAction* meterOn_ = nullptr;
    QAction* meterOff_ = nullptr;
    QAction* closeItem_ = nullptr;
    QAction* helpOn_ = nullptr;
    QAction* helpFor_ = nullptr;
    QTabWidget* pages_ = nullptr;
    QRadioButton* dontSplit_ = nullptr;
    QRadioButton* split_ = nullptr;
    QLabel* sensitivityLabel_ = nullptr;
    QSlider* sensitivity_ = nullptr;
    QLabel* sensitivityText_ = nullptr;
    QCheckBox* atLeast35_ = nullptr;
    QCheckBox* autoStop_ = nullptr;
    QSpinBox* autoStopMinutes_ = nullptr;
    QLabel* minutesLabel_ = nullptr;
    QTableWidget* schedule_ = nullptr;
    QCheckBox* appendDate_ = nullptr;
    QLabel* clockLabel_ = nullptr;
    QTableWidget* tracks_ = nullptr;
    QLabel* artistLabel_ = nullptr;
    QLineEdit* artist_ = nullptr;
    QLabel* albumLabel_ = nullptr;
    QLineEdit* album_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    QCheckBox* autoNames_ = nullptr;
    QCheckBox* autoTimes_ = nullptr;
    QCheckBox* startInLineIn_ = nullptr;
    QCheckBox* startWithPc_ = nullptr;
    QCheckBox* shutDown_ = nullptr;
    QLabel* cardLabel_ = nullptr;
    QComboBox* card_ = nullptr;
    QLabel* meterTitle_ = nullptr;
    LevelMeter* meter_ = nullptr;
    QLabel* leftPercent_ = nullptr;
    QLabel* rightPercent_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QLabel* indicator_ = nullptr;
    QLabel* speed_ = nullptr;
    QLabel* cpu_ = nullptr;
    QLabel* chain_ = nullptr;
    QLabel* shutDownCount_ = nullptr;
    QPushButton* record_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* abort_ = nullptr;
    QPushButton* postButton_ = nullptr;
    QPushButton* mixer_ = nullptr;
    QPushButton* id3_ = nullptr;
    QPushButton* close_ = nullptr;

    QTimer blinkTimer_;
    QTimer cpuTimer_;
    bool pageGuard_ = false;
    bool terminating_ = false;
    bool closePending_ = false;
    bool wasRecording_ = false;
    bool telling_ = false;
    std::deque<std::function<void()>> boxes_;
    // The last take stored, until its place was told.
    std::string storedPath_;
    int lastPage_ = 0;
    double cpuSeconds_ = 0;
    std::int64_t cpuAt_ = 0;
};

}  // namespace ps::gui
