// The CD player on the main window's status bar over the demo disc, heard through an
// ALSA file device, and the song preview window.
#include <QAbstractProxyModel>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidgetItem>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/program_shell.h"
#include "gui/gui_program.h"
#include "gui/main_window.h"
#include "gui/playback_settings_dialog.h"
#include "gui/player_bar.h"
#include "gui/player_icons.h"
#include "gui/preview_dialog.h"
#include "gui/properties_dialog.h"
#include "gui/track_list_view.h"
#include "support/alsa_test_config.h"
#include "support/gui_program_fixture.h"
#include "support/gui_test_support.h"
#include "support/linux_test_services.h"
#include "support/memory_instance_channel.h"
#include "support/tone_wave.h"
#include "support/x_server_program.h"
#include "virtual/disc_image.h"
#include "virtual/virtual_mixer.h"

using namespace ps;
using namespace ps::gui;

namespace {

// Returns 0 when the file is missing or unreadable. After the output file is removed, a size above
// zero therefore means sound has been written since.
std::uintmax_t SizeOf(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

}  // namespace

class PlayerWindowTest : public QObject {
    Q_OBJECT

  private:
    // Starts the program for each test in init and stops it in cleanup, so settings and disc
    // changes do not carry into the next test.
    test::GuiProgramFixture app_;

    MainWindow* window() const { return app_.window(); }
    ProgramShell& shell() const { return app_.shell(); }
    // The status bar's player widget. Its buttons are looked up by their hint keys.
    PlayerBar& bar() const { return *window()->playerBar(); }

  private slots:
    // Sets up the ALSA test configuration once for the whole run, before any player opens a
    // device.
    void initTestCase() { test::AlsaTestConfig::instance(); }

    void init() {
        // The tip window is turned off so no dialog stands over the main window at start.
        QVERIFY(app_.start("DisplayTipOfTheDay=False\n"));
        VirtualDrivesFromEnvironment& drives = app_.platform().virtualDrives;
        // The main window gets its drive list from the fixture's virtual drives, which hold the
        // demo disc.
        window()->setVirtualDrives([&drives] { return drives.drives(); });
        // The test output device records what is played to a file that the tests read back.
        bar().setPlaybackDevice("pstest_out");
    }

    void cleanup() { app_.stop(); }

    void theControlsFollowShowPlayButtons() {
        QVERIFY(bar().isVisibleTo(window()));
        window()->action("ShowMItem")->trigger();
        QVERIFY(!shell().settings.ShowPlayButtons);
        QVERIFY(!bar().isVisibleTo(window()));
        QVERIFY(!window()->action("ShowMItem")->isChecked());
        window()->action("ShowMItem")->trigger();
        QVERIFY(bar().isVisibleTo(window()));

        // "toggle volume meter" is remembered for the next start.
        QToolButton* toggle = bar().button("ToggleHint");
        QVERIFY(toggle->isChecked());
        toggle->click();
        QVERIFY(!shell().settings.ShowVolumeMeter);
        QVERIFY(!bar().volumeSlider()->isVisibleTo(window()));
        app_.stop();
        QVERIFY(app_.start("DisplayTipOfTheDay=False\nShowVolumeMeter=False\n"));
        QVERIFY(!bar().button("ToggleHint")->isChecked());
        QVERIFY(!bar().volumeSlider()->isVisibleTo(window()));
    }

    void theSelectedTracksPlayPauseAndStopWhileTheCardHearsTheDisc() {
        const auto out = test::AlsaTestConfig::instance().output();
        // The output file is removed so its first bytes can only come from the play started below.
        std::filesystem::remove(out);
        QVERIFY(bar().button("PListBtnHint")->isEnabled());
        QVERIFY(!bar().button("StopBtnHint")->isEnabled());
        // The play-list button plays the selected tracks. Play is disabled and Stop enabled while
        // it runs.
        bar().button("PListBtnHint")->click();
        CdPlayer& player = shell().discPlayer()->player();
        QVERIFY(player.playing());
        QVERIFY(player.playSelectedMode());
        QVERIFY(bar().button("StopBtnHint")->isEnabled());
        QVERIFY(!bar().button("PlayBtnHint")->isEnabled());
        // The card takes the sound of the first track from its start.
        QTRY_VERIFY_WITH_TIMEOUT(SizeOf(out) > 0, 3000);
        // The first four sectors of track one, 2352 bytes each, read straight from the disc image.
        // The card's file must begin with exactly these bytes.
        const auto disc = demoDisc();
        std::vector<std::uint8_t> start(4 * 2352);
        QVERIFY(disc->read(std::int64_t{disc->track(1)->start} * 2352, start.size(), start.data()));
        std::ifstream heard(out, std::ios::binary);
        std::vector<std::uint8_t> first(start.size());
        heard.read(reinterpret_cast<char*>(first.data()),
                   static_cast<std::streamsize>(first.size()));
        QVERIFY(first == start);
        // The status panel shows the time and the name as the timer runs.
        auto* panel = window()->findChild<QLabel*>("TracksPanel");
        // While the first ten seconds play, the panel shows a time of the form 00:0x.
        QTRY_VERIFY_WITH_TIMEOUT(panel->text().startsWith("00:0"), 2000);
        test::screenshot(*window(), "player_playing.png");

        bar().button("PauseBtnHint")->click();
        QVERIFY(player.paused());
        // Skip forward is disabled while paused and comes back after the second Pause click
        // resumes play.
        QVERIFY(!bar().button("SkipFwHint")->isEnabled());
        bar().button("PauseBtnHint")->click();
        QVERIFY(!player.paused());
        bar().button("SkipFwHint")->click();
        QTRY_COMPARE_WITH_TIMEOUT(player.currentRow(), 1, 2000);
        bar().button("StopBtnHint")->click();
        QVERIFY(!player.playing());
        QVERIFY(!bar().button("StopBtnHint")->isEnabled());
        // After Stop the panel no longer shows a playing time.
        QVERIFY(!panel->text().startsWith("00:"));
    }

