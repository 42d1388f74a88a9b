// The built program under a small window manager (openbox), as on a desktop: wave files
// dragged from another program and dropped on the main window open "Select what to do".
// Without a window manager X hands the drag straight to the window under the pointer, so
// only this shows that the drop also arrives through one. And the manager's frame around
// each window is counted when a window is kept on the screen.
#include <QApplication>
#include <QDrag>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMap>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <QWidget>

#include "support/live_program.h"
#include "support/tone_wave.h"
#include "support/x_server_program.h"

using namespace ps;

namespace {

// Whether a window manager announces itself on the root window.
bool windowManagerRuns() {
    QProcess run;
    run.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
    run.waitForFinished(5000);
    return run.readAllStandardOutput().contains("window id");
}

// Starts openbox on the test's X server and waits until it manages the screen.
bool startOpenbox(QProcess& manager) {
    const QString openbox = QStandardPaths::findExecutable("openbox");
    if (openbox.isEmpty()) {
        return false;
    }
    manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    manager.start(openbox, {"--sm-disable"});
    return manager.waitForStarted() && QTest::qWaitFor(windowManagerRuns, 10000);
}

// The window with its manager's frame, in the server's pixels.
QRect framedGeometry(WId window) {
    QProcess run;
    run.start("xwininfo", {"-id", QString::number(window)});
    run.waitForFinished(5000);
    QMap<QString, int> values;
    for (const QString& line : QString::fromLocal8Bit(run.readAllStandardOutput()).split('\n')) {
        values.insert(line.section(':', 0, 0).trimmed(), line.section(':', 1).trimmed().toInt());
    }
    run.start("xprop", {"-id", QString::number(window), "_NET_FRAME_EXTENTS"});
    run.waitForFinished(5000);
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
    const QStringList extents = QString::fromLocal8Bit(run.readAllStandardOutput())
                                    .section('=', 1)
                                    .split(',', Qt::SkipEmptyParts);
    int left = 0, right = 0, top = 0, bottom = 0;
    if (extents.size() == 4) {
        left = extents[0].trimmed().toInt();
        right = extents[1].trimmed().toInt();
        top = extents[2].trimmed().toInt();
        bottom = extents[3].trimmed().toInt();
    }
    return QRect(values["Absolute upper-left X"] - left, values["Absolute upper-left Y"] - top,
                 values["Width"] + left + right, values["Height"] + top + bottom);
}

}  // namespace

class WindowManagerLiveTest : public QObject {
    Q_OBJECT

