// The peak window of the file jobs: its buttons and flags for one file and for a batch,
// the captions of both engines' stages, and what the counters, bars and meter show.
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <optional>
#include <string>

#include "audio/normalizer.h"
#include "gui/copying_dialog.h"
#include "gui/peak_window.h"
#include "i18n/text_table.h"
#include "settings/settings.h"
#include "support/gui_test_support.h"
#include "support/tone_wave.h"

using namespace ps;
using namespace ps::gui;

namespace {

// Reads the state of each of the window's four meter segments into a fixed array, so one QCOMPARE
// can check the whole meter at once.
std::array<int, 4> meterStates(const PeakWindow& window) {
    std::array<int, 4> states{};
    for (std::size_t i = 0; i < states.size(); ++i) {
        states[i] = window.meterSegments()[i]->state();
    }
    return states;
}

}  // namespace

class PeakWindowTest : public QObject {
    Q_OBJECT

  private:
    // One text table is shared by every test. It is handed to each window as it is built, so
    // captions come from whatever this table holds at that moment.
    TextTable texts;

  private slots:
    // Gives each test a fresh table. Otherwise a language loaded by one test, as in the
    // character-set test, would change the captions the following tests expect.
    void init() { texts = TextTable(); }

    void oneFileHasOnlyAbortABatchAlsoSkips() {
        PeakWindow window(texts, nullptr);
        // A batch of one is a single file. It gets only an Abort button, and that button has the
        // plain caption.
        window.prepareBatch(1);
        window.show();
        QVERIFY(!window.skipButton()->isVisible());
        QCOMPARE(window.abortButton()->text(), QString("&Abort"));
        // Each label must carry a caption from the text table. An empty one means a key lookup
        // failed; the label's name is the failure message.
        for (const char* label :
             {"PeakLabel", "ScanningLabel", "NormalizingLabel", "ElapsedLabel", "TimeLeftLabel"}) {
            QVERIFY2(!window.findChild<QLabel*>(label)->text().isEmpty(), label);
        }
        QCOMPARE(window.findChild<QLabel*>("PeakLabel")->text(), QString("Peak level found:"));
        QCOMPARE(window.findChild<QLabel*>("ScanningLabel")->text(), QString("Scanning"));
        QCOMPARE(window.findChild<QLabel*>("NormalizingLabel")->text(), QString("Normalizing"));
        QCOMPARE(window.findChild<QLabel*>("TimeLeftLabel")->text(), QString("Time left:"));

        // Preparing a batch of three on the same window switches it to batch mode: Skip appears
        // and Abort becomes "Abort all".
        window.prepareBatch(3);
        QVERIFY(window.skipButton()->isVisible());
        QCOMPARE(window.skipButton()->text(), QString("&Skip this track"));
        QCOMPARE(window.abortButton()->text(), QString("&Abort all         "));
        // A language change keeps the batch's button text.
        window.applyTexts();
        QCOMPARE(window.abortButton()->text(), QString("&Abort all         "));

        QTest::mouseClick(window.skipButton(), Qt::LeftButton);
        // Skip only ends the current file: the stop flag is set while abort-all stays clear.
        QVERIFY(window.stopRequested());
        QVERIFY(!window.abortAllRequested());
        // clearSkip, called between files, drops the stop flag that Skip raised.
        window.clearSkip();
        QVERIFY(!window.stopRequested());

        QTest::mouseClick(window.abortButton(), Qt::LeftButton);
        // Abort all raises both flags, so the running engine stops and the batch ends.
        QVERIFY(window.stopRequested() && window.abortAllRequested());
        // The next file does not undo an abort; a new job does.
        window.clearSkip();
        QVERIFY(window.abortAllRequested());
        window.prepareBatch(1);
        QVERIFY(!window.stopRequested() && !window.abortAllRequested());
        QVERIFY(!window.skipButton()->isVisible());
        QCOMPARE(window.abortButton()->text(), QString("&Abort"));
    }

    void closingTheWindowOrEscAbortsAll() {
        PeakWindow window(texts, nullptr);
        window.prepareBatch(2);
        window.show();
        // Closing the window counts as Abort all, not as Skip. The window is hidden, not kept
        // open.
        window.close();
        QVERIFY(window.stopRequested() && window.abortAllRequested());
        QVERIFY(!window.isVisible());

        // The window is prepared again because the close above left both flags raised.
        window.prepareBatch(2);
        window.show();
        // Escape takes the same path as closing: abort-all is raised and the window hides.
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(window.abortAllRequested());
        QVERIFY(!window.isVisible());
    }