    void theStatusPanelsToggleTheTimeModeAndThePlayButtons() {
        auto* timePanel = window()->findChild<QLabel*>("TracksPanel");
        CdPlayer& player = shell().discPlayer()->player();
        QVERIFY(!player.remainingTime());
        // A click on the time panel switches between elapsed and remaining time.
        QTest::mouseClick(timePanel, Qt::LeftButton);
        QVERIFY(player.remainingTime());
        // In remaining mode a track played from its start shows its whole length.
        window()->trackList()->setCurrentItem(window()->trackList()->topLevelItem(0));
        bar().button("PlayBtnHint")->click();
        const TrackRecord& track = shell().disc.trackAtRow(0);
        // In remaining mode, right after Play the panel shows the track's whole length, end minus
        // start, in the first five characters.
        QCOMPARE(timePanel->text().left(5),
                 QString::fromStdString(PlayerTimeText(track.end - track.start)));
        bar().button("StopBtnHint")->click();
        QTest::mouseClick(timePanel, Qt::LeftButton);
        QVERIFY(!player.remainingTime());

        // Both other panels toggle the play buttons as the menu item does. The loop flips the
        // setting twice, so it ends as it began.
        for (const char* panel : {"TimeLeftPanel", "DiskPanel"}) {
            const bool shown = shell().settings.ShowPlayButtons;
            QTest::mouseClick(window()->findChild<QLabel*>(panel), Qt::LeftButton);
            QCOMPARE(shell().settings.ShowPlayButtons, !shown);
            QCOMPARE(bar().isVisibleTo(window()), !shown);
            QCOMPARE(window()->action("ShowMItem")->isChecked(), !shown);
        }
    }

    void theLevelMeterFollowsItsToggleAndWhatThePlayerSounds() {
        PlayerLevelMeter* meter = bar().levelMeter();
        QToolButton* toggle = bar().button("ToggleHint");
        QVERIFY(toggle->isChecked());
        QVERIFY(meter->isVisibleTo(window()));
        // Hiding the meter also hides the volume slider next to it.
        toggle->click();
        QVERIFY(!shell().settings.ShowVolumeMeter);
        QVERIFY(!meter->isVisibleTo(window()));
        QVERIFY(!bar().volumeSlider()->isVisibleTo(window()));
        toggle->click();
        QVERIFY(shell().settings.ShowVolumeMeter);
        QVERIFY(meter->isVisibleTo(window()));
        QVERIFY(bar().volumeSlider()->isVisibleTo(window()));

        // It shows the sound at the drive's position after the volume, and goes dark
        // when the drive pauses or stops.
        VirtualMixers mixers;
        // Virtual mixers give the bar a CD line whose volume scales the levels the meter shows.
        bar().setMixers(mixers);
        bar().button("PListBtnHint")->click();
        QTRY_VERIFY_WITH_TIMEOUT(meter->levels().left > 0 && meter->levels().right > 0, 3000);
        test::screenshot(*window(), "player_level_meter.png");
        const StereoLevels loud = meter->levels();
        // The levels of the demo disc stay at or below 10000 on each side.
        QVERIFY(loud.left <= 10000 && loud.right <= 10000);
        // At volume 0 the meter goes to zero while the disc keeps playing.
        bar().volumeSlider()->setValue(0);
        QTRY_COMPARE_WITH_TIMEOUT(meter->levels(), StereoLevels{}, 2000);
        bar().volumeSlider()->setValue(100);
        QTRY_VERIFY_WITH_TIMEOUT(meter->levels().left > 0, 2000);
        bar().button("PauseBtnHint")->click();
        QTRY_COMPARE_WITH_TIMEOUT(meter->levels(), StereoLevels{}, 2000);
        bar().button("PauseBtnHint")->click();
        QTRY_VERIFY_WITH_TIMEOUT(meter->levels().left > 0, 2000);
        bar().button("StopBtnHint")->click();
        QTRY_COMPARE_WITH_TIMEOUT(meter->levels(), StereoLevels{}, 2000);

        // Switched off, it stays dark whatever plays; the setting keeps the choice.
        toggle->click();
        bar().button("PListBtnHint")->click();
        QTest::qWait(400);
        QCOMPARE(meter->levels(), StereoLevels{});
        bar().button("StopBtnHint")->click();
        // followSettings re-reads the setting changed directly, so the toggle and meter come back
        // on without a click.
        shell().settings.ShowVolumeMeter = true;
        bar().followSettings();
        QVERIFY(toggle->isChecked());
        QVERIFY(meter->isVisibleTo(window()));
    }

