#pragma once

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/x_server_program.h"

// The built window program as a user starts it, for the live tests on an X server of
// their own: a home of its own with a music directory and a settings file, the demo disc
// in the virtual drive, and the main window found once the splash window has gone.

namespace ps::test {

class LiveProgram {
  public:
    LiveProgram() { QDir(home_.path()).mkpath("music"); }
    LiveProgram(const LiveProgram&) = delete;
    LiveProgram& operator=(const LiveProgram&) = delete;
    ~LiveProgram() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // A file in the program's home, where a test leaves what the program is to find.
    QString path(const QString& name) const { return home_.filePath(name); }
    QString music() const { return home_.filePath("music"); }

    // Writes the settings file ([MAIN] with the music directory, then `settings`: lines
    // of "Key=Value\n"), starts the program with `environment` added to the test's own,
    // and returns the main window, or 0 when it did not appear.
    WId start(const std::string& settings,
              const std::vector<std::pair<QString, QString>>& environment = {}) {
        std::ofstream(path("platterscoop.ini").toStdString())
            << "[MAIN]\nDestinationDirectory=" << music().toStdString() << "\n"
            << settings;
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        variables.insert("PLATTERSCOOP_HOME", home_.path());
        variables.insert("XDG_CONFIG_HOME", path("config"));
        variables.insert("PLATTERSCOOP_VIRTUAL_DRIVE", "demo");
        for (const auto& [name, value] : environment) {
            variables.insert(name, value);
        }
        process_.setProcessEnvironment(variables);
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(PS_GUI_PATH, {});
        if (!process_.waitForStarted()) {
            return 0;
        }
        return waitForOnlyWindow("^Platterscoop$", 15000);
    }

    QProcess& process() { return process_; }

    // "E&xit" from the File menu of `mainWindow`: whether the program then ended by
    // itself, normally, within ten seconds.
    bool exitFromMenu(WId mainWindow) {
        typeInto(mainWindow, {"alt+f", "x"});
        return process_.waitForFinished(10000) && process_.exitStatus() == QProcess::NormalExit;
    }

  private:
    QTemporaryDir home_;
    QProcess process_;
};

// Saves what the server shows of `window` as `name` in PS_SCREENSHOT_DIR, when it is set.
inline void screenshotOf(WId window, const char* name) {
    const QByteArray dir = qgetenv("PS_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        windowPixels(window).save(QString::fromLocal8Bit(dir) + "/" + name);
    }
}

}  // namespace ps::test