    void theStagesNameTheFileAndItsPlaceInTheBatch() {
        using Stage = NormalizeProgress::Stage;
        // A case holds one stage report and the texts it must produce. An empty stageLine means
        // the stage line must be hidden, and then activity is not checked.
        struct Case {
            Stage stage;
            int index;
            int count;
            const char* title;
            const char* stageLine;  // empty: hidden
            const char* activity;
        };
        // The finding and normalizing stages only change the title, adding ", file i of n" when
        // the batch has more than one file. The checking and modifying stages also show a stage
        // line, and that line carries the file count even for 1 of 1.
        const Case cases[] = {
            {Stage::FindingPeak, 1, 1, "Finding peak level - song.wav", "", ""},
            {Stage::Normalizing, 1, 1, "Normalizing - song.wav", "", ""},
            {Stage::FindingPeak, 2, 3, "Finding peak level - song.wav, file 2 of 3", "", ""},
            {Stage::Normalizing, 2, 3, "Normalizing - song.wav, file 2 of 3", "", ""},
            {Stage::CheckingLevels, 2, 3, "Finding output levels - song.wav, file 2 of 3",
             "Checking output levels - song.wav, file 2 of 3", "Scanning..."},
            {Stage::Modifying, 1, 1, "Finding output levels - song.wav",
             "Modifying - song.wav, file 1 of 1", "Modifying..."},
        };
        // One window goes through all cases in order, so each stage must fully replace what the
        // previous one showed.
        PeakWindow window(texts, nullptr);
        window.show();
        for (const Case& c : cases) {
            window.stage(c.stage, "song.wav", c.index, c.count);
            QCOMPARE(window.windowTitle(), QString(c.title));
            // The stage line is visible exactly when the case gives it a text.
            QCOMPARE(window.stageLine()->isVisible(), *c.stageLine != '\0');
            if (*c.stageLine != '\0') {
                QCOMPARE(window.stageLine()->text(), QString(c.stageLine));
                QCOMPARE(window.activityLine()->text(), QString(c.activity));
            }
        }
        // Puts the window into a filled-in advanced state, with a description, a half-scale level
        // and 60% progress, only for the screenshot.
        window.stage(Stage::CheckingLevels, "song.wav", 2, 3);
        window.describe("Capt5Norm", {98, 40});
        window.level(24000);
        window.progress(60, 12000);
        test::screenshot(window, "peak_window_advanced.png");
    }

    void aFileNameIsNotDecodedWithTheLanguagesCharacterSet() {
        // A language file declaring its own character set, with a one-byte caption for the finding
        // stage.
        texts.loadFromData("CharacterSet=RUSSIAN_CHARSET\r\nFindingNorm=\xd4\r\n");
        PeakWindow window(texts, nullptr);
        // The caption is converted from the language's character set. The file name is still read
        // as UTF-8, not with that set.
        window.stage(NormalizeProgress::Stage::FindingPeak, "Caf\xc3\xa9.wav", 1, 1);
        QCOMPARE(window.windowTitle(), QString::fromUtf8("\xd0\xa4 - Caf\xc3\xa9.wav"));
        // A name that is not UTF-8 still shows, as ISO-8859-1.
        window.stage(NormalizeProgress::Stage::FindingPeak, "Caf\xe9.wav", 1, 1);
        // The Latin-1 spelling of the same name gives the same title as the UTF-8 one.
        QCOMPARE(window.windowTitle(), QString::fromUtf8("\xd0\xa4 - Caf\xc3\xa9.wav"));
    }

    void theDescriptionTakesItsNumbers() {
        PeakWindow window(texts, nullptr);
        // The numbers fill the description's placeholders in order: 98 target, 92 lower bound, 99
        // upper bound.
        window.describe("Norm1Rip", {98, 92, 99});
        QCOMPARE(window.descriptionLine()->text(),
                 QString("Normalizing to 98% if peak level is lower than 92% or higher than 99%"));
        // A different description key with two numbers, the average target and the compression
        // amount.
        window.describe("Capt2Norm", {30, 50});
        QCOMPARE(window.descriptionLine()->text(),
                 QString("Changing average output to 30%. Compression with 50% (if needed)"));
    }