    // The virtual drive reaches the end of a shortened range: the next selected track
    // follows, and after the last the player stops by itself.
    void theEndOfEachRangeOnTheVirtualDriveMovesOnThenStops() {
        // Only the first two rows are selected, and every range is cut to 60 sectors, under a
        // second of CD audio, so the end is reached quickly.
        for (std::size_t row = 0; row < shell().disc.rows.size(); ++row) {
            TrackRecord& track = shell().disc.trackAtRow(row);
            track.selected = row < 2;
            track.end = track.start + 60;
        }
        window()->trackList()->updateRows();
        CdPlayer& player = shell().discPlayer()->player();
        bar().button("PListBtnHint")->click();
        QCOMPARE(player.currentRow(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(player.currentRow(), 1, 4000);
        QVERIFY(player.playing());
        // After the last selected track the player stops by itself on row 1, and the buttons
        // return to their idle state.
        QTRY_VERIFY_WITH_TIMEOUT(!player.playing(), 4000);
        QCOMPARE(player.currentRow(), 1);
        QVERIFY(!bar().button("StopBtnHint")->isEnabled());
        QVERIFY(bar().button("PListBtnHint")->isEnabled());
    }

    // Winding moves the first second at once; the waits come between the steps.
    void holdingFastForwardWindsTheFirstSecondAtOnce() {
        CdPlayer& player = shell().discPlayer()->player();
        bar().button("PListBtnHint")->click();
        QTest::mousePress(bar().button("FwdBtnHint"), Qt::LeftButton);
        QVERIFY(player.winding());
        // Pressing and holding the button moves the position by at least one wind step before any
        // timer tick. On failure the message shows how far it got.
        QVERIFY2(player.windPosition() >= player.rangeStart() + CdPlayer::kWindStep,
                 qPrintable(QString::number(player.windPosition() - player.rangeStart())));
        QTest::mouseRelease(bar().button("FwdBtnHint"), Qt::LeftButton);
        QVERIFY(!player.winding());
        QVERIFY(player.playing());
        bar().button("StopBtnHint")->click();
    }

    // A card that cannot play is named, and the player stops instead of playing silence.
    void aMissingCardIsNamedAndThePlayerStops() {
        // A device name that does not exist, so opening the card fails.
        bar().setPlaybackDevice("ps_no_such_card");
        bar().button("PListBtnHint")->click();
        QMessageBox* box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (box = window()->findChild<QMessageBox*>("SoundCardErrorBox")) != nullptr, 3000);
        QVERIFY2(box->text().contains("ps_no_such_card"), qPrintable(box->text()));
        // The box opens with the general sound-card message and also names the device.
        QVERIFY(box->text().startsWith("There is an unknown problem with the soundcard."));
        QTRY_VERIFY_WITH_TIMEOUT(!shell().discPlayer()->player().playing(), 2000);
        box->accept();
    }

    void theVolumeSliderSetsTheCdLineOfThePlaybackCard() {
        VirtualMixers mixers;
        bar().setMixers(mixers);
        bar().volumeSlider()->setValue(50);
        const VirtualMixers::Line& cd = mixers.lines.at("CD");
        // The slider's 0–100 is scaled to the CD line's playback range: 50 gives half of
        // playbackMax.
        QCOMPARE(cd.playbackVolume, cd.element.playbackMax / 2);
        bar().volumeSlider()->setValue(0);
        QCOMPARE(mixers.lines.at("CD").playbackVolume, 0L);
    }

    // MP3Player naming a wave file: the end of a grab plays that file on the card.
    void aPlayerWaveFileIsHeardAfterAGrab() {
        const auto out = test::AlsaTestConfig::instance().output();
        std::filesystem::remove(out);
        const std::string wave = app_.path("fanfare.WAV").toStdString();
        test::writeToneWave(wave, 44100 / 2, 12000, 0.02);
        Settings& settings = shell().settings;
        // A wave file as player, with start-playing and play-grabbed set: after a grab the bar
        // plays this file instead of starting a program.
        settings.MP3Player = wave;
        settings.StartPlaying = true;
        settings.PlayGrabbedFiles = true;
        shell().tracks->selectNone();
        // Only row 1 is selected, so the grab copies one track.
        shell().tracks->toggle(1, false);
        window()->trackList()->updateRows();
        window()->action("GrabBut")->trigger();
        QCOMPARE(shell().disc.trackAtRow(1).results.copyStatus, 256);
        QVERIFY(bar().wavePlayer() != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!bar().wavePlayer()->playing(), 5000);
        // The card got exactly 44100 / 2 × 4 bytes, the whole tone file and nothing more.
        QCOMPARE(SizeOf(out), std::uintmax_t{44100 / 2 * 4});
    }

    void thePreviewPlaysTheModifiedFileAndShowsThePosition() {
        const auto out = test::AlsaTestConfig::instance().output();
        std::filesystem::remove(out);
        const std::string wave = app_.home().filePath("song.wav").toStdString();
        test::writeToneWave(wave, 44100 * 3 / 2, 12000, 0.02);
        AdvancedParameters parameters;
        parameters.normalizing = true;
        parameters.peakTarget = 90;
        PreviewDialog preview(shell().texts, shell().settings, window());
        // The preview loads the file with a 90% peak target, so the modified sound is what plays.
        QVERIFY(preview.load(wave, parameters));
        preview.preview().setDevice("pstest_out");
        QVERIFY(preview.playButton()->isEnabled());
        preview.playButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!preview.preview().playing(), 5000);
        // The whole file, 44100 × 3 / 2 × 4 bytes, reached the card once playing ended.
        QCOMPARE(SizeOf(out), std::uintmax_t{44100 * 3 / 2 * 4});
        // The bars go dark when the file has ended.
        QTRY_COMPARE_WITH_TIMEOUT(preview.levelBar(false)->level(), 0, 2000);
        QCOMPARE(preview.levelBar(true)->level(), 0);
        QCOMPARE(preview.playedLabel()->text(), QString("00:01"));
        QVERIFY(preview.playButton()->isEnabled());
        test::screenshot(preview, "song_preview.png");

        // A card that cannot play is named, and nothing plays.
        preview.preview().setDevice("ps_no_such_card");
        QString shown;
        // Registered before the click, the handler records and closes the message box the failed
        // play opens.
        test::whenModal<QMessageBox>([&shown](QMessageBox& box) {
            shown = box.text();
            box.accept();
        });
        preview.playButton()->click();
        QVERIFY2(shown.contains("ps_no_such_card"), qPrintable(shown));
        QVERIFY(!preview.preview().playing());
        // After the failed play the pause button keeps its plain caption.
        QCOMPARE(preview.pauseButton()->text(), QString("Pause"));

        // On a small screen the pictures shrink, and a click maps back to the full width.
        preview.preview().setDevice("pstest_out");
        preview.playButton()->click();
        preview.pauseButton()->click();
        // Play then Pause leaves the file open, so the picture click below can set a position.
        QVERIFY(preview.preview().fileOpen());
        preview.fitScreen(640);
        auto* upper = preview.findChild<QLabel*>("UpperPicture");
        // Fitted to a 640-pixel screen, the upper picture and its pixmap shrink to 638 × 150.
        QCOMPARE(upper->size(), QSize(638, 150));
        QCOMPARE(upper->pixmap().size(), QSize(638, 150));
        QTest::mouseClick(upper, Qt::LeftButton, {}, QPoint(319, 75));
        // A click at the middle of the shrunk picture, x 319, maps back to column 395, the middle
        // of the full width.
        QCOMPARE(preview.preview().currentColumn(), 395);
        preview.stopButton()->click();
    }

