// The built program on its own X server, driven through the keyboard like a user drives
// it: while a long operation runs, its progress window is painted, its figures move and
// its abort button is taken at once.
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/live_program.h"
#include "support/tone_wave.h"
#include "support/x_server_program.h"

using namespace ps;

class ProgramLiveTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<test::LiveProgram> program_;

    QString music() const { return program_->music(); }

    // The program as a user starts it, over a slow virtual drive with the demo disc.
    WId start(const std::string& extraSettings = {}) {
        program_ = std::make_unique<test::LiveProgram>();
        return program_->start(extraSettings, {{"PLATTERSCOOP_VIRTUAL_FAULTS", "speed=4"}});
    }

    // "E&xit" from the File menu; the program must end by itself.
    void exitProgram(WId mainWindow) {
        QVERIFY2(program_->exitFromMenu(mainWindow), "the program did not end after E&xit");
    }

    QStringList musicFiles() const {
        QStringList found;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(music().toStdString())) {
            if (entry.is_regular_file()) {
                found << QString::fromStdString(entry.path().filename().string());
            }
        }
        return found;
    }

    // A disc image of two tracks, of 8 s and 2 s of noise that is never silent, in the
    // program's home; the path of its cue sheet.
    static QString writeShortNoisyDisc(const test::LiveProgram& program) {
        std::vector<std::int16_t> samples((8 + 2) * 44100 * 2);
        std::uint32_t seed = 11;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            seed = seed * 1103515245U + 12345U;
            const int level = 1000 + static_cast<int>(seed >> 16) % 8000;
            samples[i] = static_cast<std::int16_t>(i % 3 == 0 ? -level : level);
        }
        std::ofstream(program.path("disc.bin").toStdString(), std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()),
                   static_cast<std::streamsize>(samples.size() * 2));
        std::ofstream(program.path("disc.cue").toStdString())
            << "FILE \"disc.bin\" BINARY\n"
               "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
               "  TRACK 02 AUDIO\n    INDEX 01 00:08:00\n";
        return program.path("disc.cue");
    }

    // A long operation's window: painted with its widgets, and its figures move.
    void checkAlive(WId window, const char* name) {
        const QImage first = test::windowPixels(window);
        QVERIFY2(
            test::colourCount(first) > 12,
            qPrintable(
                QString("%1 is not painted (%2 colours)").arg(name).arg(test::colourCount(first))));
        QImage later;
        for (int i = 0; i < 20 && (later.isNull() || later == first); ++i) {
            QThread::msleep(150);
            later = test::windowPixels(window);
        }
        QVERIFY2(later != first, qPrintable(QString("%1 does not move").arg(name)));
    }

    // How many different pictures the window shows within `ms`: a text cursor blinks
    // between two, a running operation's figures make more.
    static int framesWithin(WId window, int ms) {
        QList<QImage> seen;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            const QImage now = test::windowPixels(window);
            if (!seen.contains(now)) {
                seen << now;
            }
            QThread::msleep(60);
        }
        return static_cast<int>(seen.size());
    }

  private slots:
    void cleanup() { program_.reset(); }

    void aGrabKeepsTheCopyingWindowAliveAndAbortAllEndsIt() {
        PS_ON_OWN_X_SERVER();
        const WId mainWindow = start();
        QVERIFY2(mainWindow != 0, "no main window");
        // "&Grab!" from the CD menu.
        test::typeInto(mainWindow, {"alt+c", "g"});
        const WId copying = test::waitForWindow("^Copying", 10000);
        QVERIFY2(copying != 0, "no Copying window");
        QThread::msleep(500);
        checkAlive(copying, "the Copying window");
        test::screenshotOf(copying, "live_program_copying.png");
        // The main window repaints too.
        QVERIFY(test::colourCount(test::windowPixels(mainWindow)) > 12);

        test::typeInto(copying, {"alt+a"});
        const qint64 took = test::waitUntilGone("^Copying", 5000);
        QVERIFY2(took >= 0, "Abort all did not end the grab");
        QVERIFY2(took < 2000,
                 qPrintable(QString("the grab ended %1 ms after Abort all").arg(took)));
        test::screenshotOf(mainWindow, "live_program_after_abort.png");
        // The aborted track is stored nowhere, and no working file is left behind.
        exitProgram(mainWindow);
        QVERIFY2(musicFiles().isEmpty(), qPrintable(musicFiles().join(", ")));
    }

    // The access page of General Settings chooses MSCDEX, read by the helper library
    // built beside the program; a grab through it keeps the Copying window alive and
    // Abort all ends it.
    void aGrabThroughTheHelperChosenOnTheAccessPageCanBeAbortedAll() {
        PS_ON_OWN_X_SERVER();
        const WId mainWindow = start("DisplayTipOfTheDay=False\n");
        QVERIFY2(mainWindow != 0, "no main window");
        test::typeInto(mainWindow, {"alt+s", "g"});
        const WId settings = test::waitForWindow("^General Settings$", 5000);
        QVERIFY2(settings != 0, "no General Settings");
        // From the directory field to the notebook's tabs, on to the last one, and the
        // MSCDEX box on its tab.
        test::typeInto(settings, {"Tab", "Tab", "Right", "Right", "Right", "Right", "Right",
                                  "Right", "alt+m"});
        test::screenshotOf(settings, "live_program_access_mscdex.png");
        test::typeInto(settings, {"Return"});
        QVERIFY(test::waitUntilGone("^General Settings$", 5000) >= 0);

        test::typeInto(mainWindow, {"alt+c", "g"});
        const WId copying = test::waitForWindow("^Copying", 10000);
        QVERIFY2(copying != 0, "no Copying window");
        QThread::msleep(500);
        checkAlive(copying, "the Copying window");
        test::screenshotOf(copying, "live_program_copying_mscdex.png");
        test::typeInto(copying, {"alt+a"});
        const qint64 took = test::waitUntilGone("^Copying", 5000);
        QVERIFY2(took >= 0 && took < 2000, qPrintable(QString("took %1 ms").arg(took)));
        exitProgram(mainWindow);
        QVERIFY2(musicFiles().isEmpty(), qPrintable(musicFiles().join(", ")));
        std::ifstream ini(program_->path("platterscoop.ini").toStdString());
        const std::string saved{std::istreambuf_iterator<char>(ini), {}};
        QVERIFY2(saved.find("AccessMode=MSCDEX") != std::string::npos, saved.c_str());
    }

    // The analog mode plays a disc image of a few seconds on the virtual drive and records
    // it through the card that hears the drive, in real time: the Copying window (named
    // "Sampling" in this mode) is painted and its figures move, and Alt+A ends the grab
    // at once, with the working file deleted and the row saying it was aborted.
    void anAnalogGrabKeepsItsWindowAliveAndAbortAllEndsIt() {
        PS_ON_OWN_X_SERVER();
        program_ = std::make_unique<test::LiveProgram>();
        const QString cue = writeShortNoisyDisc(*program_);
        const WId mainWindow =
            program_->start("DisplayTipOfTheDay=0\nAccessMode=ANALOG\nUseL3enc=0\n",
                            {{"PLATTERSCOOP_VIRTUAL_DRIVE", cue}});
        QVERIFY2(mainWindow != 0, "no main window");
        test::typeInto(mainWindow, {"alt+c", "g"});
        const WId sampling = test::waitForWindow("^Sampling", 10000);
        QVERIFY2(sampling != 0, "no Sampling window");
        QThread::msleep(500);
        checkAlive(sampling, "the Sampling window");
        test::screenshotOf(sampling, "live_program_sampling.png");
        // The rip writes its own temporary wave, "temp-" and six characters.
        QVERIFY2(!QDir(music()).entryList({"temp-??????.wav"}).isEmpty(),
                 qPrintable("no temporary wave among: " + musicFiles().join(", ")));

        // The window took the keyboard as it appeared: Alt+A goes to it, with no window
        // manager to hand it over.
        QElapsedTimer focusing;
        focusing.start();
        while (test::xdotool({"getwindowfocus"}) != QString::number(sampling) &&
               focusing.elapsed() < 2000) {
            QThread::msleep(100);
        }
        QCOMPARE(test::xdotool({"getwindowfocus"}), QString::number(sampling));
        test::xdotool({"key", "--clearmodifiers", "alt+a"});
        const qint64 took = test::waitUntilGone("^Sampling", 5000);
        QVERIFY2(took >= 0, "Abort all did not end the analog grab");
        QVERIFY2(took < 2000,
                 qPrintable(QString("the analog grab ended %1 ms after Abort all").arg(took)));
        QVERIFY(QDir(music()).entryList({"temp-??????.wav"}).isEmpty());
        // "Copy &track list to clipboard": the first track's row tells of the abort.
        QString list;
        QElapsedTimer clock;
        clock.start();
        while (!list.contains("Aborted") && clock.elapsed() < 5000) {
            test::typeInto(mainWindow, {"alt+f", "t"});
            QThread::msleep(300);
            list = QGuiApplication::clipboard()->text();
        }
        const QStringList rows = list.split(QRegularExpression("\\r?\\n"));
        QVERIFY2(rows.size() > 3 && rows[2].contains("Aborted"), qPrintable(list));
        exitProgram(mainWindow);
        QVERIFY2(musicFiles().isEmpty(), qPrintable(musicFiles().join(", ")));
    }

    void normalizingKeepsThePeakWindowsAbortUsable() {
        PS_ON_OWN_X_SERVER();
        const WId mainWindow = start();
        QVERIFY2(mainWindow != 0, "no main window");
        // Long enough that the scan is still running when the abort comes.
        const QString song = QDir(music()).filePath("song.wav");
        test::writeToneWave(song.toStdString(), 44100 * 1200, 3000.0, 0.05);
        const QByteArray before = QFileInfo(song).lastModified().toString().toLatin1();
        test::typeInto(mainWindow, {"alt+f", "n"});
        const WId dialog = test::waitForWindow("^Select file", 5000);
        QVERIFY2(dialog != 0, "no file dialog");
        test::typeText(dialog, song);
        test::typeInto(dialog, {"Return"});
        const WId peak = test::waitForWindow("Finding|Normalizing|Checking|Modifying", 10000);
        QVERIFY2(peak != 0, "no peak window");
        checkAlive(peak, "the peak window");
        test::screenshotOf(peak, "live_program_peak.png");
        test::typeInto(peak, {"alt+a"});
        const qint64 took = test::waitUntilGone("Finding|Normalizing|Checking|Modifying", 5000);
        QVERIFY2(took >= 0 && took < 2000, qPrintable(QString("took %1 ms").arg(took)));
        exitProgram(mainWindow);
        QCOMPARE(QFileInfo(song).lastModified().toString().toLatin1(), before);
    }

    void theChecksumWindowMovesWhileItCalculatesAndEscStopsIt() {
        PS_ON_OWN_X_SERVER();
        const WId mainWindow = start();
        QVERIFY2(mainWindow != 0, "no main window");
        const QString song = QDir(music()).filePath("song.wav");
        test::writeToneWave(song.toStdString(), 44100 * 1200, 3000.0, 0.05);
        test::typeInto(mainWindow, {"alt+f", "a"});
        const WId window = test::waitForWindow("^Calculate checksum$", 5000);
        QVERIFY2(window != 0, "no checksum window");
        test::typeText(window, song);
        test::typeInto(window, {"alt+s"});
        checkAlive(window, "the checksum window");
        test::screenshotOf(window, "live_program_checksum.png");
        test::typeInto(window, {"Escape"});
        const qint64 took = test::waitUntilGone("^Calculate checksum$", 5000);
        QVERIFY2(took >= 0 && took < 2000, qPrintable(QString("took %1 ms").arg(took)));
        exitProgram(mainWindow);
    }

    void theCompareWindowMovesWhileItComparesAndStopKeepsItOpen() {
        PS_ON_OWN_X_SERVER();
        const WId mainWindow = start("DisplayTipOfTheDay=False\n");
        QVERIFY2(mainWindow != 0, "no main window");
        // Two equal rips of silence, sparse, so that the comparison reads for seconds
        // without filling the disk.
        const QString first = QDir(music()).filePath("first.wav");
        const QString second = QDir(music()).filePath("second.wav");
        for (const QString& path : {first, second}) {
            test::writeToneWave(path.toStdString(), 44100, 3000.0, 0.0);
            std::filesystem::resize_file(path.toStdString(), std::uintmax_t{3} << 30);
        }
        test::typeInto(mainWindow, {"alt+f", "c"});
        const WId window = test::waitForWindow("^Compare two files$", 5000);
        QVERIFY2(window != 0, "no compare window");
        test::typeText(window, first);
        test::typeInto(window, {"Tab", "Tab"});
        test::typeText(window, second);
        test::typeInto(window, {"alt+s"});
        checkAlive(window, "the compare window");
        test::screenshotOf(window, "live_program_compare.png");
        QVERIFY2(framesWithin(window, 1500) > 2, "the compare window's figures stand still");
        // "&Stop" ends the comparison; the window stays for the next one.
        test::typeInto(window, {"alt+s"});
        QThread::msleep(500);
        QVERIFY2(framesWithin(window, 1500) <= 2, "the comparison goes on after Stop");
        QVERIFY(test::visibleWindow("^Compare two files$") != 0);
        test::typeInto(window, {"Escape"});
        QVERIFY(test::waitUntilGone("^Compare two files$", 5000) >= 0);
        exitProgram(mainWindow);
    }

    void generalSettingsOkWritesTheBrowsedDirectoryAndEscDropsIt() {
        PS_ON_OWN_X_SERVER();
        const WId mainWindow = start("DisplayTipOfTheDay=False\n");
        QVERIFY2(mainWindow != 0, "no main window");
        const QString chosen = program_->path("chosen");
        QDir().mkpath(chosen);
        const QString dropped = program_->path("dropped");
        QDir().mkpath(dropped);
        // "&General settings...", "&Browse..." and the directory typed into its path.
        const auto browseTo = [](WId settings, const QString& directory) {
            test::typeInto(settings, {"alt+b"});
            const WId select = test::waitForWindow("^Select Directory$", 5000);
            QVERIFY2(select != 0, "no Select Directory");
            test::typeInto(select, {"ctrl+a"});
            test::typeText(select, directory);
            test::typeInto(select, {"Return"});
            QVERIFY(test::waitUntilGone("^Select Directory$", 5000) >= 0);
        };
        test::typeInto(mainWindow, {"alt+s", "g"});
        WId window = test::waitForWindow("^General Settings$", 5000);
        QVERIFY2(window != 0, "no General Settings");
        QThread::msleep(300);
        QVERIFY(test::colourCount(test::windowPixels(window)) > 12);
        test::screenshotOf(window, "live_program_general_settings.png");
        browseTo(window, chosen);
        test::typeInto(window, {"Return"});
        QVERIFY2(test::waitUntilGone("^General Settings$", 5000) >= 0, "OK did not close it");

        test::typeInto(mainWindow, {"alt+s", "g"});
        window = test::waitForWindow("^General Settings$", 5000);
        QVERIFY2(window != 0, "General Settings did not open again");
        browseTo(window, dropped);
        test::typeInto(window, {"Escape"});
        QVERIFY2(test::waitUntilGone("^General Settings$", 5000) >= 0, "Esc did not close it");
        exitProgram(mainWindow);

        QFile ini(program_->path("platterscoop.ini"));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QString written = QString::fromLocal8Bit(ini.readAll());
        QVERIFY2(written.contains("DestinationDirectory=" + chosen), qPrintable(written));
    }

    void theNormalizationBatchMovesWhileItTestsAndEscStopsIt() {
        PS_ON_OWN_X_SERVER();
        const WId mainWindow = start("DisplayTipOfTheDay=False\n");
        QVERIFY2(mainWindow != 0, "no main window");
        const QString song = QDir(music()).filePath("song.wav");
        test::writeToneWave(song.toStdString(), 44100 * 1200, 3000.0, 0.05);
        test::typeInto(mainWindow, {"alt+s", "n"});
        const WId simple = test::waitForWindow("^Normalizing$", 5000);
        QVERIFY2(simple != 0, "no normalization settings");
        // "&Advanced", then "&Add..." and the file.
        test::typeInto(simple, {"alt+a"});
        const WId window = test::waitForWindow("^Normalize/Compression advanced settings$", 5000);
        QVERIFY2(window != 0, "no advanced layout");
        test::typeInto(window, {"alt+a"});
        const WId dialog = test::waitForWindow("^Select file", 5000);
        QVERIFY2(dialog != 0, "no file dialog");
        test::typeText(dialog, song);
        test::typeInto(dialog, {"Return"});
        QVERIFY(test::waitUntilGone("^Select file", 5000) >= 0);
        // "&Test": the window's title names the file while the engine runs.
        test::typeInto(window, {"alt+t"});
        QVERIFY2(test::waitForWindow("^Checking output levels", 5000) != 0,
                 "the test did not start");
        checkAlive(window, "the normalization settings");
        test::screenshotOf(window, "live_program_normalize_batch.png");
        test::typeInto(window, {"Escape"});
        const qint64 took = test::waitUntilGone("^Checking output levels", 5000);
        QVERIFY2(took >= 0 && took < 2000, qPrintable(QString("took %1 ms").arg(took)));
        // Esc stopped the run; the window stays for the next one.
        QVERIFY(test::visibleWindow("^Normalize/Compression advanced settings$") != 0);
        test::typeInto(window, {"Escape"});
        QVERIFY(test::waitUntilGone("^Normalize/Compression", 5000) >= 0);
        exitProgram(mainWindow);
    }

    void anEncoderWaitCanBeAbortedFromItsWindow() {
        PS_ON_OWN_X_SERVER();
        // An encoder that takes its time.
        QTemporaryDir tools;
        const QString encoder = tools.filePath("slow-encoder");
        std::ofstream(encoder.toStdString()) << "#!/bin/sh\nsleep 60\n";
        QFile::setPermissions(encoder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const WId mainWindow =
            start("L3encFilename=" + encoder.toStdString() + "\nInternalCodec=False\n");
        QVERIFY2(mainWindow != 0, "no main window");
        const QString song = QDir(music()).filePath("song.wav");
        test::writeToneWave(song.toStdString(), 44100 * 5, 3000.0, 0.05);
        test::typeInto(mainWindow, {"alt+f", "m"});
        const WId dialog = test::waitForWindow("^Select file", 5000);
        QVERIFY2(dialog != 0, "no file dialog");
        test::typeText(dialog, song);
        test::typeInto(dialog, {"Return"});
        const WId wait = test::waitForWindow("^Waiting for external", 10000);
        QVERIFY2(wait != 0, "no waiting window");
        QVERIFY(test::colourCount(test::windowPixels(wait)) > 12);
        test::screenshotOf(wait, "live_program_encoder_wait.png");
        test::typeInto(wait, {"alt+a"});
        const qint64 took = test::waitUntilGone("^Waiting for external", 5000);
        QVERIFY2(took >= 0 && took < 2000, qPrintable(QString("took %1 ms").arg(took)));
        exitProgram(mainWindow);
        // The wave file is kept; nothing half-made is left.
        QCOMPARE(musicFiles(), QStringList{"song.wav"});
    }
};

QTEST_MAIN(ProgramLiveTest)
#include "program_live_test.moc"
