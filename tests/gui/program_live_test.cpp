// The built program on its own X server, driven through the keyboard like a user drives
// it: while a long operation runs, its progress window is painted, its figures move and
// its abort button is taken at once.
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "support/tone_wave.h"
#include "support/x_server_program.h"

using namespace ps;

class ProgramLiveTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> home_;
    std::unique_ptr<QProcess> program_;

    QString music() const { return home_->filePath("music"); }

    // The program as a user starts it, over a slow virtual drive with the demo disc.
    WId start(const std::string& extraSettings = {}) {
        home_ = std::make_unique<QTemporaryDir>();
        QDir(home_->path()).mkpath("music");
        std::ofstream(home_->filePath("platterscoop.ini").toStdString())
            << "[MAIN]\nDestinationDirectory=" << music().toStdString() << "\n"
            << extraSettings;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PLATTERSCOOP_HOME", home_->path());
        environment.insert("XDG_CONFIG_HOME", home_->filePath("config"));
        environment.insert("PLATTERSCOOP_VIRTUAL_DRIVE", "demo");
        environment.insert("PLATTERSCOOP_VIRTUAL_FAULTS", "speed=4");
        program_ = std::make_unique<QProcess>();
        program_->setProcessEnvironment(environment);
        program_->setProcessChannelMode(QProcess::ForwardedChannels);
        program_->start(PS_GUI_PATH, {});
        if (!program_->waitForStarted()) {
            return 0;
        }
        return test::waitForOnlyWindow("^Platterscoop$", 15000);
    }

    void shot(WId window, const char* name) {
        const QByteArray dir = qgetenv("PS_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            test::windowPixels(window).save(QString::fromLocal8Bit(dir) + "/" + name);
        }
    }

    // "E&xit" from the File menu; the program must end by itself.
    void exitProgram(WId mainWindow) {
        test::typeInto(mainWindow, {"alt+f", "x"});
        QVERIFY2(program_->waitForFinished(10000), "the program did not end after E&xit");
        QCOMPARE(program_->exitStatus(), QProcess::NormalExit);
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
    void cleanup() {
        if (program_ && program_->state() != QProcess::NotRunning) {
            program_->kill();
            program_->waitForFinished(5000);
        }
        program_.reset();
        home_.reset();
    }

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
        shot(copying, "live_program_copying.png");
        // The main window repaints too.
        QVERIFY(test::colourCount(test::windowPixels(mainWindow)) > 12);

        test::typeInto(copying, {"alt+a"});
        const qint64 took = test::waitUntilGone("^Copying", 5000);
        QVERIFY2(took >= 0, "Abort all did not end the grab");
        QVERIFY2(took < 2000,
                 qPrintable(QString("the grab ended %1 ms after Abort all").arg(took)));
        shot(mainWindow, "live_program_after_abort.png");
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
        shot(settings, "live_program_access_mscdex.png");
        test::typeInto(settings, {"Return"});
        QVERIFY(test::waitUntilGone("^General Settings$", 5000) >= 0);

        test::typeInto(mainWindow, {"alt+c", "g"});
        const WId copying = test::waitForWindow("^Copying", 10000);
        QVERIFY2(copying != 0, "no Copying window");
        QThread::msleep(500);
        checkAlive(copying, "the Copying window");
        shot(copying, "live_program_copying_mscdex.png");
        test::typeInto(copying, {"alt+a"});
        const qint64 took = test::waitUntilGone("^Copying", 5000);
        QVERIFY2(took >= 0 && took < 2000, qPrintable(QString("took %1 ms").arg(took)));
        exitProgram(mainWindow);
        QVERIFY2(musicFiles().isEmpty(), qPrintable(musicFiles().join(", ")));
        std::ifstream ini(home_->filePath("platterscoop.ini").toStdString());
        const std::string saved{std::istreambuf_iterator<char>(ini), {}};
        QVERIFY2(saved.find("AccessMode=MSCDEX") != std::string::npos, saved.c_str());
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
        shot(peak, "live_program_peak.png");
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
        shot(window, "live_program_checksum.png");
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
        shot(window, "live_program_compare.png");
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
        const QString chosen = home_->filePath("chosen");
        QDir().mkpath(chosen);
        const QString dropped = home_->filePath("dropped");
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
        shot(window, "live_program_general_settings.png");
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

        QFile ini(home_->filePath("platterscoop.ini"));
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
        shot(window, "live_program_normalize_batch.png");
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
        shot(wait, "live_program_encoder_wait.png");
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