    // A bar lights 250 x peak / 32768 pixels of the louder side of its channel.
    void theLevelBarsShowTheLouderPeakOfTheirChannel() {
        struct Case {
            OverviewColumn column;
            int left;
            int right;
        };
        // Column fields are left min, left max, right min, right max. First case: the louder of
        // −100 and 16384 gives 125. Second: −32768 gives 250, and right −29490 gives 224.99, cut
        // to 224. Third: 32767 gives 249.
        const Case cases[] = {
            {{-100, 16384, 0, 0}, 125, 0},
            {{-32768, 32767, -29490, 1000}, 250, 224},
            {{-1, 0, 32767, 32767}, 0, 249},
        };
        for (const Case& c : cases) {
            QCOMPARE(LevelBarPixels(c.column, false), c.left);
            QCOMPARE(LevelBarPixels(c.column, true), c.right);
        }
    }

    void aMissingPlayerIsNamedAndThePlaybackSettingsOpen() {
        struct Case {
            std::string player;
            QString message;
        };
        // Two ways a player is missing: none set, and a path that does not exist. Each gets its
        // own message under the same title.
        const Case cases[] = {
            {"", "You must tell Platterscoop which MP3 Player to use."},
            {"/nonexistent/player",
             "Platterscoop could not find the MP3 Player named:\n/nonexistent/player\nPlease "
             "select another one"},
        };
        for (const Case& c : cases) {
            shell().settings.MP3Player = c.player;
            QString shown;
            QString title;
            bool settingsOpened = false;
            test::whenModal<QMessageBox>([&](QMessageBox& box) {
                shown = box.text();
                title = box.windowTitle();
                // Registered inside the box handler, so it catches the playback settings dialog
                // that opens once the box is accepted.
                test::whenModal<PlaybackSettingsDialog>([&](PlaybackSettingsDialog& dialog) {
                    settingsOpened = true;
                    dialog.reject();
                });
                box.accept();
            });
            window()->startMp3Player(false);
            QCOMPARE(shown, c.message);
            QCOMPARE(title, QString("MP3 Player not found"));
            QVERIFY(settingsOpened);
        }
    }

