/*
 * Builds the status bar's strip of CD player controls and binds it to the CdPlayer reached through
 * the shell's disc player. A button click runs a CdPlayer action and then redraws every control
 * from player().controls(). The player also calls back through onChanged, so show is the one place
 * that sets enabled and checked states and the slider. Four timers do the work without blocking:
 * playerTimer_ ticks the player, windTimer_ repeats winding steps, soundTimer_ services the
 * virtual-drive speaker and waveTimer_ feeds a wave file to its output. The destructor clears the
 * callbacks that point back at the bar.
 */
#include "gui/player_bar.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "audio/sound_card.h"
#include "gui/gui_texts.h"
#include "gui/message_box.h"

namespace ps::gui {

namespace {

// The key is the button's object name, its key in buttons_ and its tooltip text key.
struct PlayerButton {
    const char* key;  // the hint's text key, also the object name
    const char* glyph;
};

// Shapes every desktop font draws (the media-control symbols are missing from many).
constexpr PlayerButton kButtons[] = {
    {"PlayBtnHint", "\u25B6"},      {"PauseBtnHint", "\u25AE\u25AE"},
    {"StopBtnHint", "\u25A0"},      {"PListBtnHint", "\u25B6\u2261"},
    {"RewBtnHint", "\u25C0\u25C0"}, {"FwdBtnHint", "\u25B6\u25B6"},
    {"SkipBkHint", "\u25AE\u25C0"}, {"SkipFwHint", "\u25B6\u25AE"},
    {"PRandBtnHint", "\u21C4"},     {"ToggleHint", "\u2581\u2583\u2585"},
};

}  // namespace

PlayerLevelMeter::PlayerLevelMeter(QWidget* parent) : QWidget(parent) {
    setObjectName("PlayerLevelMeter");
    // The 70-pixel width matches the volume slider's fixed width, so the meter sits exactly over
    // it.
    setFixedSize(70, 8);
}

void PlayerLevelMeter::showLevels(StereoLevels levels) {
    // Repaints only when a value changes, so repeated equal levels cost nothing.
    if (levels != levels_) {
        levels_ = levels;
        update();
    }
}

void PlayerLevelMeter::clear() {
    showLevels({});
}

void PlayerLevelMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    // Levels run from 0 to 10000 across the width less a 2-pixel margin on each side. With width
    // 70 the bar is 66 pixels, so level 5000 lights 33.
    const int length = width() - 4;
    const int levels[2] = {levels_.left, levels_.right};
    for (int channel = 0; channel < 2; ++channel) {
        // Clamping before the multiplication keeps out-of-range levels inside the bar.
        const int lit = std::clamp(levels[channel], 0, 10000) * length / 10000;
        // The left channel fills rows 1 to 3 and the right rows 4 to 6, inside the 8-pixel height.
        painter.fillRect(2, 1 + channel * 3, lit, 3, QColor(0, 160, 0));
    }
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

PlayerBar::PlayerBar(ProgramShell& shell, QWidget* parent) : QWidget(parent), shell_(shell) {
    setObjectName("PlayerBar");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    for (const PlayerButton& button : kButtons) {
        auto* b = new QToolButton(this);
        b->setObjectName(button.key);
        b->setText(QString::fromUtf8(button.glyph));
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::TabFocus);
        // Every later lookup in buttons_ uses these same keys.
        buttons_[button.key] = b;
        layout->addWidget(b);
    }
    for (const char* key :
         {"PlayBtnHint", "PauseBtnHint", "PListBtnHint", "PRandBtnHint", "ToggleHint"}) {
        // Only these buttons show a pressed state taken from PlayerControls.
        buttons_[key]->setCheckable(true);
    }
    // The keyboard's media keys press the buttons while the main window has the keyboard.
    for (const auto& [key, media] : {std::pair{"PListBtnHint", Qt::Key_MediaPlay},
                                     std::pair{"PauseBtnHint", Qt::Key_MediaPause},
                                     std::pair{"StopBtnHint", Qt::Key_MediaStop},
                                     std::pair{"SkipBkHint", Qt::Key_MediaPrevious},
                                     std::pair{"SkipFwHint", Qt::Key_MediaNext}}) {
        // The media play key presses play-selected, not play-single.
        buttons_[key]->setShortcut(QKeySequence(media));
    }
    song_ = new QSlider(Qt::Horizontal, this);
    song_->setObjectName("SongSlider");
    // The same scale as controls().slider and the value passed to sliderReleased.
    song_->setRange(0, CdPlayer::kSliderMax);
    song_->setMinimumWidth(60);
    layout->addWidget(song_, 1);
    // The meter sits over the volume slider, so that the two take no room from the song
    // slider beyond the volume's own.
    auto* levels = new QVBoxLayout();
    levels->setContentsMargins(0, 0, 0, 0);
    levels->setSpacing(0);
    meter_ = new PlayerLevelMeter(this);
    levels->addWidget(meter_);
    volume_ = new QSlider(Qt::Horizontal, this);
    volume_->setObjectName("VolumeSlider");
    volume_->setRange(0, 100);
    // Set before valueChanged is connected, so construction does not call applyVolume or touch a
    // mixer.
    volume_->setValue(100);
    volume_->setFixedWidth(70);
    levels->addWidget(volume_);
    layout->addLayout(levels);

