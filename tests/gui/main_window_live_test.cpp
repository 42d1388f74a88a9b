// The main window as a user meets it, over the virtual drive with the demo disc: dragging
// a row, renaming and storing in cdplayer.ini, the pop-up menu's "Copy status...", the
// eject button and the tray's reload.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/program_shell.h"
#include "gui/copy_status_dialog.h"
#include "gui/gui_program.h"
#include "gui/main_window.h"
#include "gui/track_list_view.h"
#include "platform/linux/linux_platform.h"
#include "support/gui_test_support.h"
#include "support/memory_instance_channel.h"

using namespace ps;

namespace {

std::string readFile(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The values of one section of an INI file, "key=value" per line.
std::string iniSection(const std::string& file, const std::string& section) {
    const std::size_t start = file.find("[" + section + "]");
    if (start == std::string::npos) {
        return {};
    }
    const std::size_t end = file.find("\n[", start + 1);
    return file.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

QStringList rowNames(QTreeWidget* list) {
    QStringList names;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        names << list->topLevelItem(i)->text(0);
    }
    return names;
}

}  // namespace

class MainWindowLiveTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> home_;
    std::unique_ptr<LinuxPlatform> platform_;
    std::shared_ptr<test::InstanceHub> hub_ = std::make_shared<test::InstanceHub>();
    std::unique_ptr<test::MemoryInstanceChannel> channel_;
    std::unique_ptr<gui::GuiProgram> program_;

    gui::MainWindow* window() const { return program_->mainWindow(); }
    gui::TrackListView* list() const { return window()->trackList(); }
    QString cdplayerIni() const { return home_->filePath("cdplayer.ini"); }
    std::string discSection() const {
        char name[16];
        std::snprintf(name, sizeof name, "%lX",
                      static_cast<unsigned long>(program_->shell().disc.cdPlayerNumber));
        return iniSection(readFile(cdplayerIni()), name);
    }
    QPoint rowPoint(int row, int x = 120) const {
        return QPoint(x, list()->visualItemRect(list()->topLevelItem(row)).center().y());
    }
    void shot(const char* name) { test::screenshot(*window(), name); }

  private slots:
    void init() {
        // The program as it starts for a user, on the virtual drive with the demo disc.
        home_ = std::make_unique<QTemporaryDir>();
        qputenv("PLATTERSCOOP_HOME", home_->path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home_->filePath("config").toLocal8Bit());
        qputenv("PLATTERSCOOP_VIRTUAL_DRIVE", "demo");
        qunsetenv("PLATTERSCOOP_VIRTUAL_FAULTS");
        std::ofstream(home_->filePath("platterscoop.ini").toStdString())
            << "[MAIN]\nDestinationDirectory=" << home_->filePath("music").toStdString() << "\n";
        platform_ = std::make_unique<LinuxPlatform>(PS_GUI_PATH);
        channel_ = std::make_unique<test::MemoryInstanceChannel>(hub_);
        program_ = std::make_unique<gui::GuiProgram>(platform_->programDirectory,
                                                     platform_->services(), *channel_);
        QVERIFY(program_->start());
        QTRY_VERIFY_WITH_TIMEOUT(program_->firstRefreshDone(), 5000);
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        QCOMPARE(list()->topLevelItemCount(), 5);
    }

    void cleanup() {
        if (program_ && window() != nullptr) {
            window()->close();
        }
        program_.reset();
        channel_.reset();
        platform_.reset();
        home_.reset();
    }

    void aDraggedRowMovesWithItsRecordAndTheStoreKeepsTheOrder() {
        // The fault lay in how a real drag ends, which the offscreen platform does not
        // play through: there the test runs itself again on its own X server.
        if (QGuiApplication::platformName() == "offscreen") {
            const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
            if (xvfb.isEmpty()) {
                QSKIP("the drag needs an X server, and xvfb-run is not installed");
            }
            QProcess run;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("QT_QPA_PLATFORM", "xcb");
            run.setProcessEnvironment(environment);
            run.setProcessChannelMode(QProcess::MergedChannels);
            run.start(xvfb,
                      {"-a", "-s", "-screen 0 1280x1024x24",
                       QCoreApplication::applicationFilePath(), QTest::currentTestFunction()});
            QVERIFY(run.waitForFinished(60000));
            QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0,
                     run.readAll().constData());
            return;
        }
        const QStringList before = rowNames(list());
        const QString times0 = list()->topLevelItem(0)->text(1);
        QWidget* viewport = list()->viewport();
        QWindow* handle = window()->windowHandle();
        const QPoint from = rowPoint(0);
        const QPoint to = rowPoint(3);
        // The drag runs its own loop once it starts: the drop comes from a timer.
        QTimer::singleShot(300, [&] {
            const QPoint target = viewport->mapTo(window(), to);
            QTest::mouseMove(handle, target - QPoint(0, 3));
            QTest::mouseMove(handle, target);
            QTest::mouseRelease(handle, Qt::LeftButton, {}, target);
        });
        const QPoint start = viewport->mapTo(window(), from);
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        QTest::mouseMove(handle, start + QPoint(0, 6));
        QTest::mouseMove(handle, start + QPoint(0, 30));
        QTRY_COMPARE_WITH_TIMEOUT(program_->shell().disc.rows, (std::vector<int>{2, 3, 1, 4, 5}),
                                  3000);
        shot("live_drag.png");
        // Five rows stay, each name with its own time, and the count says five.
        QCOMPARE(list()->topLevelItemCount(), 5);
        QCOMPARE(rowNames(list()),
                 (QStringList{before[1], before[2], before[0], before[3], before[4]}));
        QCOMPARE(list()->topLevelItem(2)->text(1), times0);
        QVERIFY(
            window()->statusBar()->findChildren<QLabel*>().first()->text().startsWith(" 5 Tracks"));

