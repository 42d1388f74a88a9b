// The windowed program end to end on the virtual drive: refresh, rename a row in place,
// grab, and read the information column and the stored file.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "app/program_shell.h"
#include "cdaccess/aspi_session_backend.h"
#include "gui/gui_program.h"
#include "gui/track_list_view.h"
#include "platform/linux/file_system_linux.h"
#include "platform/linux/linux_platform.h"
#include "support/gui_test_support.h"
#include "support/linux_test_services.h"
#include "support/memory_autostart.h"
#include "support/memory_instance_channel.h"
#include "virtual/virtual_added_drives.h"
#include "virtual/virtual_cd_audio.h"
#include "virtual/virtual_drive.h"

using namespace ps;

class GrabGuiTest : public QObject {
    Q_OBJECT

  private slots:
    void refreshRenameGrabAndStore() {
        // A real drive answers the first command after start and after a disc change
        // with UNIT ATTENTION.
        qputenv("PLATTERSCOOP_VIRTUAL_FAULTS", "unitattention");
        qputenv("PLATTERSCOOP_VIRTUAL_DRIVE", "demo");
        QTemporaryDir home;
        const std::filesystem::path out = home.filePath("out").toStdString();
        std::filesystem::create_directories(out);
        {
            std::ofstream ini(home.filePath("platterscoop.ini").toStdString());
            ini << "[MAIN]\nDestinationDirectory=" << out.string() << "\nSelectAllTrack=False\n";
        }

        test::LinuxTestServices platform;
        auto hub = std::make_shared<test::InstanceHub>();
        test::MemoryInstanceChannel channel(hub);
        ProgramServices services = platform.services();

        gui::GuiProgram program(home.path().toStdString(), std::move(services), channel);
        QVERIFY(program.start());
        QTRY_VERIFY_WITH_TIMEOUT(program.firstRefreshDone(), 5000);
        gui::MainWindow* window = program.mainWindow();
        gui::TrackListView* list = window->trackList();
        QCOMPARE(list->topLevelItemCount(), 5);
        QCOMPARE(list->topLevelItem(1)->text(0), QString("Chord Walk"));
        // Nothing is selected, so there is nothing to grab.
        QVERIFY(!window->action("GrabBut")->isEnabled());

        // Rename the second row in place and select it with the space bar.
        list->setFocus();
        list->setCurrentItem(list->topLevelItem(1));
        QTest::keyClick(list, Qt::Key_F2);
        // The editor is the list's own; focus reaches it only once the window is active.
        QLineEdit* editor = nullptr;
        QTRY_VERIFY((editor = list->findChild<QLineEdit*>()) != nullptr);
        editor->setText("Walking Chords");
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(!list->editing());
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Space);
        QVERIFY(program.shell().disc.trackAtRow(1).selected);
        QVERIFY(window->action("GrabBut")->isEnabled());

        window->action("GrabBut")->trigger();
        const TrackRecord& track = program.shell().disc.trackAtRow(1);
        QCOMPARE(track.results.copyStatus, 256);
        QVERIFY(list->topLevelItem(1)->text(3).startsWith("Copied OK ,Checksum: "));
        QVERIFY(std::filesystem::exists(out / "The Virtual Players - Walking Chords.wav"));
        QVERIFY(!std::filesystem::exists(out / TemporaryWaveName()));
        if (qEnvironmentVariableIsSet("PS_SCREENSHOT_DIR")) {
            window->grab().save(qEnvironmentVariable("PS_SCREENSHOT_DIR") +
                                "/main_window_grabbed.png");
        }
        // The media watcher: a disc taken out greys the list, one put in lists it again.
        auto* aspi = dynamic_cast<AspiSessionBackend*>(&program.shell().readMethod->aspiBackend());
        QVERIFY(aspi != nullptr);
        auto* device =
            dynamic_cast<VirtualCdAudioDevice*>(aspi->driveSet().addedCdAudioDevices().at(0));
        QVERIFY(device != nullptr);
        window->watchMedia();  // the first poll only remembers the disc
        QCOMPARE(list->topLevelItemCount(), 5);
        const auto disc = device->drive()->disc();
        device->drive()->removeDisc();
        // The renamed track was never stored: the disc change asks once whether to keep it.
        bool asked = false;
        test::whenModal<QMessageBox>([&asked](QMessageBox& box) {
            asked = true;
            box.button(QMessageBox::No)->click();
        });
        window->watchMedia();
        QVERIFY(asked);
        QCOMPARE(list->topLevelItemCount(), 1);
        QCOMPARE(list->topLevelItem(0)->text(0), QString("The CD drive is not ready."));
        device->drive()->insertDisc(disc);
        window->watchMedia();
        QCOMPARE(list->topLevelItemCount(), 5);
        // The names come from the disc database again; the rename was never stored there.
        QCOMPARE(list->topLevelItem(1)->text(0), QString("Chord Walk"));