    void meterPeakAndBarsFollowTheEngine() {
        PeakWindow window(texts, nullptr);
        window.prepareBatch(1);
        window.show();
        window.stage(NormalizeProgress::Stage::FindingPeak, "song.wav", 1, 1);

        struct LevelCase {
            int level;
            std::array<int, 4> states;
            const char* peak;
        };
        // The meter has four segments of ten steps each. 16384, half of full scale, fills two
        // segments. 32767 stops one step short of the top, and only 32768 fills all forty. Each
        // case also checks the percentage shown beside the meter.
        for (const LevelCase& c :
             {LevelCase{0, {0, 0, 0, 0}, "0%"}, LevelCase{820, {1, 0, 0, 0}, "2%"},
              LevelCase{16384, {10, 10, 0, 0}, "50%"}, LevelCase{32767, {10, 10, 10, 9}, "100%"},
              LevelCase{32768, {10, 10, 10, 10}, "100%"}}) {
            window.level(c.level);
            QCOMPARE(meterStates(window), c.states);
            QCOMPARE(window.peakValue()->text(), QString(c.peak));
        }

        // Scanning fills the first bar, changing the file the second.
        window.progress(25, 30000);
        QCOMPARE(window.scanningBar()->value(), 25);
        QCOMPARE(window.normalizingBar()->value(), 0);
        QCOMPARE(window.elapsedValue()->text(), QString(" 0:30"));
        QCOMPARE(window.timeLeftValue()->text(), QString("01:30"));
        window.progress(100, 40000);
        // Moving to the normalizing stage keeps the scanning bar full and fills the second bar
        // from then on. At 50% after 65 s, 65 s remain.
        window.stage(NormalizeProgress::Stage::Normalizing, "song.wav", 1, 1);
        window.progress(50, 65000);
        QCOMPARE(window.scanningBar()->value(), 100);
        QCOMPARE(window.normalizingBar()->value(), 50);
        QCOMPARE(window.elapsedValue()->text(), QString(" 1:05"));
        QCOMPARE(window.timeLeftValue()->text(), QString("01:05"));
        test::screenshot(window, "peak_window_simple.png");

        // The next file starts from empty bars and meter.
        window.stage(NormalizeProgress::Stage::FindingPeak, "next.wav", 1, 1);
        QCOMPARE(window.scanningBar()->value(), 0);
        QCOMPARE(window.normalizingBar()->value(), 0);
        QCOMPARE(meterStates(window), (std::array<int, 4>{0, 0, 0, 0}));
    }

    void encodingWithTheCodecResetsTheWindow() {
        PeakWindow window(texts, nullptr);
        window.prepareBatch(2);
        window.show();
        // Leaves bars, meter and times non-zero, so the reset below is seen to clear them.
        window.stage(NormalizeProgress::Stage::Normalizing, "old.wav", 1, 2);
        window.level(30000);
        window.progress(80, 90000);
        // Encoding with a codec resets the whole window. The title names the file, the description
        // says no normalizing is done, and the codec's format text goes in the stage line.
        window.resetForEncoding("song.wav", "MPEG Layer-3 128 kBit/s, 44100 Hz, stereo");
        QCOMPARE(window.windowTitle(), QString("Creating MP3 from song.wav"));
        QCOMPARE(window.descriptionLine()->text(), QString("Not normalizing this time..."));
        QCOMPARE(window.stageLine()->text(), QString("MPEG Layer-3 128 kBit/s, 44100 Hz, stereo"));
        QCOMPARE(window.elapsedValue()->text(), QString(" 0:00"));
        QCOMPARE(window.timeLeftValue()->text(), QString("00:00"));
        QCOMPARE(window.scanningBar()->value(), 0);
        QCOMPARE(window.normalizingBar()->value(), 0);
        QCOMPARE(meterStates(window), (std::array<int, 4>{0, 0, 0, 0}));
        // The batch of two from prepareBatch survives the reset, so Skip stays visible.
        QVERIFY(window.skipButton()->isVisible());
        test::screenshot(window, "peak_window_encoding.png");

        // Without a meter text from the encoder, the activity line stays hidden.
        QVERIFY(!window.activityLine()->isVisible());

        // An empty format text hides the stage line. Index 2 of 3 adds the file count to the
        // title, as in the normalizing stages.
        window.resetForEncoding("song.wav", {}, 2, 3);
        QCOMPARE(window.windowTitle(), QString("Creating MP3 from song.wav, file 2 of 3"));
        QVERIFY(!window.stageLine()->isVisible());

        // An encoder library's meter line, gone again for the next codec.
        const QString meter("This meter is now used by the codec for no particular reason");
        // A fifth argument from the encoder library shows as the activity line. The next reset
        // without one hides it again.
        window.resetForEncoding("song.wav", "LameEnc", 1, 1, meter.toStdString());
        QVERIFY(window.activityLine()->isVisible());
        QCOMPARE(window.activityLine()->text(), meter);
        window.resetForEncoding("song.wav", "MPEG Layer-3");
        QVERIFY(!window.activityLine()->isVisible());
    }

