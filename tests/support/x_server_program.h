#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QThread>

// The built window program driven from outside, as a user drives it: on an X server of
// its own, through the keyboard (xdotool) and the screen's pixels. The offscreen
// platform draws a widget whether or not the program's event loop runs, so only a real
// server shows whether a long operation keeps the windows alive.

namespace ps::test {

// Runs the current test function (with its data row) again in a child process under
// xvfb-run, on a screen of `screen` ("WIDTHxHEIGHTxDEPTH").
inline void rerunOnXServer(const QString& screen = "1280x1024x24", int timeoutMs = 110000) {
    const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
    if (xvfb.isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty()) {
        QSKIP("the live window tests need xvfb-run and xdotool");
    }
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    QString function = QTest::currentTestFunction();
    if (QTest::currentDataTag() != nullptr) {
        function += ':' + QString::fromUtf8(QTest::currentDataTag());
    }
    run.start(xvfb, {"-a", "-s", "-screen 0 " + screen, QCoreApplication::applicationFilePath(),
                     function});
    QVERIFY(run.waitForFinished(timeoutMs));
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0,
             run.readAll().constData());
}

// In a test function: when the test runs offscreen, the function runs on its own X
// server in a child process instead, and its result is the child's.
#define PS_ON_OWN_X_SERVER()                                  \
    do {                                                      \
        if (QGuiApplication::platformName() == "offscreen") { \
            ps::test::rerunOnXServer();                       \
            return;                                           \
        }                                                     \
    } while (false)

// One xdotool command; its output's first line.
inline QString xdotool(const QStringList& arguments) {
    QProcess run;
    run.start("xdotool", arguments);
    run.waitForFinished(10000);
    return QString::fromLocal8Bit(run.readAllStandardOutput()).section('\n', 0, 0).trimmed();
}

// The first mapped window whose title matches `pattern`, or 0.
inline WId visibleWindow(const QString& pattern) {
    return xdotool({"search", "--onlyvisible", "--name", pattern}).toULongLong();
}

// Waits up to `ms` for a mapped window with such a title.
inline WId waitForWindow(const QString& pattern, int ms) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (const WId window = visibleWindow(pattern)) {
            return window;
        }
        if (clock.elapsed() > ms) {
            return 0;
        }
        QThread::msleep(100);
    }
}

// Whether the window system was told the window is a splash window.
inline bool isSplashWindow(WId window) {
    QProcess run;
    run.start("xprop", {"-id", QString::number(window), "_NET_WM_WINDOW_TYPE"});
    run.waitForFinished(10000);
    return run.readAllStandardOutput().contains("_NET_WM_WINDOW_TYPE_SPLASH");
}

// The main window, once the splash window (with the same title) has gone: the one
// mapped window with the title, for half a second, and no splash window. (On a loaded
// machine the splash window alone may stand longer than that.)
inline WId waitForOnlyWindow(const QString& pattern, int ms) {
    QElapsedTimer clock;
    clock.start();
    WId seen = 0;
    QElapsedTimer steady;
    while (clock.elapsed() < ms) {
        QProcess run;
        run.start("xdotool", {"search", "--onlyvisible", "--name", pattern});
        run.waitForFinished(10000);
        QStringList found =
            QString::fromLocal8Bit(run.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        if (found.size() == 1 && isSplashWindow(found.first().toULongLong())) {
            found.clear();
        }
        if (found.size() == 1 && found.first().toULongLong() == seen) {
            if (steady.elapsed() > 500) {
                return seen;
            }
        } else {
            seen = found.size() == 1 ? found.first().toULongLong() : 0;
            steady.start();
        }
        QThread::msleep(100);
    }
    return 0;
}

// Waits up to `ms` until no window with such a title is mapped; the time it took, or -1.
inline qint64 waitUntilGone(const QString& pattern, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (visibleWindow(pattern) != 0) {
        if (clock.elapsed() > ms) {
            return -1;
        }
        QThread::msleep(50);
    }
    return clock.elapsed();
}

// Gives the window the keyboard (there is no window manager) and types `keys` into it.
inline void typeInto(WId window, const QStringList& keys) {
    xdotool({"windowfocus", "--sync", QString::number(window)});
    for (const QString& key : keys) {
        xdotool({"key", "--clearmodifiers", key});
        QThread::msleep(150);
    }
}

inline void typeText(WId window, const QString& text) {
    xdotool({"windowfocus", "--sync", QString::number(window)});
    xdotool({"type", "--delay", "5", text});
}

// What the server shows of a window.
inline QImage windowPixels(WId window) {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->grabWindow(window).toImage() : QImage();
}

// A window that was mapped but never painted shows one colour (or a few, from a
// frame); one that draws its widgets shows text, bars and buttons.
inline int colourCount(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            colours.insert(image.pixel(x, y));
        }
    }
    return static_cast<int>(colours.size());
}

}  // namespace ps::test