    void thePlaybackSettingsFollowThePlayerFile() {
        Settings& settings = shell().settings;
        settings.MP3Player.clear();
        settings.StartPlaying = true;
        settings.PlayGrabbedFiles = true;
        PlaybackSettingsDialog dialog(settings, shell().texts, window());
        dialog.showSettings();
        // Without a player file only the selected tracks can be played after a grab.
        QVERIFY(dialog.selectedButton()->isChecked());
        QVERIFY(!dialog.grabbedButton()->isEnabled());
        QVERIFY(!dialog.playerIconButton()->isEnabled());
        QString shown;
        test::whenModal<QMessageBox>([&shown](QMessageBox& box) {
            shown = box.text();
            box.accept();
        });
        // Choosing the program's own executable as player is refused with a message.
        QVERIFY(!dialog.choosePlayer("/usr/bin/platterscoop"));
        QCOMPARE(shown, QString("Platterscoop is not an MP3 Player!"));
        const std::string player = app_.home().filePath("player.wav").toStdString();
        // A file beginning with "RIFF" is accepted as a wave-file player and enables the
        // grabbed-files choice.
        std::ofstream(player) << "RIFF";
        QVERIFY(dialog.choosePlayer(player));
        QVERIFY(dialog.grabbedButton()->isEnabled());
        // A second click on a chosen choice keeps it chosen.
        auto* playerIcon = dialog.findChild<QRadioButton*>("PlaIconPlayer");
        // Each radio choice is clicked twice. The second click must not uncheck it.
        for (QAbstractButton* choice : {static_cast<QAbstractButton*>(dialog.grabbedButton()),
                                        static_cast<QAbstractButton*>(playerIcon)}) {
            choice->click();
            choice->click();
            QVERIFY(choice->isChecked());
        }
        QVERIFY(!dialog.selectedButton()->isChecked());
        QVERIFY(!dialog.findChild<QRadioButton*>("QXIconPlayer")->isChecked());
        // An existing player keeps its icon chosen at the next start: a program the
        // icon theme does not know shows the built-in picture.
        const std::string program = app_.home().filePath("ps_test_player.sh").toStdString();
        std::ofstream(program) << "#!/bin/sh\n";
        // No path or a missing path gives no icons; an existing wave file or an unknown script
        // gives one built-in picture.
        for (auto [path, count] : {std::pair{std::string(), 0}, std::pair{program + "x", 0},
                                   std::pair{player, 1}, std::pair{program, 1}}) {
            QCOMPARE(playerIconCount(path), count);
        }
        dialog.grabbedButton()->setChecked(true);
        // Unchecking autoplay disables both play choices. store still saves the chosen
        // grabbed-files choice, and autoplay as off.
        dialog.autoplayBox()->setChecked(false);
        QVERIFY(!dialog.grabbedButton()->isEnabled());
        QVERIFY(!dialog.selectedButton()->isEnabled());
        dialog.store();
        QCOMPARE(settings.MP3Player, player);
        QVERIFY(!settings.StartPlaying);
        QVERIFY(settings.PlayGrabbedFiles);
    }

    // Opened without a player file, the window leads the pointer to Browse and opens the
    // file dialog by itself; with one it waits for the user.
    void aMissingPlayerFileLeadsToBrowseByItself() {
        Settings& settings = shell().settings;
        settings.MP3Player = "/nonexistent/player";
        const std::string chosen = app_.path("chosen.wav").toStdString();
        std::ofstream(chosen) << "RIFF";
        // The pointer starts at the corner, so its later place proves the dialog moved it to
        // Browse.
        QCursor::setPos(0, 0);
        PlaybackSettingsDialog dialog(settings, shell().texts, window());
        QPoint pointer;
        QWidget* focused = nullptr;
        QString title;
        QTimer watch;
        watch.setInterval(10);
        // Polls every 10 ms for the file dialog the settings dialog opens by itself. It records
        // pointer, focus and title, picks the file and accepts.
        connect(&watch, &QTimer::timeout, &dialog, [&] {
            auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (files == nullptr) {
                return;
            }
            watch.stop();
            pointer = QCursor::pos();
            focused = dialog.focusWidget();
            title = files->windowTitle();
            files->selectFile(QString::fromStdString(chosen));
            static_cast<QDialog*>(files)->accept();
            // OK is clicked on the next pass of the event loop, after the file dialog's accept has
            // returned to the settings dialog.
            QTimer::singleShot(0, &dialog,
                               [&dialog] { dialog.findChild<QPushButton*>("OkButton")->click(); });
        });
        watch.start();
        // Ends the dialog after five seconds if the file dialog never appears, so openSettings
        // returns and the test fails instead of hanging.
        QTimer::singleShot(5000, &dialog, &QDialog::reject);
        QVERIFY(dialog.openSettings());
        QCOMPARE(title, QString("Select an MP3 Playeror a wave file"));
        const QPushButton* browse = dialog.browseButton();
        QCOMPARE(pointer, browse->mapToGlobal(browse->rect().center()));
        QCOMPARE(focused, browse);
        QCOMPARE(settings.MP3Player, chosen);

        // The player file exists now: nothing opens by itself.
        bool fileDialogOpened = false;
        // Drops the first handler before the second watch connects.
        watch.disconnect();
        connect(&watch, &QTimer::timeout, &dialog, [&] {
            fileDialogOpened =
                fileDialogOpened || qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        });
        watch.start();
        // Nothing closes the dialog but this timeout, so openSettings reports a cancel.
        QTimer::singleShot(600, &dialog, &QDialog::reject);
        QVERIFY(!dialog.openSettings());
        QVERIFY(!fileDialogOpened);
    }