    void theEnginesReportIntoTheWindow() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string path = dir.filePath("tone.wav").toStdString();
        // The tone's amplitude 16384 is half of full scale, which the peak label below reports as
        // 50%.
        test::writeToneWave(path, 44100, 16384, 0.05);
        Settings settings;
        PeakWindow window(texts, nullptr);
        window.prepareBatch(2);
        window.show();
        NormalizeContext context;
        // The window is the engine's progress sink. Index 2 of 2 must reach the title through the
        // engine's stage reports.
        context.progress = &window;
        context.index = 2;
        context.count = 2;

        // SimpleNormalize with default settings normalizes unconditionally to 98%. It must leave
        // both bars full at the end.
        NormalizeOutcome outcome = SimpleNormalize(path, settings, std::nullopt, context);
        QCOMPARE(outcome.code, normalize_result::Modified);
        QCOMPARE(window.windowTitle(), QString("Normalizing - tone.wav, file 2 of 2"));
        QCOMPARE(window.descriptionLine()->text(), QString("Normalizing to 98% unconditionally"));
        QCOMPARE(window.peakValue()->text(), QString("50%"));
        QCOMPARE(window.scanningBar()->value(), 100);
        QCOMPARE(window.normalizingBar()->value(), 100);

        // The skip button ends the file, which stays as it was.
        QTest::mouseClick(window.skipButton(), Qt::LeftButton);
        outcome = SimpleNormalize(path, settings, std::nullopt, context);
        QCOMPARE(outcome.code, normalize_result::Stopped);
        QVERIFY(!window.abortAllRequested());
        // Without this the next run would see the stop flag still raised and stop as well.
        window.clearSkip();

        settings.AdvancedNormalizing = true;
        settings.UseNormalizing = true;
        // The first run changed the tone file, so it is written again to give the advanced engine
        // the same half-scale input.
        test::writeToneWave(path, 44100, 16384, 0.05);
        // The advanced path ends in the modifying stage. Its title keeps "Finding output levels"
        // while the stage line and activity line name the modification.
        outcome = NormalizeWaveFile(path, 1, settings, std::nullopt, context);
        QCOMPARE(outcome.code, normalize_result::Modified);
        QCOMPARE(window.windowTitle(), QString("Finding output levels - tone.wav, file 2 of 2"));
        QCOMPARE(window.descriptionLine()->text(),
                 QString("Changing peak level to 98%. No compression"));
        QCOMPARE(window.stageLine()->text(), QString("Modifying - tone.wav, file 2 of 2"));
        QCOMPARE(window.activityLine()->text(), QString("Modifying..."));
        QCOMPARE(window.scanningBar()->value(), 100);
        QCOMPARE(window.normalizingBar()->value(), 100);
    }

    void theWindowOpensBesideTheMainWindow() {
        QWidget mainWindow;
        mainWindow.setGeometry(100, 100, 500, 300);
        mainWindow.show();
        PeakWindow window(texts, nullptr);
        // With room on the screen, the window's top-left is the main window's frame corner moved
        // by (9, 138).
        window.placeBeside(mainWindow);
        QCOMPARE(window.pos(), mainWindow.frameGeometry().topLeft() + QPoint(9, 138));

        const QRect area = mainWindow.screen()->availableGeometry();
        // The main window is moved close to the screen's right edge. Placed beside it from there,
        // the window is centred on the available area instead, within two pixels.
        mainWindow.move(area.right() - 9 - window.frameGeometry().width() - 50, 100);
        window.placeBeside(mainWindow);
        QVERIFY((window.frameGeometry().center() - area.center()).manhattanLength() <= 2);
    }
};

QTEST_MAIN(PeakWindowTest)
#include "peak_window_test.moc"