        QVERIFY(window()->action("StoreMItem")->isEnabled());
        window()->action("StoreMItem")->trigger();
        QVERIFY2(discSection().find("order=\"1 2 0 3 4 \"") != std::string::npos,
                 readFile(cdplayerIni()).c_str());
        // The next refresh lists the stored order.
        window()->action("RefreshMItem")->trigger();
        QCOMPARE(program_->shell().disc.rows, (std::vector<int>{2, 3, 1, 4, 5}));
    }

    void aRenamedTrackIsStoredAndComesBackAfterARefresh() {
        list()->setFocus();
        list()->setCurrentItem(list()->topLevelItem(1));
        QTest::keyClick(list(), Qt::Key_F2);
        QVERIFY(list()->editing());
        // The in-place editor; a window manager may not have given the window the focus.
        auto* line = list()->viewport()->findChild<QLineEdit*>();
        QVERIFY(line != nullptr);
        QWidget* editor = line;
        line->setText(QString::fromUtf8("Caf\u00e9 Intro"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(!list()->editing());
        QCOMPARE(list()->topLevelItem(1)->text(0), QString::fromUtf8("Caf\u00e9 Intro"));
        window()->action("StoreMItem")->trigger();
        QVERIFY2(discSection().find("1=Caf\xe9 Intro") != std::string::npos, discSection().c_str());
        window()->action("RefreshMItem")->trigger();
        QCOMPARE(list()->topLevelItem(1)->text(0), QString::fromUtf8("Caf\u00e9 Intro"));
        shot("live_rename.png");
    }

    void copyStatusShowsTheRowThePopupMenuWasOpenedOn() {
        QWidget* viewport = list()->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, rowPoint(0));
        QContextMenuEvent open(QContextMenuEvent::Mouse, rowPoint(3),
                               viewport->mapToGlobal(rowPoint(3)));
        QApplication::sendEvent(viewport, &open);
        QVERIFY(list()->popupMenu()->isVisible());
        list()->popupAction("StatPopup")->trigger();
        list()->popupMenu()->hide();
        auto* dialog = window()->findChild<gui::CopyStatusDialog*>();
        QVERIFY(dialog != nullptr);
        QTRY_VERIFY(dialog->isVisible());
        const std::string name = program_->shell().disc.trackAtRow(3).name;
        QCOMPARE(dialog->windowTitle(), QString("Copy status %1").arg(QString::fromLatin1(name)));
        test::screenshot(*dialog, "live_copy_status.png");
        dialog->reject();
    }

    void theEjectButtonOpensTheTrayAndThenClosesAndReloadsIt() {
        auto* eject = window()->statusBar()->findChild<QToolButton*>("EjectHint");
        QVERIFY(eject != nullptr);
        eject->click();
        window()->action("RefreshMItem")->trigger();
        QCOMPARE(rowNames(list()), QStringList{"The CD drive is not ready."});
        // A second press within the drive's guard time is not taken.
        QTest::qWait(2100);
        eject->click();
        window()->action("RefreshMItem")->trigger();
        QCOMPARE(list()->topLevelItemCount(), 5);
        shot("live_reloaded.png");
        // And the tray opens again on the next press.
        QTest::qWait(5100);
        eject->click();
        window()->action("RefreshMItem")->trigger();
        QCOMPARE(rowNames(list()), QStringList{"The CD drive is not ready."});
    }
};

QTEST_MAIN(MainWindowLiveTest)
#include "main_window_live_test.moc"