    CdPlayer& p = player();
    // Changes made on the player's side redraw through the same show path as clicks.
    p.onChanged = [this] { show(player().controls()); };
    p.totalsText = [] { return std::string(); };
    p.onDriveRefused = [this] {
        warn(decodedText(shell_.texts, std::string(shell_.texts.text("NotReady1Rip"))));
    };
    // Every click runs its action and redraws right away.
    auto press = [this](const char* key, auto action) {
        connect(buttons_[key], &QToolButton::clicked, this, [this, action] {
            action(player());
            show(player().controls());
        });
    };
    press("PlayBtnHint", [](CdPlayer& c) { c.playSingle(); });
    press("PauseBtnHint", [](CdPlayer& c) { c.pause(); });
    press("StopBtnHint", [](CdPlayer& c) { c.stop(); });
    press("PListBtnHint", [](CdPlayer& c) { c.playSelected(); });
    press("PRandBtnHint", [](CdPlayer& c) { c.playRandom(); });
    press("SkipBkHint", [](CdPlayer& c) { c.skipBackward(); });
    press("SkipFwHint", [](CdPlayer& c) { c.skipForward(); });
    // Rewind and forward use pressed and released, so winding lasts as long as the button is held.
    connect(buttons_["RewBtnHint"], &QToolButton::pressed, this, [this] { windPressed(false); });
    connect(buttons_["FwdBtnHint"], &QToolButton::pressed, this, [this] { windPressed(true); });
    connect(buttons_["RewBtnHint"], &QToolButton::released, this, &PlayerBar::windReleased);
    connect(buttons_["FwdBtnHint"], &QToolButton::released, this, &PlayerBar::windReleased);
    // The choice is kept for the next start.
    connect(buttons_["ToggleHint"], &QToolButton::toggled, this, [this](bool on) {
        shell_.settings.ShowVolumeMeter = on;
        showMeter();
    });
    connect(song_, &QSlider::sliderPressed, this, [this] { player().sliderPressed(); });
    connect(song_, &QSlider::sliderMoved, this,
            [this](int value) { player().sliderDragged(value); });
    // The player gets the final value only on release; drags go through sliderDragged.
    connect(song_, &QSlider::sliderReleased, this,
            [this] { player().sliderReleased(song_->value()); });
    connect(volume_, &QSlider::valueChanged, this, &PlayerBar::applyVolume);