  private slots:
    // At scale 2 on a 2560x1440 screen (1280x720 to the program) the main window comes
    // back from a place saved at scale 1, near the bottom: it and the settings windows
    // opened from it lie whole on the screen, frame and title bar included.
    void windowsWithTheirFramesStayOnTheScreen() {
        if (QGuiApplication::platformName() == "offscreen") {
            qputenv("QT_SCALE_FACTOR", "2");
            test::rerunOnXServer("2560x1440x24");
            qunsetenv("QT_SCALE_FACTOR");
            return;
        }
        QProcess manager;
        QVERIFY2(startOpenbox(manager),
                 "openbox is missing (scripts/install-deps.sh installs "
                 "it) or did not take the screen");
        test::LiveProgram program;
        const WId mainWindow = program.start(
            "DisplayTipOfTheDay=False\nWindowLeft=500\nWindowTop=500\nWindowWidth=700\n"
            "WindowHeight=480\nColumn1Width=250\nColumn2Width=80\nColumn3Width=80\n"
            "Column4Width=80\n");
        QVERIFY2(mainWindow != 0, "the main window did not appear");
        QTest::qWait(500);
        const QRect screen(0, 0, 2560, 1440);
        QStringList outside;
        const auto check = [&](const QString& name, WId window) {
            const QRect frame = framedGeometry(window);
            if (!screen.contains(frame)) {
                outside << QString("%1 at %2,%3 %4x%5")
                               .arg(name)
                               .arg(frame.x())
                               .arg(frame.y())
                               .arg(frame.width())
                               .arg(frame.height());
            }
        };
        check("the main window", mainWindow);
        const struct {
            const char* key;
            const char* title;
        } windows[] = {{"g", "^General Settings$"}, {"m", "^MP3 Settings$"}};
        for (const auto& window : windows) {
            test::typeInto(mainWindow, {"alt+s", window.key});
            const WId shown = test::waitForWindow(window.title, 10000);
            QVERIFY2(shown != 0, window.title);
            QTest::qWait(800);
            check(window.title, shown);
            test::typeInto(shown, {"Escape"});
            QVERIFY(test::waitUntilGone(window.title, 5000) >= 0);
        }
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join("; ")));
        QVERIFY(program.exitFromMenu(mainWindow));
        manager.terminate();
        manager.waitForFinished(5000);
    }

    void waveFilesDroppedOnTheMainWindowOpenTheDropChoice() {
        PS_ON_OWN_X_SERVER();
        // Missing, it is a failure: scripts/install-deps.sh installs it.
        QProcess manager;
        QVERIFY2(startOpenbox(manager),
                 "openbox is missing (scripts/install-deps.sh installs "
                 "it) or did not take the screen");

        test::LiveProgram program;
        QStringList waves;
        for (const char* name : {"first.wav", "second.wav"}) {
            waves << program.path(name);
            test::writeToneWave(program.path(name).toStdString(), 44100, 8000.0, 0.05);
        }
        const WId mainWindow = program.start("DisplayTipOfTheDay=False\n");
        QVERIFY2(mainWindow != 0, "the main window did not appear");
        test::xdotool({"windowmove", "--sync", QString::number(mainWindow), "300", "200"});
        QTest::qWait(500);

        // The drag starts from a window of this process, at the screen's top-left corner,
        // and ends over the main window's track list.
        QWidget source;
        source.setWindowTitle("Drag source");
        source.setGeometry(10, 10, 120, 80);
        source.show();
        QVERIFY(QTest::qWaitForWindowExposed(&source));
        const QPoint from = source.frameGeometry().center();
        QProcess pointer;
        const QString to = "400 350";
        pointer.start("sh", {"-c", QString("xdotool mousemove %1 %2 mousedown 1 sleep 1 "
                                           "mousemove 200 200 sleep 0.3 mousemove %3 sleep 0.3 "
                                           "mousemove %3 sleep 1 mouseup 1")
                                       .arg(from.x())
                                       .arg(from.y())
                                       .arg(to)});
        QTest::qWait(600);
        auto* files = new QMimeData;
        QList<QUrl> urls;
        for (const QString& wave : waves) {
            urls << QUrl::fromLocalFile(wave);
        }
        files->setUrls(urls);
        // Qt deletes the drag itself once it has ended, so it must live on the heap.
        auto* drag = new QDrag(&source);
        drag->setMimeData(files);
        const Qt::DropAction done = drag->exec(Qt::CopyAction);
        pointer.waitForFinished(10000);

        // The program asks this process for the dragged data as it takes the drop: the
        // wait keeps answering.
        WId choice = 0;
        const bool shown = QTest::qWaitFor(
            [&] { return (choice = test::visibleWindow("^Select what to do$")) != 0; }, 15000);
        QVERIFY2(shown, qPrintable(QString("no drop window (drop action %1)").arg(done)));
        test::screenshotOf(choice, "drop-choice.png");
        test::typeInto(choice, {"Escape"});
        QVERIFY(test::waitUntilGone("^Select what to do$", 5000) >= 0);
        QVERIFY(program.exitFromMenu(mainWindow));
        manager.terminate();
        manager.waitForFinished(5000);
    }
};

QTEST_MAIN(WindowManagerLiveTest)
#include "window_manager_live_test.moc"
