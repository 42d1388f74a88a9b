// The built program records the line input on its own X server, driven through the
// keyboard: the line-in window hears the virtual card play a tone at a real card's pace,
// stays painted and answers its buttons while it records, and Stop leaves a wave file as
// long as the take.
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QTest>
#include <QTime>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <signal.h>

#include "support/live_program.h"
#include "support/tone_wave.h"
#include "support/x_server_program.h"

using namespace ps;

class LineInLiveTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<test::LiveProgram> program_;

    QString music() const { return program_->music(); }

    // Noise at a third of full scale and silence in turn, `pieces` of (seconds, loud).
    static void writePieces(const std::string& path,
                            const std::vector<std::pair<double, bool>>& pieces) {
        std::vector<std::int16_t> samples;
        std::uint32_t seed = 7;
        for (const auto& [seconds, loud] : pieces) {
            for (long i = 0; i < static_cast<long>(seconds * 44100) * 2; ++i) {
                seed = seed * 1103515245U + 12345U;
                samples.push_back(
                    loud ? static_cast<std::int16_t>(static_cast<int>(seed >> 16) % 22001 - 11000)
                         : std::int16_t{0});
            }
        }
        const auto data = static_cast<std::uint32_t>(samples.size() * 2);
        const std::uint32_t header[] = {0x46464952, 36 + data,  0x45564157, 0x20746d66,
                                        16,         0x00020001, 44100,      176400,
                                        0x00100004, 0x61746164, data};
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(header), sizeof header);
        out.write(reinterpret_cast<const char*>(samples.data()), data);
    }

    // The largest magnitude of a wave file's samples.
    static int wavePeak(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        in.seekg(44);
        std::int16_t sample = 0;
        int peak = 0;
        while (in.read(reinterpret_cast<char*>(&sample), 2)) {
            peak = std::max(peak, std::abs(static_cast<int>(sample)));
        }
        return peak;
    }

    WId start(const std::string& extraSettings,
              const std::vector<std::pair<double, bool>>& pieces = {}) {
        program_ = std::make_unique<test::LiveProgram>();
        const std::string tone = program_->path("tone.wav").toStdString();
        if (pieces.empty()) {
            // A minute of a steady tone at a third of full scale.
            test::writeToneWave(tone, 44100 * 60, 11000, 0.06);
        } else {
            writePieces(tone, pieces);
        }
        return program_->start("DisplayTipOfTheDay=0\nDefaultInputSoundCard=virtual:" + tone +
                               "\n" + extraSettings);
    }

    void shot(WId window, const char* name) { test::screenshotOf(window, name); }

    // "&Line in sampling..." from the File menu. On a loaded machine the splash window
    // (of the same title) may still stand for the main window, or the menu may open after
    // its item's key was typed: each try looks for the main window again and waits longer.
    static WId openLineIn(WId mainWindow) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            test::typeInto(mainWindow, {"alt+f"});
            QThread::msleep(700 * (attempt + 1));
            test::typeInto(mainWindow, {"l"});
            if (const WId window = test::waitForWindow("^Line in Sampling$", 6000)) {
                return window;
            }
            test::typeInto(mainWindow, {"Escape", "Escape"});
            if (const WId again = test::waitForOnlyWindow("^Platterscoop$", 5000)) {
                mainWindow = again;
            }
        }
        return 0;
    }

    // Pictures of the window within `ms` that differ from each other.
    static int framesWithin(WId window, int ms) {
        QList<QImage> seen;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            const QImage now = test::windowPixels(window);
            if (!seen.contains(now)) {
                seen << now;
            }
            QThread::msleep(100);
        }
        return static_cast<int>(seen.size());
    }

    // The right quarter of the window's button row, where the last buttons stand.
    static QImage buttonRowEnd(WId window) {
        const QImage whole = test::windowPixels(window);
        return whole.copy(whole.width() * 3 / 4, whole.height() - 40, whole.width() / 4, 40);
    }

    // The different pictures within `ms` of the right end of the button row.
    static QList<QImage> buttonRowEndsWithin(WId window, int ms) {
        QList<QImage> seen;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            const QImage end = buttonRowEnd(window);
            if (!seen.contains(end)) {
                seen << end;
            }
            QThread::msleep(100);
        }
        return seen;
    }

    // The length in seconds that a wave file's header gives, and that its size confirms.
    static double waveSeconds(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        char header[44] = {};
        in.read(header, sizeof header);
        std::uint32_t data = 0;
        std::memcpy(&data, header + 40, 4);
        if (std::filesystem::file_size(path) != data + 44U) {
            return -1;
        }
        return data / 176400.0;
    }

  private slots:
    void cleanup() { program_.reset(); }

    void aManualTakeRecordsWhileTheWindowStaysAliveAndStopKeepsIt() {
        PS_ON_OWN_X_SERVER();
        const WId main = start("LineInRecordMode=MANUAL\n");
        QVERIFY2(main != 0, "the main window did not appear");
        const WId window = openLineIn(main);
        QVERIFY2(window != 0, "the line-in window did not open");
        QVERIFY2(test::visibleWindow("^Platterscoop$") == 0,
                 "the main window stays on screen beside the line-in window");
        QThread::msleep(1000);
        shot(window, "line-in-monitoring.png");
        QVERIFY2(test::colourCount(test::windowPixels(window)) > 12, "the window is not painted");

        QElapsedTimer take;
        test::typeInto(window, {"alt+r"});
        take.start();
        // The elapsed time and the blinking mark move while the take runs.
        QThread::msleep(1500);
        QVERIFY2(framesWithin(window, 2500) >= 3, "the window does not move while it records");
        shot(window, "line-in-recording.png");
        QVERIFY2(!QDir(music()).entryList({"temp-take-*.wav"}).isEmpty(),
                 "nothing is being written");
        test::typeInto(window, {"alt+s"});
        const double tookSeconds = take.elapsed() / 1000.0;
        QThread::msleep(800);
        shot(window, "line-in-stopped.png");

        const std::filesystem::path track = (music() + "/Track 1.wav").toStdString();
        QVERIFY2(std::filesystem::exists(track), "Stop left no Track 1.wav");
        QVERIFY2(QDir(music()).entryList({"temp-take-*.wav"}).isEmpty(),
                 "the temporary take stays behind");
        const double seconds = waveSeconds(track);
        // The take plus two buffers of pre-roll, less what the keys took to arrive.
        QVERIFY2(seconds > tookSeconds - 1.0 && seconds < tookSeconds + 1.0,
                 qPrintable(
                     QString("the file holds %1 s of a %2 s take").arg(seconds).arg(tookSeconds)));

        // Close gives the main window back; the program then ends as usual.
        test::typeInto(window, {"alt+c"});
        QVERIFY2(test::waitUntilGone("^Line in Sampling$", 5000) >= 0, "Close left the window");
        const WId back = test::waitForWindow("^Platterscoop$", 5000);
        QVERIFY2(back != 0, "the main window did not come back");
        test::typeInto(back, {"alt+f", "x"});
        QVERIFY2(program_->process().waitForFinished(10000), "the program did not end after E&xit");
    }

    void abortThrowsTheTakeAway() {
        PS_ON_OWN_X_SERVER();
        const WId main = start("LineInRecordMode=MANUAL\n");
        QVERIFY(main != 0);
        const WId window = openLineIn(main);
        QVERIFY(window != 0);
        test::typeInto(window, {"alt+r"});
        QThread::msleep(1500);
        QVERIFY2(!QDir(music()).entryList({"temp-take-*.wav"}).isEmpty(),
                 "nothing is being written");
        test::typeInto(window, {"alt+a"});
        QThread::msleep(800);
        QVERIFY2(QDir(music()).entryList(QDir::Files).isEmpty(),
                 qPrintable("Abort kept " + QDir(music()).entryList(QDir::Files).join(", ")));
        test::typeInto(window, {"alt+c"});
        QVERIFY(test::waitUntilGone("^Line in Sampling$", 5000) >= 0);
    }

    // SIGTERM with the window open, idle or while it records: a running take is kept as
    // Stop keeps it, and the program ends as it ends at Exit, writing its settings.
    void aTerminationSignalKeepsTheTakeAndEndsTheProgram() {
        PS_ON_OWN_X_SERVER();
        for (const bool recording : {false, true}) {
            const WId main = start("LineInRecordMode=MANUAL\n");
            QVERIFY(main != 0);
            const WId window = openLineIn(main);
            QVERIFY(window != 0);
            QElapsedTimer take;
            if (recording) {
                test::typeInto(window, {"alt+r"});
                take.start();
            }
            QThread::msleep(2500);
            const double tookSeconds = take.isValid() ? take.elapsed() / 1000.0 : 0;
            ::kill(static_cast<pid_t>(program_->process().processId()), SIGTERM);
            QVERIFY2(program_->process().waitForFinished(10000),
                     recording ? "the program went on after the signal while recording"
                               : "the program went on after the signal");
            QCOMPARE(program_->process().exitStatus(), QProcess::NormalExit);
            QCOMPARE(program_->process().exitCode(), 0);
            // The settings were written: the window's own keys are in the file now.
            std::ifstream ini(program_->path("platterscoop.ini").toStdString());
            const std::string settings((std::istreambuf_iterator<char>(ini)),
                                       std::istreambuf_iterator<char>());
            QVERIFY2(settings.find("SplitTrackSensitivity=") != std::string::npos,
                     settings.c_str());
            const std::filesystem::path track = (music() + "/Track 1.wav").toStdString();
            QCOMPARE(std::filesystem::exists(track), recording);
            if (recording) {
                const double seconds = waveSeconds(track);
                QVERIFY2(seconds > tookSeconds - 1.5 && seconds < tookSeconds + 1.5,
                         qPrintable(QString("%1 s of a %2 s take").arg(seconds).arg(tookSeconds)));
            }
        }
    }

    // SIGTERM while a take is being encoded by a slow external encoder: the batch is
    // aborted, the window closes once it has returned, and the wave stays.
    void aTerminationSignalDuringTheEncodingEndsTheProgramCleanly() {
        PS_ON_OWN_X_SERVER();
        program_ = std::make_unique<test::LiveProgram>();
        const QString encoder = program_->path("slow-encoder");
        std::ofstream(encoder.toStdString()) << "#!/bin/sh\nsleep 60\n";
        QFile::setPermissions(encoder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const std::string tone = program_->path("tone.wav").toStdString();
        test::writeToneWave(tone, 44100 * 60, 11000, 0.06);
        const WId main = program_->start(
            "DisplayTipOfTheDay=0\nDefaultInputSoundCard=virtual:" + tone +
            "\nLineInRecordMode=MANUAL\nUseNormalizing=0\nUseL3enc=1\nInternalCodec=0\n"
            "L3encFilename=" +
            encoder.toStdString() + "\n");
        QVERIFY(main != 0);
        const WId window = openLineIn(main);
        QVERIFY(window != 0);
        test::typeInto(window, {"alt+r"});
        QThread::msleep(2000);
        test::typeInto(window, {"alt+s"});
        QThread::msleep(800);
        test::typeInto(window, {"alt+e"});
        const WId wait = test::waitForWindow("^Waiting for external", 10000);
        QVERIFY2(wait != 0, "the encoder did not start");
        ::kill(static_cast<pid_t>(program_->process().processId()), SIGTERM);
        QVERIFY2(program_->process().waitForFinished(15000), "the program did not end");
        QCOMPARE(program_->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program_->process().exitCode(), 0);
        QVERIFY(QFileInfo::exists(music() + "/Track 1.wav"));
    }

    void aSplitTrackIsNormalizedWhenItsCountdownRunsOut() {
        PS_ON_OWN_X_SERVER();
        const WId main = start(
            "LineInRecordMode=AUTO SPLIT TRACKS\nTracksAreAtLeast35Seconds=0\nUseNormalizing=1\n",
            {{1, false}, {4, true}, {40, false}});
        QVERIFY(main != 0);
        const WId window = openLineIn(main);
        QVERIFY(window != 0);
        test::typeInto(window, {"alt+r"});
        const QImage rowWithoutCountdown = buttonRowEnd(window);
        // The sound starts after a second and the pause cuts it 4/3 s into the silence.
        const std::filesystem::path track = (music() + "/Track 1.wav").toStdString();
        QElapsedTimer wait;
        wait.start();
        while (!std::filesystem::exists(track) && wait.elapsed() < 15000) {
            QThread::msleep(100);
        }
        QVERIFY2(std::filesystem::exists(track), "the pause did not end the track");
        // The file is stored before the window shows the split: on a loaded machine the
        // countdown's button appears (and the row makes room for it) a moment later.
        while (buttonRowEnd(window) == rowWithoutCountdown && wait.elapsed() < 20000) {
            QThread::msleep(100);
        }
        QVERIFY2(buttonRowEnd(window) != rowWithoutCountdown, "no countdown button appeared");
        // The countdown counts on its button from 10 s down; the buttons to its right
        // stay where they are.
        const QList<QImage> rightButtons = buttonRowEndsWithin(window, 2500);
        shot(window, "line-in-split-countdown-start.png");
        QVERIFY2(rightButtons.size() == 1,
                 qPrintable(QString("the button row moved %1 times during the countdown")
                                .arg(rightButtons.size() - 1)));
        const double seconds = waveSeconds(track);
        QVERIFY2(seconds > 4.5 && seconds < 6.5, qPrintable(QString::number(seconds)));
        QCOMPARE(wavePeak(track), 11000);
        QThread::msleep(2000);
        shot(window, "line-in-split-countdown.png");
        // Ten seconds after the cut the recording is normalized.
        wait.restart();
        while (wavePeak(track) == 11000 && wait.elapsed() < 20000) {
            QThread::msleep(250);
        }
        QVERIFY2(wavePeak(track) > 20000,
                 qPrintable(QString("the peak stays at %1").arg(wavePeak(track))));
        QThread::msleep(500);
        shot(window, "line-in-after-normalizing.png");
        test::typeInto(window, {"alt+c"});
        QVERIFY(test::waitUntilGone("^Line in Sampling$", 5000) >= 0);
    }

    void aScheduledEntryRecordsAtItsTimeWithItsFades() {
        PS_ON_OWN_X_SERVER();
        // An every-day entry 12 s long, due a few seconds after the window opens: it reads
        // Auto.Tim when it first opens. An entry that is already due when the window opens
        // is recorded from then on only, so on a machine too loaded to open the window and
        // take its first pass over the schedule well before the entry, the program starts
        // again with more time before it.
        WId window = 0;
        int lead = 0;
        for (int attempt = 0; attempt < 2 && window == 0; ++attempt) {
            lead = 15 + 15 * attempt;
            const WId main = start("LineInRecordMode=TIME SCHEDULED\nAutoLoadTimes=1\n");
            QVERIFY(main != 0);
            QDateTime due = QDateTime::currentDateTime().addSecs(lead);
            due.setTime(QTime(due.time().hour(), due.time().minute(), due.time().second()));
            std::ofstream(program_->path("Auto.Tim").toStdString())
                << "[TIMES]\nTime 1=" << due.toString("HH:mm:ss").toStdString()
                << "\nLength 1=00:12\n";
            window = openLineIn(main);
            QVERIFY(window != 0);
            if (QDateTime::currentDateTime().msecsTo(due) < 4000) {
                window = 0;
            }
        }
        QVERIFY2(window != 0, "the window never opened before its entry was due");
        shot(window, "line-in-schedule-waiting.png");
        const std::filesystem::path track = (music() + "/Track 1.wav").toStdString();
        QElapsedTimer wait;
        wait.start();
        while (!std::filesystem::exists(track) && wait.elapsed() < (lead + 30) * 1000) {
            QThread::msleep(200);
        }
        QVERIFY2(std::filesystem::exists(track), "the schedule recorded nothing");
        // 9 s timed, then 23 buffers (3 s) of fade-out; the passes come every 500 ms.
        const double seconds = waveSeconds(track);
        QVERIFY2(seconds > 11 && seconds < 13.5, qPrintable(QString::number(seconds)));
        // It fades in from silence and out to it.
        std::ifstream in(track, std::ios::binary);
        std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * 44100) * 2);
        in.seekg(44);
        in.read(reinterpret_cast<char*>(samples.data()),
                static_cast<std::streamsize>(samples.size() * 2));
        const auto peakOf = [](auto first, auto last) {
            int peak = 0;
            for (auto it = first; it != last; ++it) {
                peak = std::max(peak, std::abs(static_cast<int>(*it)));
            }
            return peak;
        };
        QVERIFY(peakOf(samples.begin(), samples.begin() + 4000) < 200);
        QVERIFY(peakOf(samples.end() - 4000, samples.end()) < 200);
        QVERIFY(peakOf(samples.begin() + 44100 * 8, samples.begin() + 44100 * 10) > 10000);
        shot(window, "line-in-schedule-done.png");
        test::typeInto(window, {"alt+c"});
        QVERIFY(test::waitUntilGone("^Line in Sampling$", 5000) >= 0);
    }
};

QTEST_MAIN(LineInLiveTest)
#include "line_in_live_test.moc"