    // Runs only while the player reports a running timer; show starts and stops it.
    playerTimer_.setInterval(100);
    connect(&playerTimer_, &QTimer::timeout, this, &PlayerBar::tick);
    // Single-shot, because windStep restarts it each time with the delay the player returns.
    windTimer_.setSingleShot(true);
    connect(&windTimer_, &QTimer::timeout, this, &PlayerBar::windStep);
    soundTimer_.setInterval(20);
    connect(&soundTimer_, &QTimer::timeout, this, &PlayerBar::serviceSpeaker);
    waveTimer_.setInterval(15);
    // Every 15 ms this feeds the wave output while the wave player plays. Once it does not, the
    // timer stops itself, so no separate stop path is needed.
    connect(&waveTimer_, &QTimer::timeout, this, [this] {
        if (wavePlayer_ && wavePlayer_->playing()) {
            wavePlayer_->output().service();
        } else {
            waveTimer_.stop();
        }
    });
    // Wave files the disc player asks for play on this bar's card.
    shell_.discPlayer()->playWaveFile = [this](const std::string& path) { playWaveFile(path); };
    applyTexts();
    followSettings();
}

PlayerBar::~PlayerBar() {
    // Clears each callback the constructor installed that captures this.
    player().onChanged = nullptr;
    player().onDriveRefused = nullptr;
    shell_.discPlayer()->playWaveFile = nullptr;
}

// A device set through setPlaybackDevice wins. Otherwise the card is picked by name from the
// current output list against DefaultPlaySoundCard, or "default" when the list is empty. Nothing
// is cached, so the list is read on every call.
std::string PlayerBar::playbackDevice() {
    if (!playbackDevice_.empty()) {
        return playbackDevice_;
    }
    const std::vector<std::string> cards = devices_.outputDevices();
    return cards.empty()
               ? std::string("default")
               : cards[SoundCardControl::chooseByName(cards, shell_.settings.DefaultPlaySoundCard)];
}

void PlayerBar::applyVolume(int value) {
    // The slider's 0 to 100 becomes 0.0 to 1.0; 50 gives 0.5.
    const double fraction = value / 100.0;
    if (speaker_) {
        speaker_->setVolume(fraction);
    }
    // A drive playing by itself is heard through the card's CD line.
    SoundCardControl control(devices_, *mixers_);
    // A new control for each change, aimed at the same card the speaker uses, sets the CD line
    // volume through mixers_.
    control.setPlaybackDevice(playbackDevice());
    control.setCdPlaybackVolume(fraction);
}

void PlayerBar::watchStatusPanels(QWidget* timePanel, const std::vector<QWidget*>& others) {
    // Kept so eventFilter can tell which panel was clicked; the bar then filters the events of
    // each panel.
    timePanel_ = timePanel;
    showPanels_ = others;
    timePanel->installEventFilter(this);
    for (QWidget* panel : others) {
        panel->installEventFilter(this);
    }
}