    void thePropertiesWindowPlaysTheTrackAndAppliesAnExcerpt() {
        PropertiesDialog dialog(shell(), window());
        dialog.load(1);
        const TrackRecord before = shell().disc.trackAtRow(1);
        QCOMPARE(dialog.firstField()->value(), before.start);
        dialog.button("PlayProp")->click();
        // Play starts the window's own timer, which carries the drive's position into its fields.
        QVERIFY(dialog.values().timerRunning());
        // The drive's position comes in on the window's timer.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.values().position > before.start, 3000);
        QVERIFY(dialog.inTrackLabel()->text().startsWith("00:0"));
        dialog.button("SetStartProp")->click();
        const std::int32_t start = dialog.values().first;
        QVERIFY(start > before.start);
        dialog.button("StopProp")->click();
        QVERIFY(!dialog.values().timerRunning());
        dialog.lastField()->setValue(start + 749);
        // The range is inclusive: first to first plus 749 is 750 sectors.
        QCOMPARE(dialog.totalLabel()->text(), QString("   750"));
        // The time fields step by a second.
        dialog.findChild<QToolButton*>("EndFieldUp")->click();
        QCOMPARE(dialog.values().last, start + 824);
        dialog.findChild<QToolButton*>("EndFieldDown")->click();
        QCOMPARE(dialog.values().last, start + 749);
        for (auto [key, caption] :
             {std::pair{"Group1Prop", "Position: "}, std::pair{"Group2Prop", "Minutes, Seconds"},
              std::pair{"Group3Prop", "Sectors:"}}) {
            QCOMPARE(dialog.findChild<QGroupBox*>(key)->title(), QString(caption));
        }
        const std::string estimateBefore = shell().tracks->statusTimeLeft();
        dialog.nameField()->setText("Part: one");
        // setText alone does not emit textEdited, so the edit is signalled as typing would.
        emit dialog.nameField()->textEdited("Part: one");
        test::screenshot(dialog, "properties.png");
        dialog.button("ApplyBtn")->click();
        const TrackRecord& after = shell().disc.trackAtRow(1);
        QCOMPARE(after.start, start);
        QCOMPARE(after.end, start + 749);
        // The applied name has its colon replaced. The submission title keeps the name as typed as
        // long as the stored name is the applied one.
        QCOMPARE(QString::fromStdString(after.name), QString("Part- one"));
        // A CDDB submission lists the name as typed, until the name changes otherwise.
        const int number = shell().disc.rows[1];
        QCOMPARE(QString::fromStdString(shell().disc.submissionTitle(number)),
                 QString("Part: one"));
        const std::string applied = shell().disc.tracks[number].name;
        // The stored name is replaced, as a CDDB lookup would, and then put back for the checks
        // after it.
        shell().disc.tracks[number].name = "From CDDB";
        QCOMPARE(QString::fromStdString(shell().disc.submissionTitle(number)),
                 QString("From CDDB"));
        shell().disc.tracks[number].name = applied;
        // Ten seconds instead of the whole track: the estimate follows at once.
        QVERIFY(shell().tracks->statusTimeLeft() != estimateBefore);
    }

