// Start-up and shutdown of the windowed program: the first refresh, the window's texts
// and enabling, the settings file's running marker, the autostart entry, and the
// single-copy rule between two processes.
#include <signal.h>

#include <QAction>
#include <QLabel>
#include <QLocalSocket>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/program_shell.h"
#include "cdaccess/aspi_session_backend.h"
#include "gui/gui_program.h"
#include "gui/track_list_view.h"
#include "platform/linux/file_system_linux.h"
#include "platform/linux/local_instance_channel.h"
#include "support/fake_drive_types.h"
#include "support/memory_autostart.h"
#include "support/memory_instance_channel.h"
#include "virtual/virtual_added_drives.h"

using namespace ps;

namespace {

// Reads the whole file into a string. A missing file gives an empty string, so a search for a
// marker then reports it as absent instead of failing.
std::string readFile(const QString& path) {
    std::ifstream in(path.toStdString());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the file with the text. The temporary stream closes at the end of the statement, so the
// program started afterwards sees the whole content.
void writeFile(const QString& path, const std::string& text) {
    std::ofstream(path.toStdString()) << text;
}

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT

  private:
    // Bundles one set of test doubles. services() hands out pointers into these members, so a
    // Doubles must outlive every program built from it, which is why each test declares it before
    // the program.
    struct Doubles {
        SteadyClock clock;
        test::MemoryAutostart autostart;
        test::FakeDriveTypes driveTypes;
        LinuxFileSystem fileSystem;  // the settings file is written through it
        // Declared before channel because members are built in declaration order and channel is
        // built from this hub.
        std::shared_ptr<test::InstanceHub> hub = std::make_shared<test::InstanceHub>();
        test::MemoryInstanceChannel channel{hub};
        // Declared after clock, which it is given, for the same ordering reason.
        VirtualDrivesFromEnvironment virtualDrives{clock};

        ProgramServices services() {
            ProgramServices services;
            services.clock = &clock;
            services.autostart = &autostart;
            services.driveTypes = &driveTypes;
            services.fileSystem = &fileSystem;
            // The program should write this path into the autostart entry after a clean exit.
            services.executablePath = "/usr/bin/platterscoop";
            services.currentYear = 2026;
            return services;
        }
    };

    // The settings file lies directly in the home directory handed to the program.
    static QString iniPath(const QTemporaryDir& home) { return home.filePath("platterscoop.ini"); }

  private slots:
    void firstRefreshShowsTheNoDriveRowAndCloseWritesTheSettings() {
        QTemporaryDir home;
        Doubles doubles;
        // Starts from a file that asks for autostart and a stale entry at another path. The entry
        // is then absent while the program runs and is registered again with the services' path on
        // exit.
        writeFile(iniPath(home), "[MAIN]\nStartWhenPCStarts=True\n");
        doubles.autostart.registerProgram("/old/path");

        gui::GuiProgram program(home.path().toStdString(), doubles.services(), doubles.channel);
        QVERIFY(program.start());
        // While the program runs the autostart entry is absent and the file says so.
        QVERIFY(!doubles.autostart.isRegistered());
        QVERIFY(readFile(iniPath(home)).find("ProgramRunning=True") != std::string::npos);
        // The first refresh runs from the event loop, so the test polls for up to five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(program.firstRefreshDone(), 5000);

        gui::MainWindow* window = program.mainWindow();
        QVERIFY(window->isVisible());
        QVERIFY(!program.splashWindow()->isVisible());
        QCOMPARE(window->windowTitle(), QString("Platterscoop"));
        QTreeWidget* list = window->trackList();
        QCOMPARE(list->topLevelItemCount(), 1);
        // No backend factory is set in these services, so no drive exists. The list then shows a
        // single message row that cannot be selected.
        QCOMPARE(list->topLevelItem(0)->text(0), QString("No CD-ROM drive available"));
        QVERIFY(!(list->topLevelItem(0)->flags() & Qt::ItemIsSelectable));
        QCOMPARE(list->headerItem()->text(0), QString("Track name"));
        QCOMPARE(list->headerItem()->text(3), QString("Information"));

        // Without a way to read a disc only Refresh, Exit and the language choice work.
        QVERIFY(window->action("RefreshMItem")->isEnabled());
        QCOMPARE(window->action("RefreshMItem")->shortcut(), QKeySequence(Qt::Key_F5));
        QVERIFY(window->action("ExitBut")->isEnabled());
        QVERIFY(!window->action("GrabMItem")->isEnabled());
        QVERIFY(!window->action("GrabBut")->isEnabled());
        QCOMPARE(window->action("GrabBut")->text(), QString("Grab!"));
        QCOMPARE(window->action("ExitMItem")->text(), QString("E&xit"));

        // A screenshot is saved only when the environment names a directory, so ordinary runs
        // write nothing.
        if (qEnvironmentVariableIsSet("PS_SCREENSHOT_DIR")) {
            window->grab().save(qEnvironmentVariable("PS_SCREENSHOT_DIR") + "/main_window.png");
        }

        // Exit hides the window and rewrites the settings before trigger returns, so the file can
        // be read at once.
        window->action("ExitMItem")->trigger();
        QVERIFY(!window->isVisible());
        const std::string saved = readFile(iniPath(home));
        QVERIFY(saved.find("ProgramRunning=False") != std::string::npos);
        QVERIFY(saved.find("AccessMode=ASPI") != std::string::npos);
        QVERIFY(doubles.autostart.isRegistered());
        QCOMPARE(doubles.autostart.registeredPath, std::string("/usr/bin/platterscoop"));
        // After exit, the shell reports the list as not ready and the disc record as shutting
        // down.
        QVERIFY(!program.shell().trackListReady);
        QCOMPARE(program.shell().disc.lastTrack, DiscRecord::kShuttingDown);
    }

    void theVirtualDriveWithTheDemoDiscIsTheEmbeddedDefault() {
        QTemporaryDir home;
        Doubles doubles;
        // With both variables cleared, the virtual drives fall back to their default, the demo
        // disc.
        qunsetenv("PLATTERSCOOP_VIRTUAL_DRIVE");
        qunsetenv("PLATTERSCOOP_VIRTUAL_FAULTS");
        ProgramServices services = doubles.services();
        // The factory captures doubles by reference. That is sound here because doubles is
        // declared before program and so outlives every backend built.
        services.createAspi = [&doubles]() -> std::unique_ptr<AspiBackend> {
            return std::make_unique<AspiSessionBackend>(doubles.clock, nullptr,
                                                        &doubles.virtualDrives);
        };
        gui::GuiProgram program(home.path().toStdString(), std::move(services), doubles.channel);
        QVERIFY(program.start());
        QTRY_VERIFY_WITH_TIMEOUT(program.firstRefreshDone(), 5000);
        QCOMPARE(program.shell().settings.accessMode, 1);

        QTreeWidget* list = program.mainWindow()->trackList();
        // The demo disc yields five rows. Its times and sizes are checked only loosely below.
        QCOMPARE(list->topLevelItemCount(), 5);
        QTreeWidgetItem* first = list->topLevelItem(0);
        // The demo disc carries its names as CD-Text, which names a disc the user has not.
        QCOMPARE(first->text(0), QString("Morning Tones"));
        QVERIFY(program.shell().disc.trackAtRow(0).selected);
        QVERIFY(first->flags() & Qt::ItemIsEditable);
        QVERIFY(first->text(1).contains(':'));
        QVERIFY(first->text(2).endsWith(" Mb"));
        // The first label in the status bar holds the track count and the playtime.
        QVERIFY(
            program.mainWindow()->statusBar()->findChildren<QLabel*>().first()->text().startsWith(
                " 5 Tracks,  Playtime: "));
        if (qEnvironmentVariableIsSet("PS_SCREENSHOT_DIR")) {
            program.mainWindow()->grab().save(qEnvironmentVariable("PS_SCREENSHOT_DIR") +
                                              "/main_window_demo.png");
        }
        program.mainWindow()->close();
    }

    void aRunThatDidNotEndListsAllSpeeds() {
        QTemporaryDir home;
        Doubles doubles;
        // ProgramRunning=True left in the file marks the earlier run as unfinished. The program
        // then turns ASPIShowAllSpeeds on, over the False in the file, and saves it on close.
        writeFile(iniPath(home), "[MAIN]\nProgramRunning=True\nASPIShowAllSpeeds=False\n");
        gui::GuiProgram program(home.path().toStdString(), doubles.services(), doubles.channel);
        QVERIFY(program.start());
        QVERIFY(program.shell().previousRunEndedAbnormally);
        QVERIFY(program.shell().settings.ASPIShowAllSpeeds);
        // This autostart double was never registered, and the running program does not register
        // it.
        QVERIFY(!doubles.autostart.isRegistered());
        program.mainWindow()->close();
        QVERIFY(readFile(iniPath(home)).find("ASPIShowAllSpeeds=True") != std::string::npos);
    }

    void aLanguageChosenInTheMenuRenamesTheWindowAndIsSaved() {
        QTemporaryDir home;
        Doubles doubles;
        // The language file sits in the home directory and uses CR LF line ends. Its base name,
        // Deutsch, becomes the menu entry searched for below.
        writeFile(home.filePath("Deutsch.lng"),
                  "CharacterSet=ANSI_CHARSET\r\nFileMenu=&Datei\r\nTrackList=Titelname\r\n"
                  "ExitMItem=&Beenden\r\nRefBut=Aktualisieren %d\r\n");
        gui::GuiProgram program(home.path().toStdString(), doubles.services(), doubles.channel);
        QVERIFY(program.start());
        QTRY_VERIFY_WITH_TIMEOUT(program.firstRefreshDone(), 5000);
        gui::MainWindow* window = program.mainWindow();

        QMenu* languages = window->action("LangMitem")->menu();
        QVERIFY(languages != nullptr);
        // The language menu fills itself when it is about to show, so the signal is emitted by
        // hand before its entries are searched.
        QMetaObject::invokeMethod(languages, "aboutToShow");
        QAction* deutsch = nullptr;
        for (QAction* item : languages->actions()) {
            if (item->text() == "Deutsch") {
                deutsch = item;
            }
        }
        QVERIFY(deutsch != nullptr);
        // Triggering the entry applies the texts at once to the list header, the actions and the
        // menu bar.
        deutsch->trigger();
        QCOMPARE(window->trackList()->headerItem()->text(0), QString("Titelname"));
        QCOMPARE(window->action("ExitMItem")->text(), QString("&Beenden"));
        QCOMPARE(window->menuBar()->actions().first()->text(), QString("&Datei"));
        // A caption may not bring conversions of its own; RefBut has none in English.
        QCOMPARE(window->action("RefBut")->text(), QString("Aktualisieren %d"));

        window->close();
        // The choice is saved on close under the language file's base name.
        QVERIFY(readFile(iniPath(home)).find("Language=Deutsch") != std::string::npos);
    }

    // Only the exact word TRUE lets a second copy run. An absent key, 1 or yes all keep the
    // single-copy rule.
    void secondCopyBringsTheFirstForwardAndExits_data() {
        QTest::addColumn<QString>("multipleInstances");
        QTest::addColumn<bool>("secondMayRun");
        QTest::newRow("absent") << QString() << false;
        QTest::newRow("1 is not enough") << QString("1") << false;
        QTest::newRow("yes is not enough") << QString("yes") << false;
        QTest::newRow("TRUE") << QString("TRUE") << true;
    }

    void secondCopyBringsTheFirstForwardAndExits() {
        QFETCH(QString, multipleInstances);
        QFETCH(bool, secondMayRun);
        QTemporaryDir home;
        // The absent row writes no settings file at all.
        if (!multipleInstances.isEmpty()) {
            writeFile(iniPath(home),
                      "[MAIN]\nMultipleInstances=" + multipleInstances.toStdString() + "\n");
        }
        // This test process is the running copy.
        LocalInstanceChannel first(home.path().toStdString());
        QStringList received;
        first.setMessageHandler(
            [&](const std::string& message) { received << QString::fromStdString(message); });
        // Claiming first makes this test process the primary, so the started program finds a
        // running copy.
        QCOMPARE(first.claim(), InstanceChannel::Role::Primary);

        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The child gets the temporary home, an offscreen display and a config directory inside
        // that home, so it reads and writes only there.
        environment.insert("PLATTERSCOOP_HOME", home.path());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
        second.setProcessEnvironment(environment);
        second.start(PS_GUI_PATH, {});
        QVERIFY(second.waitForStarted(5000));
        if (secondMayRun) {
            // Still running after 1.5 s shows that it was not turned away. Its running marker then
            // appears in the shared file.
            QVERIFY(!second.waitForFinished(1500));
            QTRY_VERIFY_WITH_TIMEOUT(
                readFile(iniPath(home)).find("ProgramRunning=True") != std::string::npos, 5000);
            ::kill(static_cast<pid_t>(second.processId()), SIGTERM);
            QVERIFY(second.waitForFinished(10000));
            QCOMPARE(second.exitCode(), 0);
            QVERIFY(readFile(iniPath(home)).find("ProgramRunning=False") != std::string::npos);
            // A second copy that is allowed to run sends nothing to the first.
            QVERIFY(received.isEmpty());
        } else {
            QVERIFY(second.waitForFinished(10000));
            QCOMPARE(second.exitStatus(), QProcess::NormalExit);
            QCOMPARE(second.exitCode(), 0);
            // The refused copy sends "raise" over the channel. The polling runs the event loop, so
            // the handler can receive it.
            QTRY_COMPARE_WITH_TIMEOUT(received, QStringList{"raise"}, 3000);
            // It ended before it created any window or touched the settings.
            QVERIFY(readFile(iniPath(home)).find("ProgramRunning") == std::string::npos);
        }
    }
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