bool PlayerBar::eventFilter(QObject* watched, QEvent* event) {
    // Only left-button releases are handled; every other event goes to the base filter.
    if (event->type() != QEvent::MouseButtonRelease ||
        static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) {
        return QWidget::eventFilter(watched, event);
    }
    if (watched == timePanel_) {
        player().toggleTimeMode();
        // Returning true consumes the click, so the panel itself never sees it.
        return true;
    }
    if (std::find(showPanels_.begin(), showPanels_.end(), watched) != showPanels_.end()) {
        emit showButtonsClicked();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void PlayerBar::playWaveFile(const std::string& path) {
    // The earlier wave player is stopped and replaced, so only one wave file plays from here.
    if (wavePlayer_) {
        wavePlayer_->stop();
    }
    wavePlayer_ = std::make_unique<SongPreview>(devices_, shell_.texts);
    wavePlayer_->setDevice(playbackDevice());
    wavePlayer_->setSource({path, {}});
    wavePlayer_->setModified(false);
    // On failure a warning is built from the preview's message. The title falls back to a fixed
    // name when the message has no title key.
    if (!wavePlayer_->play()) {
        const PreviewMessage& message = wavePlayer_->message();
        auto* box =
            new QMessageBox(QMessageBox::Warning,
                            message.titleKey != nullptr ? uiText(shell_.texts, message.titleKey)
                                                        : QStringLiteral("Platterscoop"),
                            decodedText(shell_.texts, message.text), QMessageBox::Ok, this);
        box->setObjectName("WaveFileErrorBox");
        box->setAttribute(Qt::WA_DeleteOnClose);
        // The end of a grab goes on; the box waits for the user by itself.
        box->open();
        return;
    }
    // Feeding starts only after play succeeded.
    waveTimer_.start();
}

CdPlayer& PlayerBar::player() {
    return shell_.discPlayer()->player();
}

void PlayerBar::setVirtualDrives(VirtualDriveSpeaker::DriveList drives) {
    // Replaces any earlier speaker; the new one gets the current device and volume.
    speaker_ = std::make_unique<VirtualDriveSpeaker>(devices_, std::move(drives));
    speaker_->setDevice(playbackDevice());
    // Handled after the speaker's service returns, which may not be reentered.
    speaker_->onError = [this](const std::string& error) {
        QTimer::singleShot(0, this, [this, error] { cardFailed(error); });
    };
    speaker_->setVolume(volume_->value() / 100.0);
    speaker_->onLevels = [this](StereoLevels levels) {
        // Levels are dropped while the meter is hidden, so it stays clear.
        if (shell_.settings.ShowVolumeMeter) {
            meter_->showLevels(levels);
        }
    };
}

void PlayerBar::setPlaybackDevice(const std::string& device) {
    playbackDevice_ = device;
    // An existing speaker switches at once; the next wave file picks the device up through
    // playbackDevice.
    if (speaker_) {
        speaker_->setDevice(device);
    }
}

void PlayerBar::setFocusedRow(std::function<int()> focusedRow) {
    shell_.discPlayer()->focusedRow = std::move(focusedRow);
}

void PlayerBar::applyTexts() {
    for (const PlayerButton& button : kButtons) {
        buttons_[button.key]->setToolTip(uiText(shell_.texts, button.key));
    }
}

void PlayerBar::followSettings() {
    // setChecked emits toggled only on a change, and the toggle handler writes the same setting
    // back. The explicit showMeter covers the case where nothing toggled.
    buttons_["ToggleHint"]->setChecked(shell_.settings.ShowVolumeMeter);
    showMeter();
    // The controls are shown only when ShowPlayButtons is on and the access mode is not kNone.
    player().showControls(shell_.settings.ShowPlayButtons &&
                          shell_.access.mode != access_mode::kNone);
}

void PlayerBar::showMeter() {
    const bool on = shell_.settings.ShowVolumeMeter;
    meter_->setVisible(on);
    volume_->setVisible(on);
    if (!on) {
        // Clearing on hide means old levels do not flash up when the meter returns.
        meter_->clear();
    }
}

void PlayerBar::warn(const QString& text) {
    // warning_ is a QPointer, so it turns null once the box closes and deletes itself. Until then
    // further warnings are dropped, so at most one is shown.
    if (warning_) {
        return;
    }
    // Over the window the user works in; the box waits for the user by itself.
    QWidget* over = QApplication::activeModalWidget();
    warning_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Platterscoop"), text,
                               QMessageBox::Ok, over != nullptr ? over : this);
    warning_->setObjectName("PlayerWarningBox");
    warning_->setAttribute(Qt::WA_DeleteOnClose);
    warning_->open();
}

void PlayerBar::followTrackList() {
    player().updateControlStates();
}

void PlayerBar::show(const PlayerControls& c) {
    updating_ = true;
    setVisible(c.visible);
    // The checked state is only set on checkable buttons.
    auto set = [this](const char* key, bool enabled, bool down) {
        buttons_[key]->setEnabled(enabled);
        if (buttons_[key]->isCheckable()) {
            buttons_[key]->setChecked(down);
        }
    };
    set("PlayBtnHint", c.playEnabled || c.playDown, c.playDown);
    set("PauseBtnHint", c.pauseEnabled, c.pauseDown);
    set("StopBtnHint", c.stopEnabled, false);
    set("PListBtnHint", c.playListEnabled || c.playListDown, c.playListDown);
    set("PRandBtnHint", c.randomEnabled || c.randomDown, c.randomDown);
    for (const char* key : {"SkipBkHint", "SkipFwHint"}) {
        set(key, c.skipEnabled, false);
    }
    for (const char* key : {"RewBtnHint", "FwdBtnHint"}) {
        set(key, c.windEnabled, false);
    }
    // The slider is not moved while the user holds it.
    if (!song_->isSliderDown()) {
        song_->setValue(c.slider);
    }
    updating_ = false;
    const CdPlayer& p = player();
    if (p.timerRunning() && !playerTimer_.isActive()) {
        playerTimer_.start();
    } else if (!p.timerRunning() && playerTimer_.isActive()) {
        playerTimer_.stop();
    }
    // Started here, but stopped only in serviceSpeaker.
    if (speaker_ && (p.playing() || speaker_->sounding()) && !soundTimer_.isActive()) {
        soundTimer_.start();
    }
    // The status text goes out while playing; stopped is emitted once, on the change from playing
    // to not, tracked by wasPlaying_.
    if (p.playing()) {
        emit statusText(decodedText(shell_.texts, c.status));
    } else if (wasPlaying_) {
        emit stopped();
    }
    wasPlaying_ = p.playing();
}

void PlayerBar::tick() {
    player().tick();
    // The speaker is also serviced on every player tick.
    serviceSpeaker();
}

void PlayerBar::windPressed(bool forward) {
    player().windStart(forward);
    // The first second is wound at once; the waits come between the steps.
    windStep();
}

// The player returns the delay before the next step, and the single-shot timer is restarted with
// it. The chain ends once winding is over.
void PlayerBar::windStep() {
    if (player().winding()) {
        windTimer_.start(player().windStep());
    }
}

void PlayerBar::windReleased() {
    // Stopping the timer first means no step runs after windEnd.
    windTimer_.stop();
    player().windEnd();
    show(player().controls());
}

void PlayerBar::cardFailed(const std::string& error) {
    // Without the card a virtual drive is not heard at all: a player counting on in
    // silence would only mislead.
    if (player().playing()) {
        player().stop();
        show(player().controls());
    }
    // Emitted before the box, so another window playing the drive can stop as well.
    emit soundCardFailed();
    // The message is the CardProbLineIn text, a blank line, then the device and the card's error.
    const std::string device = playbackDevice();
    // The box goes over the active modal window if any, otherwise over the bar's top-level window.
    QWidget* parent = QApplication::activeModalWidget();
    auto* box =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Platterscoop"),
                        decodedText(shell_.texts, std::string(shell_.texts.text("CardProbLineIn")) +
                                                      "\n\n" + device + ": " + error),
                        QMessageBox::Ok, parent != nullptr ? parent : window());
    box->setObjectName("SoundCardErrorBox");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void PlayerBar::listenToDrive() {
    if (player().playing()) {
        player().stop();
        show(player().controls());
    }
    // Starts servicing so a virtual drive playing for another window is heard; serviceSpeaker
    // stops it when nothing sounds or follows.
    if (speaker_ && !soundTimer_.isActive()) {
        soundTimer_.start();
    }
}

void PlayerBar::serviceSpeaker() {
    if (!speaker_) {
        return;
    }
    // service runs before the stop test, so the last sound is fed before the timer stops.
    speaker_->service();
    // The meter follows a drive that plays for another window too.
    if (!player().playing() && !speaker_->sounding() && !speaker_->following()) {
        soundTimer_.stop();
    }
}

}  // namespace ps::gui
