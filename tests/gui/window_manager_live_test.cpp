// The built program under a small window manager (openbox), as on a desktop: wave files
// dragged from another program and dropped on the main window open "Select what to do".
// Without a window manager X hands the drag straight to the window under the pointer, so
// only this shows that the drop also arrives through one.
#include <QApplication>
#include <QDrag>
#include <QElapsedTimer>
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

}  // namespace

class WindowManagerLiveTest : public QObject {
    Q_OBJECT

  private slots:
    void waveFilesDroppedOnTheMainWindowOpenTheDropChoice() {
        PS_ON_OWN_X_SERVER();
        // Missing, it is a failure: scripts/install-deps.sh installs it.
        const QString openbox = QStandardPaths::findExecutable("openbox");
        QVERIFY2(!openbox.isEmpty(),
                 "openbox is not installed (scripts/install-deps.sh installs it); the drop "
                 "is tested under a window manager");
        QProcess manager;
        manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        manager.start(openbox, {"--sm-disable"});
        QVERIFY(manager.waitForStarted());
        QVERIFY2(QTest::qWaitFor(windowManagerRuns, 10000), "openbox did not take the screen");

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