    // In the analog mode Play cannot be heard here: the window says why, once.
    void playInTheAnalogModeSaysWhyNothingIsHeard() {
        PS_ON_OWN_X_SERVER();
        shell().readMethod->currentAccessMode = access_mode::kAnalog;
        PropertiesDialog dialog(shell(), window());
        dialog.load(1);
        QStringList told;
        const auto press = [&] {
            // 300 ms after Play, any modal message box is recorded and closed. A press that opens
            // no box records nothing.
            QTimer::singleShot(300, [&] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    told << box->text();
                    box->accept();
                }
            });
            dialog.button("PlayProp")->click();
            QTest::qWait(500);
            dialog.button("StopProp")->click();
        };
        press();
        press();
        // Two presses and only one message: the note is given once per window.
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].startsWith("In the analog mode the CD is heard through the sound card "
                                    "only while tracks are grabbed"),
                 qPrintable(told[0]));
    }

    // Programs on Linux have no extension: Browse first lists what may be run and the
    // wave files.
    void browseListsTheProgramsAndTheWaveFiles() {
        const QDir folder(app_.home().filePath("players"));
        QVERIFY(folder.mkpath("."));
        // Three files: an executable, a wave file and a text file. Only the first two may be
        // listed.
        for (const char* name : {"player", "song.wav", "notes.txt"}) {
            std::ofstream(folder.filePath(name).toStdString()) << "x";
        }
        QFile::setPermissions(folder.filePath("player"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        shell().settings.MP3Player = folder.filePath("player").toStdString();
        PlaybackSettingsDialog dialog(shell().settings, shell().texts, window());
        dialog.showSettings();
        QStringList listed;
        test::whenModal<QFileDialog>([&](QFileDialog& files) {
            // A failed check returns early: the chooser must still close, or the test
            // waits for it until it is killed.
            const auto close = qScopeGuard([&files] { files.reject(); });
            QAbstractProxyModel* proxy = files.proxyModel();
            QVERIFY(proxy != nullptr);
            auto* model = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
            QVERIFY(model != nullptr);
            // The folder's row in the file model, mapped through the dialog's filter proxy, so
            // only listed files are counted.
            const QModelIndex root = proxy->mapFromSource(model->index(folder.path()));
            // The folder is listed by a thread of the file model, slow on a loaded machine.
            QTRY_COMPARE_WITH_TIMEOUT(proxy->rowCount(root), 2, 15000);
            for (int row = 0; row < proxy->rowCount(root); ++row) {
                listed << proxy->index(row, 0, root).data().toString();
            }
        });
        dialog.findChild<QPushButton*>("BrowseBtn")->click();
        listed.sort();
        QCOMPARE(listed, (QStringList{"player", "song.wav"}));
    }

    // The codes and the pregap the disc carries show in Properties; what the disc lacks
    // has no row.
    void thePropertiesWindowShowsTheDiscsCodes() {
        DiscRecord& disc = shell().disc;
        TrackRecord& track = disc.trackAtRow(1);
        // The disc's codes are saved here and put back at the end of the test.
        const std::string mcn = disc.mcn;
        const std::string isrc = track.metadata.isrc;
        disc.mcn = "0724385935729";
        track.metadata.isrc.clear();
        PropertiesDialog dialog(shell(), window());
        dialog.load(1);
        QCOMPARE(dialog.catalogueLabel()->text(), QString("0724385935729"));
        QVERIFY(!dialog.catalogueLabel()->isHidden());
        // A track without ISRC has its row hidden while the catalogue number shows, and the other
        // way round below.
        QVERIFY(dialog.isrcLabel()->isHidden());
        track.metadata.isrc = "GBAYE9700123";
        disc.mcn.clear();
        dialog.load(1);
        QCOMPARE(dialog.isrcLabel()->text(), QString("GBAYE9700123"));
        QVERIFY(!dialog.isrcLabel()->isHidden());
        QVERIFY(dialog.catalogueLabel()->isHidden());
        // The demo disc's two-second gap before track two, written as the window's other
        // times are; none before track one.
        QCOMPARE(dialog.pregapLabel()->text(), QString("00:02"));
        QVERIFY(!dialog.pregapLabel()->isHidden());
        // Track one has no pregap, so its row is hidden.
        dialog.load(0);
        QVERIFY(dialog.pregapLabel()->isHidden());
        disc.mcn = mcn;
        track.metadata.isrc = isrc;
    }

    // The row shows the new range's length and size as soon as the window applied it.
    void okInPropertiesShowsTheNewLengthAndSizeInTheRow() {
        const std::int32_t start = shell().disc.trackAtRow(1).start;
        // The handler runs once the properties window opens modally from the signal below. It sets
        // 1500 sectors, start + 150 to start + 1649, and presses OK.
        test::whenModal<PropertiesDialog>([start](PropertiesDialog& dialog) {
            dialog.firstField()->setValue(start + 150);
            dialog.lastField()->setValue(start + 1649);
            dialog.button("OKBtn")->click();
        });
        emit window()->trackList()->propertiesRequested(1);
        QTreeWidgetItem* row = window()->trackList()->topLevelItem(1);
        // 1500 sectors at 75 per second is 20 s. 1500 × 2352 = 3,528,000 bytes, which shows as
        // 3.36 Mb.
        QCOMPARE(row->text(1), QString("00:20"));
        QCOMPARE(row->text(2).trimmed(), QString("3.36 Mb"));
    }

    // One player owns the drive: Properties' Play stops the main window's player, and a
    // Properties window that did not play leaves the main player's drive playing.
    void thePropertiesPlayerAndTheMainPlayerTakeTurnsWithTheDrive() {
        CdPlayer& player = shell().discPlayer()->player();
        // True while any virtual drive reports playing, whichever player started it.
        auto drivePlaying = [this] {
            for (const auto& drive : app_.platform().virtualDrives.drives()) {
                if (drive && drive->playState().playing) {
                    return true;
                }
            }
            return false;
        };
        bar().button("PListBtnHint")->click();
        QVERIFY(player.playing());
        test::whenModal<PropertiesDialog>(
            [](PropertiesDialog& dialog) { dialog.button("CancelBtn")->click(); });
        // Opening Properties and cancelling without Play leaves the main player and the drive
        // playing.
        emit window()->trackList()->propertiesRequested(2);
        QVERIFY(player.playing());
        QVERIFY(drivePlaying());

        const TrackRecord track = shell().disc.trackAtRow(2);
        bool ownedTheDrive = false;
        test::whenModal<PropertiesDialog>([&](PropertiesDialog& dialog) {
            dialog.button("PlayProp")->click();
            // The window's Play must first stop the main player and start its own timer.
            ownedTheDrive = !player.playing() && dialog.values().timerRunning();
            // Over several of both timers' ticks the position stays in the window's track.
            QTest::qWait(700);
            // For 700 ms the position stays inside the track's range, and the in-track time never
            // shows a minus sign.
            ownedTheDrive = ownedTheDrive && dialog.values().position >= track.start &&
                            dialog.values().position <= track.end &&
                            !dialog.inTrackLabel()->text().contains('-');
            dialog.button("CancelBtn")->click();
        });
        emit window()->trackList()->propertiesRequested(2);
        QVERIFY(ownedTheDrive);
        QVERIFY(!player.playing());
        // Cancelling the window that played leaves the drive stopped, and the main player does not
        // resume.
        QVERIFY(!drivePlaying());
    }

    // A card that cannot play stops both players with a box naming the card, instead of
    // letting them count on in silence.
    void aCardThatCannotPlayTheDriveStopsThePlayersWithAMessage() {
        bar().setPlaybackDevice("ps_no_such_card");
        CdPlayer& player = shell().discPlayer()->player();
        bar().button("PListBtnHint")->click();
        QMessageBox* box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (box = window()->findChild<QMessageBox*>("SoundCardErrorBox")) != nullptr, 3000);
        QVERIFY2(box->text().contains("unknown problem with the soundcard"),
                 qPrintable(box->text()));
        QVERIFY2(box->text().contains("ps_no_such_card"), qPrintable(box->text()));
        // The box is a warning, and the main player is already stopped while it shows.
        QCOMPARE(box->icon(), QMessageBox::Warning);
        QVERIFY(!player.playing());
        box->accept();

        bool stopped = false;
        bool named = false;
        test::whenModal<PropertiesDialog>([&](PropertiesDialog& dialog) {
            dialog.button("PlayProp")->click();
            QMessageBox* shown = nullptr;
            // Properties shows its own error box as its child. Its timer must have stopped by
            // then.
            QTRY_VERIFY_WITH_TIMEOUT(
                (shown = dialog.findChild<QMessageBox*>("SoundCardErrorBox")) != nullptr, 3000);
            named = shown->text().contains("ps_no_such_card");
            stopped = !dialog.values().timerRunning();
            shown->accept();
            dialog.button("CancelBtn")->click();
        });
        emit window()->trackList()->propertiesRequested(1);
        QVERIFY(named);
        QVERIFY(stopped);
    }

    void thePropertiesWindowSitsBesideTheMainWindowUnlessTheScreenIsTooSmall() {
        // Screen 1280 × 1024, window 400 × 300: centred is ((1280 − 400) / 2, (1024 − 300) / 2) =
        // (440, 362).
        const QRect screen(0, 0, 1280, 1024);
        const QSize size(400, 300);
        const QPoint centred(440, 362);
        struct Case {
            QRect mainWindow;
            QPoint expected;
        };
        // The window goes at the main window's corner plus (98, 100). At 682 its right edge is
        // 1180, leaving 100 pixels, so it stays. At 683, 99 are left and it is centred. Below, 80
        // pixels left is enough and 79 is not.
        const Case cases[] = {
            {QRect(100, 100, 800, 600), QPoint(198, 200)},
            {QRect(682, 100, 500, 400), QPoint(780, 200)},  // 100 pixels left to the right
            {QRect(683, 100, 500, 400), centred},           // 99
            {QRect(100, 544, 800, 400), QPoint(198, 644)},  // 80 pixels left below
            {QRect(100, 545, 800, 400), centred},
        };
        for (const Case& c : cases) {
            QCOMPARE(PropertiesDialog::placement(c.mainWindow, size, screen), c.expected);
        }
    }

    void thePlaybackSettingsIconButtonCyclesAndSitsUnderTheTrackList() {
        Settings& settings = shell().settings;
        const std::string wave = app_.path("ding.wav").toStdString();
        std::ofstream(wave) << "RIFF";
        settings.MP3Player = wave;
        settings.MP3PlayerIcon = "FromMP3Player";
        PlaybackSettingsDialog dialog(settings, shell().texts, window());
        dialog.showSettings();
        // A wave file has one picture: the buttons wrap to it both ways.
        QVERIFY(dialog.iconButton()->isEnabled());
        QVERIFY(!dialog.iconButton()->icon().isNull());
        // With one picture, stepping either way wraps back to index 0.
        dialog.nextIcon(1);
        QCOMPARE(dialog.currentIcon(), 0);
        dialog.nextIcon(-1);
        QCOMPARE(dialog.currentIcon(), 0);
        // Choosing the default icon disables the button that steps through the player's pictures.
        dialog.defaultIconButton()->setChecked(true);
        QVERIFY(!dialog.iconButton()->isEnabled());

        window()->move(50, 40);
        dialog.placeOver(window(), window()->trackList());
        const QRect frame = window()->frameGeometry();
        // The dialog is centred horizontally on the main window's frame, within a pixel for odd
        // widths.
        QVERIFY(qAbs(dialog.x() + dialog.width() / 2 - (frame.x() + frame.width() / 2)) <= 1);
        // Its top is 56 pixels at 96 dpi below the track list's top, scaled by the dialog's
        // logical DPI.
        QCOMPARE(dialog.y(), window()->trackList()->mapToGlobal(QPoint(0, 0)).y() +
                                 qRound(56 * dialog.logicalDpiY() / 96.0));
    }
};

QTEST_MAIN(PlayerWindowTest)
#include "player_window_test.moc"
