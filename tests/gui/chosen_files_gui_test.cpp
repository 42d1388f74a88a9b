// The main window's commands on wave files: a dropped file encoded with its wave deleted,
// files normalized on the peak window, and the ID3 editor's menu item.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/program_shell.h"
#include "cdaccess/aspi_session_backend.h"
#include "gui/copying_dialog.h"
#include "gui/drop_choice_dialog.h"
#include "gui/gui_chosen_files_ui.h"
#include "gui/gui_grab_ui.h"
#include "gui/gui_program.h"
#include "gui/id3_editor_dialog.h"
#include "gui/peak_window.h"
#include "gui/shutdown_dialog.h"
#include "platform/linux/file_system_linux.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/process_linux.h"
#include "support/gui_test_support.h"
#include "support/linux_test_services.h"
#include "support/memory_autostart.h"
#include "support/memory_instance_channel.h"
#include "support/tone_wave.h"
#include "virtual/virtual_added_drives.h"

using namespace ps;
namespace fs = std::filesystem;

// The slots run in declaration order, and each test relies on the one program that initTestCase
// starts. The ID3 test assumes UseID3Tag is still false from the ini, and cleanupTestCase closes
// whatever the earlier tests left open.
class ChosenFilesGuiTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        // Clearing the faults variable keeps any value inherited from the shell out of this run;
        // the drive variable is set before the program is created so that it is in place when
        // start() runs.
        qunsetenv("PLATTERSCOOP_VIRTUAL_FAULTS");
        qputenv("PLATTERSCOOP_VIRTUAL_DRIVE", "demo");
        QVERIFY(home_.isValid());
        // out_ is both the DestinationDirectory in the ini and the folder where the tests write
        // their waves, so encoded files land next to their sources.
        out_ = home_.filePath("out").toStdString();
        fs::create_directories(out_);
        // An encoder in the l3enc manner: input, then output.
        encoder_ = home_.filePath("enc").toStdString();
        // The script ignores its input and writes a fixed text to its second argument, so a file
        // at the expected output path is enough to show the encoder ran.
        std::ofstream(encoder_) << "#!/bin/sh\nprintf 'encoded audio' > \"$2\"\n";
        // owner_all includes the execute bit; without it the script could not be run as the
        // encoder.
        fs::permissions(encoder_, fs::perms::owner_all);
        // The ini is written into home_ before GuiProgram is built on that directory.
        // NormalizeTo=98 is what the peak test checks against, and UseID3Tag=False is the starting
        // state the ID3 test asserts.
        std::ofstream(home_.filePath("platterscoop.ini").toStdString())
            << "[MAIN]\nDestinationDirectory=" << out_.string() << "\nL3encFilename=" << encoder_
            << "\nInternalCodec=False\nUseID3Tag=False\nUseNormalizing=True\nNormalizeTo=98\n"
               "NormalizeLimit=False\nAdvancedNormalizing=False\n";

        ProgramServices services = platform_.services();
        program_ = std::make_unique<gui::GuiProgram>(home_.path().toStdString(),
                                                     std::move(services), channel_);
        QVERIFY(program_->start());
        // Waits up to 5000 ms while processing events, so later tests find the main window fully
        // populated.
        QTRY_VERIFY_WITH_TIMEOUT(program_->firstRefreshDone(), 5000);
    }

    void droppedWaveBecomesAnMp3AndItsWaveIsDeleted() {
        gui::MainWindow* window = program_->mainWindow();
        const fs::path wave = out_ / "dropped.wav";
        test::writeToneWave(wave, 44100, 8000, 0.05);
        bool encodeEnabled = false;
        // The handler is set up before dropFiles because the drop choice dialog appears during
        // that call; it records whether Encode is enabled, asks for the wave to be deleted and
        // then presses Encode.
        test::whenModal<gui::DropChoiceDialog>([&](gui::DropChoiceDialog& dialog) {
            encodeEnabled = dialog.encodeButton()->isEnabled();
            dialog.deleteBox()->setChecked(true);
            QTest::mouseClick(dialog.encodeButton(), Qt::LeftButton);
        });
        window->dropFiles({QString::fromStdString(wave.string())});
        QVERIFY(encodeEnabled);
        // Ticking the delete box is expected to persist in the shell's settings as well as act on
        // this drop.
        QVERIFY(program_->shell().settings.DeleteDroppedWaves);
        // The output keeps the wave's stem with an mp3 extension in the destination folder, which
        // here is the wave's own folder.
        QVERIFY(fs::exists(out_ / "dropped.mp3"));
        QVERIFY(!fs::exists(wave));
        QVERIFY(window->isEnabled());
        gui::EncoderWaitDialog& wait = window->grabUi()->encoderWaitDialog();
        QVERIFY(!wait.isVisible());
        QCOMPARE(wait.lines().at(0)->text(), QString("Processing file 1 of (1)"));
        QCOMPARE(wait.lines().at(2)->text(),
                 QString::fromStdString("New filename: " + (out_ / "dropped.mp3").string()));
        test::screenshot(wait, "encoder_wait.png");
    }

    void chosenFilesAreNormalizedOnThePeakWindow() {
        gui::MainWindow* window = program_->mainWindow();
        const fs::path first = out_ / "first.wav";
        const fs::path second = out_ / "second.wav";
        test::writeToneWave(first, 44100, 8000, 0.05);
        test::writeToneWave(second, 44100, 8000, 0.05);
        // The size is taken before normalizing to show that the file keeps its length, with only
        // the sample values changed.
        const auto before = fs::file_size(first);
        window->normalizeFiles(
            {QString::fromStdString(first.string()), QString::fromStdString(second.string())});
        gui::PeakWindow& peak = window->chosenFilesUi()->peak();
        QVERIFY(!peak.isVisible());
        QVERIFY(window->isEnabled());
        QCOMPARE(fs::file_size(first), before);
        // The tone now peaks near 98 % of full scale.
        std::ifstream in(second, std::ios::binary);
        // Skips the 44-byte canonical header, so every later read is a 16-bit sample.
        in.seekg(44);
        int largest = 0;
        // Reads two bytes per pass until the stream fails at the end, tracking the largest
        // magnitude in either channel.
        for (std::int16_t sample = 0; in.read(reinterpret_cast<char*>(&sample), 2);) {
            largest = std::max(largest, std::abs(static_cast<int>(sample)));
        }
        // 98 % of 32767 is about 32112, so any peak above 32000 shows the gain was applied; the
        // failure message carries the measured value.
        QVERIFY2(largest > 32000, std::to_string(largest).c_str());
    }

    void id3ItemTogglesInItsCheckColumnAndOpensTheEditorElsewhere() {
        gui::MainWindow* window = program_->mainWindow();
        Settings& settings = program_->shell().settings;
        QVERIFY(!settings.UseID3Tag);
        // With true the command toggles the setting and the menu item's check mark.
        window->id3TagCommand(true);
        QVERIFY(settings.UseID3Tag);
        QVERIFY(window->action("ID3MItem")->isChecked());

        // Elsewhere the editor opens; OK carries its artist into the main window.
        test::whenModal<gui::Id3EditorDialog>([](gui::Id3EditorDialog& editor) {
            editor.artistEdit()->setText("Edited Artist");
            editor.accept();
        });
        // With false the command only opens the editor; UseID3Tag stays as the previous step left
        // it.
        window->id3TagCommand(false);
        QVERIFY(settings.UseID3Tag);
        QCOMPARE(program_->shell().disc.artist, std::string("Edited Artist"));
        QCOMPARE(window->findChild<QLineEdit*>("ArtistEdit")->text(), QString("Edited Artist"));
    }

    void cleanupTestCase() {
        // The artist typed in the ID3 editor was never stored; nobody is there to answer.
        program_->mainWindow()->closeWithoutQuestions();
        // Resetting destroys the program before the drive variable is removed, so nothing running
        // sees it disappear.
        program_.reset();
        qunsetenv("PLATTERSCOOP_VIRTUAL_DRIVE");
    }

  private:
    // The temporary directory and everything the tests wrote there are removed when the test
    // object is destroyed.
    QTemporaryDir home_;
    fs::path out_;
    std::string encoder_;
    test::LinuxTestServices platform_;
    // hub_ is declared before channel_, so it is constructed first and is ready when channel_ is
    // built from it.
    std::shared_ptr<test::InstanceHub> hub_ = std::make_shared<test::InstanceHub>();
    test::MemoryInstanceChannel channel_{hub_};
    // Declared last, program_ is destroyed before channel_, hub_ and platform_, which it may still
    // use.
    std::unique_ptr<gui::GuiProgram> program_;
};

QTEST_MAIN(ChosenFilesGuiTest)
#include "chosen_files_gui_test.moc"