        window->close();
        qunsetenv("PLATTERSCOOP_VIRTUAL_DRIVE");
        qunsetenv("PLATTERSCOOP_VIRTUAL_FAULTS");
    }

    // At the end of a grab with StartPlaying and PlayGrabbedFiles the player program gets
    // "temp.m3u" with the stored files' full paths.
    void aFinishedGrabHandsItsFilesToThePlayer() {
        qputenv("PLATTERSCOOP_VIRTUAL_DRIVE", "demo");
        QTemporaryDir home;
        const std::filesystem::path out = home.filePath("out").toStdString();
        std::filesystem::create_directories(out);
        const std::filesystem::path player = home.filePath("player").toStdString();
        const std::filesystem::path told = home.filePath("told").toStdString();
        std::ofstream(player) << "#!/bin/sh\nprintf '%s' \"$1\" > " << told.string() << ".part\n"
                              << "mv " << told.string() << ".part " << told.string() << "\n";
        std::filesystem::permissions(player, std::filesystem::perms::owner_all);
        {
            std::ofstream ini(home.filePath("platterscoop.ini").toStdString());
            ini << "[MAIN]\nDestinationDirectory=" << out.string()
                << "\nSelectAllTrack=False\nStartPlaying=True\nPlayGrabbedFiles=True\nMP3Player="
                << player.string() << "\n";
        }
        test::LinuxTestServices platform;
        auto hub = std::make_shared<test::InstanceHub>();
        test::MemoryInstanceChannel channel(hub);
        gui::GuiProgram program(home.path().toStdString(), platform.services(), channel);
        QVERIFY(program.start());
        QTRY_VERIFY_WITH_TIMEOUT(program.firstRefreshDone(), 5000);
        gui::TrackListView* list = program.mainWindow()->trackList();
        list->setFocus();
        list->setCurrentItem(list->topLevelItem(1));
        QTest::keyClick(list, Qt::Key_Space);
        program.mainWindow()->action("GrabBut")->trigger();
        QCOMPARE(program.shell().disc.trackAtRow(1).results.copyStatus, 256);

        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(told), 5000);
        std::ifstream toldFile(told);
        const std::string argument((std::istreambuf_iterator<char>(toldFile)), {});
        QCOMPARE(argument, (out / "temp.m3u").string());
        std::ifstream playlist(out / "temp.m3u", std::ios::binary);
        const std::string lines((std::istreambuf_iterator<char>(playlist)), {});
        QCOMPARE(lines, (out / "The Virtual Players - Chord Walk.wav").string() + "\r\n");
        program.mainWindow()->close();
        qunsetenv("PLATTERSCOOP_VIRTUAL_DRIVE");
    }

    // What a termination signal does: the running grab is aborted as by "Abort all", it
    // ends and leaves no temp.wav, and then the window closes and writes the settings.
    void terminationAbortsARunningGrabFirst() {
        qputenv("PLATTERSCOOP_VIRTUAL_FAULTS", "slow=300");
        qputenv("PLATTERSCOOP_VIRTUAL_DRIVE", "demo");
        QTemporaryDir home;
        const std::filesystem::path out = home.filePath("out").toStdString();
        std::filesystem::create_directories(out);
        const std::string ini = home.filePath("platterscoop.ini").toStdString();
        std::ofstream(ini) << "[MAIN]\nDestinationDirectory=" << out.string()
                           << "\nSelectAllTrack=True\n";

        test::LinuxTestServices platform;
        auto hub = std::make_shared<test::InstanceHub>();
        test::MemoryInstanceChannel channel(hub);
        ProgramServices services =
            platform.services(AspiHooks{[] { QApplication::processEvents(); }, {}, {}, {}});
        gui::GuiProgram program(home.path().toStdString(), std::move(services), channel);
        QVERIFY(program.start());
        QTRY_VERIFY_WITH_TIMEOUT(program.firstRefreshDone(), 5000);
        gui::MainWindow* window = program.mainWindow();
        QVERIFY(window->action("GrabBut")->isEnabled());

        // The signal arrives once the first track's rip has begun; the extraction's pump
        // lets the program see it in the middle of the read.
        QTimer watch;
        bool signalled = false;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!signalled && std::filesystem::exists(out / TemporaryWaveName())) {
                signalled = true;
                program.terminate();
            }
        });
        watch.start(20);
        window->action("GrabBut")->trigger();
        watch.stop();

        QVERIFY(signalled);
        QCOMPARE(program.shell().disc.trackAtRow(0).results.copyStatus, 257);
        QVERIFY(!std::filesystem::exists(out / TemporaryWaveName()));
        QVERIFY(std::filesystem::is_empty(out));
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 5000);
        std::ifstream written(ini);
        const std::string settings{std::istreambuf_iterator<char>(written), {}};
        QVERIFY(settings.find("ProgramRunning=False") != std::string::npos);
        qunsetenv("PLATTERSCOOP_VIRTUAL_DRIVE");
        qunsetenv("PLATTERSCOOP_VIRTUAL_FAULTS");
    }
};

QTEST_MAIN(GrabGuiTest)
#include "audio/wave_file.h"
#include "grab_gui_test.moc"
