// The CD player on the main window's status bar over the demo disc, heard through an
// ALSA file device, and the song preview window.
#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/program_shell.h"
#include "gui/gui_program.h"
#include "gui/main_window.h"
#include "gui/playback_settings_dialog.h"
#include "gui/player_bar.h"
#include "gui/preview_dialog.h"
#include "gui/properties_dialog.h"
#include "support/alsa_test_config.h"
#include "support/gui_program_fixture.h"
#include "support/gui_test_support.h"
#include "support/linux_test_services.h"
#include "support/memory_instance_channel.h"
#include "support/tone_wave.h"
#include "virtual/disc_image.h"

using namespace ps;
using namespace ps::gui;

namespace {

std::uintmax_t SizeOf(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

}  // namespace

class PlayerWindowTest : public QObject {
    Q_OBJECT

  private:
    test::GuiProgramFixture app_;

    MainWindow* window() const { return app_.window(); }
    ProgramShell& shell() const { return app_.shell(); }
    PlayerBar& bar() const { return *window()->playerBar(); }

  private slots:
    void initTestCase() { test::AlsaTestConfig::instance(); }

    void init() {
        QVERIFY(app_.start("DisplayTipOfTheDay=False\n"));
        VirtualDrivesFromEnvironment& drives = app_.platform().virtualDrives;
        window()->setVirtualDrives([&drives] { return drives.drives(); });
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
    }

    void theSelectedTracksPlayPauseAndStopWhileTheCardHearsTheDisc() {
        const auto out = test::AlsaTestConfig::instance().output();
        std::filesystem::remove(out);
        QVERIFY(bar().button("PListBtnHint")->isEnabled());
        QVERIFY(!bar().button("StopBtnHint")->isEnabled());
        bar().button("PListBtnHint")->click();
        CdPlayer& player = shell().discPlayer()->player();
        QVERIFY(player.playing());
        QVERIFY(player.playSelectedMode());
        QVERIFY(bar().button("StopBtnHint")->isEnabled());
        QVERIFY(!bar().button("PlayBtnHint")->isEnabled());
        // The card takes the sound of the first track from its start.
        QTRY_VERIFY_WITH_TIMEOUT(SizeOf(out) > 0, 3000);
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
        QTRY_VERIFY_WITH_TIMEOUT(panel->text().startsWith("00:0"), 2000);
        test::screenshot(*window(), "player_playing.png");

        bar().button("PauseBtnHint")->click();
        QVERIFY(player.paused());
        QVERIFY(!bar().button("SkipFwHint")->isEnabled());
        bar().button("PauseBtnHint")->click();
        QVERIFY(!player.paused());
        bar().button("SkipFwHint")->click();
        QTRY_COMPARE_WITH_TIMEOUT(player.currentRow(), 1, 2000);
        bar().button("StopBtnHint")->click();
        QVERIFY(!player.playing());
        QVERIFY(!bar().button("StopBtnHint")->isEnabled());
        QVERIFY(!panel->text().startsWith("00:"));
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
        QVERIFY(preview.load(wave, parameters));
        preview.preview().setDevice("pstest_out");
        QVERIFY(preview.playButton()->isEnabled());
        preview.playButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!preview.preview().playing(), 5000);
        QCOMPARE(SizeOf(out), std::uintmax_t{44100 * 3 / 2 * 4});
        QCOMPARE(preview.playedLabel()->text(), QString("00:01"));
        QVERIFY(preview.playButton()->isEnabled());
        test::screenshot(preview, "song_preview.png");

        // A card that cannot play is named, and nothing plays.
        preview.preview().setDevice("ps_no_such_card");
        QString shown;
        test::whenModal<QMessageBox>([&shown](QMessageBox& box) {
            shown = box.text();
            box.accept();
        });
        preview.playButton()->click();
        QVERIFY2(shown.contains("ps_no_such_card"), qPrintable(shown));
        QVERIFY(!preview.preview().playing());
    }

    void aMissingPlayerIsNamedAndThePlaybackSettingsOpen() {
        struct Case {
            std::string player;
            QString message;
        };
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
        QVERIFY(!dialog.choosePlayer("/usr/bin/platterscoop"));
        QCOMPARE(shown, QString("Platterscoop is not an MP3 Player!"));
        const std::string player = app_.home().filePath("player.wav").toStdString();
        std::ofstream(player) << "RIFF";
        QVERIFY(dialog.choosePlayer(player));
        QVERIFY(dialog.grabbedButton()->isEnabled());
        dialog.grabbedButton()->setChecked(true);
        dialog.autoplayBox()->setChecked(false);
        QVERIFY(!dialog.grabbedButton()->isEnabled());
        QVERIFY(!dialog.selectedButton()->isEnabled());
        dialog.store();
        QCOMPARE(settings.MP3Player, player);
        QVERIFY(!settings.StartPlaying);
        QVERIFY(settings.PlayGrabbedFiles);
    }

    void thePropertiesWindowPlaysTheTrackAndAppliesAnExcerpt() {
        PropertiesDialog dialog(shell(), window());
        dialog.load(1);
        const TrackRecord before = shell().disc.trackAtRow(1);
        QCOMPARE(dialog.firstField()->value(), before.start);
        dialog.button("PlayProp")->click();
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
        QCOMPARE(dialog.totalLabel()->text(), QString("   750"));
        dialog.nameField()->setText("Part: one");
        emit dialog.nameField()->textEdited("Part: one");
        test::screenshot(dialog, "properties.png");
        dialog.button("ApplyBtn")->click();
        const TrackRecord& after = shell().disc.trackAtRow(1);
        QCOMPARE(after.start, start);
        QCOMPARE(after.end, start + 749);
        QCOMPARE(QString::fromStdString(after.name), QString("Part- one"));
    }
};

QTEST_MAIN(PlayerWindowTest)
#include "player_window_test.moc"
