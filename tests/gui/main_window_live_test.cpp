// The main window as a user meets it, over the virtual drive with the demo disc: dragging
// a row, renaming and storing in cdplayer.ini, the pop-up menu's "Copy status...", the
// eject button and the tray's reload.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/program_shell.h"
#include "gui/copy_status_dialog.h"
#include "gui/copying_dialog.h"
#include "gui/gui_grab_ui.h"
#include "gui/gui_program.h"
#include "gui/main_window.h"
#include "gui/mp3_settings_dialog.h"
#include "gui/shutdown_dialog.h"
#include "gui/track_list_view.h"
#include "root/program_root.h"
#include "support/gui_test_support.h"
#include "support/memory_instance_channel.h"
#include "support/tone_wave.h"

using namespace ps;

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, which the
// playlist check further down treats as "not written".
std::string readFile(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The values of one section of an INI file, "key=value" per line.
std::string iniSection(const std::string& file, const std::string& section) {
    // Returns the text from the first "[section]" header up to the line before the next header,
    // header included, so a search for "key=value" stays inside one section; e.g.
    // "[A]\nx=1\n[B]\ny=2" with section "A" finds start 0 and end 7 and gives "[A]\nx=1"; a
    // missing section gives an empty string.
    const std::size_t start = file.find("[" + section + "]");
    if (start == std::string::npos) {
        return {};
    }
    // The end is the newline that comes right before the next "[", so the returned slice leaves
    // out that newline; with no later header the slice runs to the end of the file.
    const std::size_t end = file.find("\n[", start + 1);
    return file.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The names in column 0 of the top-level rows, in their shown order, so a whole ordering can be
// compared at once.
QStringList rowNames(QTreeWidget* list) {
    QStringList names;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        names << list->topLevelItem(i)->text(0);
    }
    return names;
}

}  // namespace

// Qt Test calls init before each test function and cleanup after it, so every test starts from a
// new program in a new temporary home.
class MainWindowLiveTest : public QObject {
    Q_OBJECT

  private:
    // The temporary home; PLATTERSCOOP_HOME points here, and cdplayer.ini, platterscoop.ini and
    // the music folder live inside it.
    std::unique_ptr<QTemporaryDir> home_;
    std::unique_ptr<ProgramRoot> root_;
    // Made once for the test object and never reset, so the channel that init makes for each test,
    // and the one the drive-error test passes on, all share this hub.
    std::shared_ptr<test::InstanceHub> hub_ = std::make_shared<test::InstanceHub>();
    std::unique_ptr<test::MemoryInstanceChannel> channel_;
    // Destroyed in cleanup before the channel, the root and the home it was built on.
    std::unique_ptr<gui::GuiProgram> program_;

    // The program as its main builds it, with the window's pump.
    static std::unique_ptr<ProgramRoot> makeRoot() {
        // The pump hook hands the program a call that processes pending Qt events.
        FrontEndHooks hooks;
        hooks.pump = [] { QCoreApplication::processEvents(); };
        return std::make_unique<ProgramRoot>(PS_GUI_PATH, FrontEnd::Window, std::move(hooks));
    }

    gui::MainWindow* window() const { return program_->mainWindow(); }
    gui::TrackListView* list() const { return window()->trackList(); }
    QString cdplayerIni() const { return home_->filePath("cdplayer.ini"); }
    // Re-reads cdplayer.ini on every call, so it sees what the last Store wrote; the section name
    // is the disc's cdPlayerNumber in uppercase hex without leading zeros, e.g. 1234 gives "4D2".
    std::string discSection() const {
        char name[16];
        std::snprintf(name, sizeof name, "%lX",
                      static_cast<unsigned long>(program_->shell().disc.cdPlayerNumber));
        return iniSection(readFile(cdplayerIni()), name);
    }
    // A point in viewport coordinates, x pixels in and at the vertical centre of the row's
    // rectangle; callers map it to the window when they send events through the window handle.
    QPoint rowPoint(int row, int x = 120) const {
        return QPoint(x, list()->visualItemRect(list()->topLevelItem(row)).center().y());
    }
    void shot(const char* name) { test::screenshot(*window(), name); }

  private slots:
    // The settings file is written before makeRoot and start, so the program reads the temporary
    // music folder and the tip setting when it starts.
    void init() {
        // The program as it starts for a user, on the virtual drive with the demo disc.
        home_ = std::make_unique<QTemporaryDir>();
        // Both homes point into the temporary directory, so the test never reads or writes the
        // user's own settings.
        qputenv("PLATTERSCOOP_HOME", home_->path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home_->filePath("config").toLocal8Bit());
        qputenv("PLATTERSCOOP_VIRTUAL_DRIVE", "demo");
        // Cleared so that a fault setting left in the environment cannot change the demo drive.
        qunsetenv("PLATTERSCOOP_VIRTUAL_FAULTS");
        // A destination that does not exist would send the files to the user's music.
        QVERIFY(QDir(home_->path()).mkpath("music"));
        std::ofstream(home_->filePath("platterscoop.ini").toStdString())
            << "[MAIN]\nDestinationDirectory="
            << home_->filePath("music").toStdString()
            // The tip of the day would lie over the rows that a real drag moves.
            << "\nDisplayTipOfTheDay=False\n";
        // Order matters: the root supplies the program directory and services, and the channel
        // must exist before GuiProgram, which takes it by reference.
        root_ = makeRoot();
        channel_ = std::make_unique<test::MemoryInstanceChannel>(hub_);
        program_ = std::make_unique<gui::GuiProgram>(root_->programDirectory(), root_->services(),
                                                     *channel_);
        QVERIFY(program_->start());
        // Waits up to five seconds for the first read of the drive; the checks that follow assume
        // the list is already filled.
        QTRY_VERIFY_WITH_TIMEOUT(program_->firstRefreshDone(), 5000);
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        // The drive-error test is matched by its function name; every other test starts from the
        // demo disc's five rows.
        if (QTest::currentTestFunction() != QByteArray("aVirtualDriveThatCannotOpenSaysWhy")) {
            QCOMPARE(list()->topLevelItemCount(), 5);
        }
    }

    void cleanup() {
        // Closing without questions keeps an offer to store typed names from opening a box that no
        // handler is set up to answer.
        if (program_ && window() != nullptr) {
            window()->closeWithoutQuestions();
        }
        // Torn down in the reverse of the order init built them, so the program goes before the
        // channel and root it uses.
        program_.reset();
        channel_.reset();
        root_.reset();
        home_.reset();
    }

    // Dragging row 0 onto row 3 must move the track's record with its name and time, and Store
    // must write the new order.
    void aDraggedRowMovesWithItsRecordAndTheStoreKeepsTheOrder() {
        // The fault lay in how a real drag ends, which the offscreen platform does not
        // play through: there the test runs itself again on its own X server.
        if (QGuiApplication::platformName() == "offscreen") {
            // The child run gets its own X server from xvfb-run; without it the test is skipped
            // instead of failing.
            const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
            if (xvfb.isEmpty()) {
                QSKIP("the drag needs an X server, and xvfb-run is not installed");
            }
            QProcess run;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("QT_QPA_PLATFORM", "xcb");
            run.setProcessEnvironment(environment);
            run.setProcessChannelMode(QProcess::MergedChannels);
            // "-a" lets xvfb-run pick a free display, "-s" passes the screen size and depth to the
            // server, and the test function's name as argument makes the child run only this test.
            run.start(xvfb,
                      {"-a", "-s", "-screen 0 1280x1024x24",
                       QCoreApplication::applicationFilePath(), QTest::currentTestFunction()});
            // Waits up to a minute; a crash, a timeout or a non-zero exit fails this run, and the
            // child's merged output becomes the failure message.
            QVERIFY(run.waitForFinished(60000));
            QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0,
                     run.readAll().constData());
            // On the offscreen platform the result is the child's alone; the steps below run only
            // under a real window system.
            return;
        }
        const QStringList before = rowNames(list());
        // The time text of the row to be dragged, to check later that it travelled with its name.
        const QString times0 = list()->topLevelItem(0)->text(1);
        QWidget* viewport = list()->viewport();
        QWindow* handle = window()->windowHandle();
        const QPoint from = rowPoint(0);
        const QPoint to = rowPoint(3);
        // The drag runs its own loop once it starts: the drop comes from a timer.
        QTimer::singleShot(300, [&] {
            const QPoint target = viewport->mapTo(window(), to);
            // A move 3 pixels above the target and then onto it gives the drag loop a position
            // change over the drop row before the release.
            QTest::mouseMove(handle, target - QPoint(0, 3));
            QTest::mouseMove(handle, target);
            QTest::mouseRelease(handle, Qt::LeftButton, {}, target);
        });
        const QPoint start = viewport->mapTo(window(), from);
        // The press and the two moves of 6 and 30 pixels carry the pointer past Qt's drag start
        // distance, so the view starts a real drag.
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        QTest::mouseMove(handle, start + QPoint(0, 6));
        QTest::mouseMove(handle, start + QPoint(0, 30));
        // The rows hold the tracks 1-based: track 1 taken from row 0 and dropped at row 3 lands
        // after tracks 2 and 3, giving {2, 3, 1, 4, 5}.
        QTRY_COMPARE_WITH_TIMEOUT(program_->shell().disc.rows, (std::vector<int>{2, 3, 1, 4, 5}),
                                  3000);
        shot("live_drag.png");
        // Five rows stay, each name with its own time, and the count says five.
        QCOMPARE(list()->topLevelItemCount(), 5);
        QCOMPARE(rowNames(list()),
                 (QStringList{before[1], before[2], before[0], before[3], before[4]}));
        // Track 1's name is now at row 2, so its time has to be there too.
        QCOMPARE(list()->topLevelItem(2)->text(1), times0);
        // The first label in the status bar holds the track count.
        QVERIFY(
            window()->statusBar()->findChildren<QLabel*>().first()->text().startsWith(" 5 Tracks"));

        QVERIFY(window()->action("StoreMItem")->isEnabled());
        window()->action("StoreMItem")->trigger();
        // The stored order is the same list 0-based: {2, 3, 1, 4, 5} less one each is "1 2 0 3 4
        // ", with a space after each number; on failure the whole file is shown.
        QVERIFY2(discSection().find("order=\"1 2 0 3 4 \"") != std::string::npos,
                 readFile(cdplayerIni()).c_str());
        // The next refresh lists the stored order.
        window()->action("RefreshMItem")->trigger();
        // After a refresh the rows come from the stored order rather than the disc's own.
        QCOMPARE(program_->shell().disc.rows, (std::vector<int>{2, 3, 1, 4, 5}));
    }

    // A name typed in the list, including a non-ASCII letter, must be written to the disc's
    // section and read back after a refresh.
    void aRenamedTrackIsStoredAndComesBackAfterARefresh() {
        list()->setFocus();
        list()->setCurrentItem(list()->topLevelItem(1));
        // F2 opens the in-place editor on the current row; editing() must be true before the
        // editor widget is looked for.
        QTest::keyClick(list(), Qt::Key_F2);
        QVERIFY(list()->editing());
        // The in-place editor; a window manager may not have given the window the focus.
        auto* line = list()->viewport()->findChild<QLineEdit*>();
        QVERIFY(line != nullptr);
        QWidget* editor = line;
        // The text is set on the editor directly instead of typed key by key, so it does not
        // depend on which window has the keyboard focus.
        line->setText(QString::fromUtf8("Caf\u00e9 Intro"));
        QTest::keyClick(editor, Qt::Key_Return);
        // Return commits the edit; the test waits until the list has left editing mode before it
        // reads the row back.
        QTRY_VERIFY(!list()->editing());
        QCOMPARE(list()->topLevelItem(1)->text(0), QString::fromUtf8("Caf\u00e9 Intro"));
        window()->action("StoreMItem")->trigger();
        // The file is searched for the same name as UTF-8 bytes under the key "1", the index of
        // the renamed row.
        QVERIFY2(discSection().find("1=Caf\xc3\xa9 Intro") != std::string::npos,
                 discSection().c_str());
        window()->action("RefreshMItem")->trigger();
        QCOMPARE(list()->topLevelItem(1)->text(0), QString::fromUtf8("Caf\u00e9 Intro"));
        shot("live_rename.png");
    }

    // Names typed and not stored are offered once before a refresh or the end would lose
    // them: Yes stores them, No lets them go without asking again, Cancel keeps them.
    void typedNamesAreOfferedOnceBeforeTheyAreLost() {
        // Renames row 1 the way a user does; a failing QVERIFY in here returns only from the
        // lambda, while Qt Test still records the failure.
        const auto rename = [this](const QString& name) {
            list()->setFocus();
            list()->setCurrentItem(list()->topLevelItem(1));
            QTest::keyClick(list(), Qt::Key_F2);
            auto* line = list()->viewport()->findChild<QLineEdit*>();
            QVERIFY(line != nullptr);
            line->setText(name);
            QTest::keyClick(line, Qt::Key_Return);
            QTRY_VERIFY(!list()->editing());
        };
        QStringList asked;
        // Hands whenModal a handler that records the box's text in asked and clicks the given
        // button.
        const auto answer = [&asked](QMessageBox::StandardButton button) {
            test::whenModal<QMessageBox>([&asked, button](QMessageBox& box) {
                asked << box.text();
                box.button(button)->click();
            });
        };
        rename("Kept Name");
        answer(QMessageBox::Yes);
        window()->action("RefreshMItem")->trigger();
        // One box for one refresh; its text shows it is the keep-names question.
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].startsWith("Keep the names you typed for this disc?"),
                 qPrintable(asked[0]));
        QVERIFY2(discSection().find("1=Kept Name") != std::string::npos, discSection().c_str());
        QCOMPARE(list()->topLevelItem(1)->text(0), QStringLiteral("Kept Name"));

        rename("Let Go");
        answer(QMessageBox::No);
        window()->action("RefreshMItem")->trigger();
        // No answered the second question: the typed "Let Go" is dropped, the stored "Kept Name"
        // comes back, and the next refresh asks nothing, so asked stays at 2.
        QCOMPARE(asked.size(), 2);
        QCOMPARE(list()->topLevelItem(1)->text(0), QStringLiteral("Kept Name"));
        window()->action("RefreshMItem")->trigger();
        QCOMPARE(asked.size(), 2);

        // Cancel, or Escape, keeps the names and the program open, before a refresh as
        // before the end; the question comes again.
        rename("Still Typed");
        // The first pass answers with Cancel, or reject when the box has no Cancel button, and
        // then closes the window; the second presses Escape and then refreshes; each pass adds one
        // question, bringing asked from 2 to 4.
        for (const bool escape : {false, true}) {
            test::whenModal<QMessageBox>([&asked, escape](QMessageBox& box) {
                asked << box.text();
                if (escape) {
                    QTest::keyClick(&box, Qt::Key_Escape);
                } else if (QAbstractButton* cancel = box.button(QMessageBox::Cancel)) {
                    cancel->click();
                } else {
                    box.reject();
                }
            });
            if (escape) {
                window()->action("RefreshMItem")->trigger();
            } else {
                window()->close();
            }
            // The window stays shown and the typed name is still in the row, so neither answer
            // stored or dropped the name.
            QVERIFY(window()->isVisible());
            QCOMPARE(list()->topLevelItem(1)->text(0), QStringLiteral("Still Typed"));
        }
        QCOMPARE(asked.size(), 4);

        // The end of the program asks too.
        rename("At The End");
        answer(QMessageBox::Yes);
        // Closing with Yes adds the fifth question and stores the name before the program ends.
        window()->close();
        QCOMPARE(asked.size(), 5);
        QVERIFY2(discSection().find("1=At The End") != std::string::npos, discSection().c_str());
    }

    // The dialog must name the row the menu was opened on, row 3, not the row the earlier click
    // selected, row 0.
    void copyStatusShowsTheRowThePopupMenuWasOpenedOn() {
        QWidget* viewport = list()->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, rowPoint(0));
        // A mouse context-menu event carrying both the viewport point and its global position;
        // sendEvent delivers it at once, so the menu is already shown on the next line.
        QContextMenuEvent open(QContextMenuEvent::Mouse, rowPoint(3),
                               viewport->mapToGlobal(rowPoint(3)));
        QApplication::sendEvent(viewport, &open);
        QVERIFY(list()->popupMenu()->isVisible());
        list()->popupAction("StatPopup")->trigger();
        // Triggering an action from code does not close the menu, so it is hidden here by hand.
        list()->popupMenu()->hide();
        auto* dialog = window()->findChild<gui::CopyStatusDialog*>();
        QVERIFY(dialog != nullptr);
        QTRY_VERIFY(dialog->isVisible());
        const std::string name = program_->shell().disc.trackAtRow(3).name;
        // The title is "Copy status " followed by row 3's track name read as Latin-1.
        QCOMPARE(dialog->windowTitle(), QString("Copy status %1").arg(QString::fromLatin1(name)));
        test::screenshot(*dialog, "live_copy_status.png");
        dialog->reject();
    }

    // Opening the menu on row 0 and choosing the M3U item must write a playlist into the music
    // folder.
    void thePopupMenusM3uListIsWrittenForTheSelectedRows() {
        QWidget* viewport = list()->viewport();
        QContextMenuEvent open(QContextMenuEvent::Mouse, rowPoint(0),
                               viewport->mapToGlobal(rowPoint(0)));
        QApplication::sendEvent(viewport, &open);
        QVERIFY(list()->popupAction("M3UPopup")->isEnabled());
        list()->popupAction("M3UPopup")->trigger();
        list()->popupMenu()->hide();
        // The file takes the demo disc's title as its name and is written into the
        // DestinationDirectory set in init.
        const QString playlist = home_->filePath("music/Platterscoop Demo Disc.m3u");
        const std::string text = readFile(playlist);
        QVERIFY2(!text.empty(), qPrintable(playlist));
        // Five newline characters, one per line of the written list.
        QCOMPARE(static_cast<int>(std::count(text.begin(), text.end(), '\n')), 5);
        QVERIFY2(text.find(program_->shell().disc.trackAtRow(0).name) != std::string::npos,
                 text.c_str());
    }

    // Each press of the status bar's eject button either opens the tray or closes it again, and
    // only a refresh shows the new state.
    void theEjectButtonOpensTheTrayAndThenClosesAndReloadsIt() {
        auto* eject = window()->statusBar()->findChild<QToolButton*>("EjectHint");
        QVERIFY(eject != nullptr);
        eject->click();
        window()->action("RefreshMItem")->trigger();
        // With the tray open, the list shows a single row holding the drive message instead of
        // tracks.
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

    // The normalizing and MP3 toolbar buttons must change the shared settings, check the menu
    // items, grow the time estimate and be saved on close.
    void theToolbarTogglesReachTheSettingsAndTheMarksFollow() {
        Settings& settings = program_->shell().settings;
        // The built-in codecs are offered, so the settings' default internal codec stays
        // on; this test is about the encoder program.
        QVERIFY(settings.InternalCodec);
        // With the internal codec off and an encoder path set, the MP3 toggle is accepted below.
        settings.InternalCodec = false;
        settings.L3encFilename = "/usr/bin/lame";
        QVERIFY(!settings.UseNormalizing);
        QVERIFY(!settings.UseL3enc);
        const QString before = window()->findChild<QLabel*>("TimeLeftPanel")->text();
        for (const char* key : {"NormToggle", "MP3Toggle"}) {
            QWidget* button =
                window()->findChild<QToolBar*>("Toolbar")->widgetForAction(window()->action(key));
            QVERIFY(button != nullptr);
            // TabFocus means the button is not focused by a click, so clicking it does not take
            // the keyboard focus from the list.
            QCOMPARE(button->focusPolicy(), Qt::TabFocus);
            QTest::mouseClick(button, Qt::LeftButton);
        }
        QVERIFY(settings.UseNormalizing);
        QVERIFY(settings.UseL3enc);
        QVERIFY(window()->action("NormSettingsMItem")->isChecked());
        QVERIFY(window()->action("MP3MItem")->isChecked());
        // Normalizing and encoding take time: the estimate grew.
        QVERIFY(window()->findChild<QLabel*>("TimeLeftPanel")->text() != before);
        shot("live_toggles.png");
        window()->close();
        // Closing the window writes platterscoop.ini into the temporary home, where the toggled
        // value is looked for.
        QVERIFY(readFile(home_->filePath("platterscoop.ini")).find("UseNormalizing=True") !=
                std::string::npos);

        // Without an encoder the MP3 icon refuses and stays off.
        program_->shell().settings.L3encFilename.clear();
        program_->shell().settings.UseL3enc = false;
        QString shown;
        test::whenModal<QMessageBox>([&shown](QMessageBox& box) {
            shown = box.text();
            box.accept();
        });
        window()->action("MP3Toggle")->trigger();
        QCOMPARE(shown, QString("You must tell Platterscoop the\nlocation of your MP3 program"));
        QVERIFY(!program_->shell().settings.UseL3enc);
        QVERIFY(!window()->action("MP3Toggle")->isChecked());
    }

    // Make MP3 must report the missing encoder before any file dialog opens.
    void makeMp3ChecksTheEncoderBeforeAskingForFiles() {
        // Neither the internal codec nor an encoder program.
        program_->shell().settings.InternalCodec = false;
        program_->shell().settings.L3encFilename.clear();
        QString shown;
        bool fileDialog = false;
        // A zero-delay timer fires once the first modal's own event loop runs: a message box is
        // read and accepted, and any other modal counts as the file dialog and is closed.
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                shown = box->text();
                box->accept();
            } else if (modal != nullptr) {
                fileDialog = true;
                modal->close();
            }
        });
        window()->action("MakeMP3MItem")->trigger();
        // The file dialog never opened, so the encoder check comes first.
        QVERIFY(!fileDialog);
        QVERIFY2(shown.startsWith("You must tell Platterscoop the location of your MP3 program"),
                 qPrintable(shown));
        // The MP3 settings window is where it is set: the message names no file.
        QVERIFY2(!shown.contains(home_->filePath("platterscoop.ini")), qPrintable(shown));
    }

    // The codec list offers eight entries, picking the LAME codec changes the mode to joint
    // stereo, and Cancel puts the previous codec back.
    void theMp3SettingsWindowChoosesAmongTheBuiltInCodecs() {
        Settings& settings = program_->shell().settings;
        QStringList codecs;
        QString lameMode;
        QString description;
        // The handler runs inside the settings window's modal loop; everything it reads is copied
        // into locals for the checks after trigger returns.
        test::whenModal<gui::Mp3SettingsDialog>([&](gui::Mp3SettingsDialog& d) {
            for (int i = 0; i < d.codecList()->count(); ++i) {
                codecs << d.codecList()->item(i)->text();
            }
            // The be library keeps "128 kBit/s" and makes it joint stereo.
            for (int i = 0; i < d.codecList()->count(); ++i) {
                if (d.codecList()->item(i)->text().startsWith("LameEnc")) {
                    d.codecList()->setCurrentRow(i);
                }
            }
            lameMode =
                d.modeList()->currentItem() ? d.modeList()->currentItem()->text() : QString();
            description = d.description()->text();
            test::screenshot(d, "mp3_settings.png");
            d.reject();
        });
        // Set before the window opens, so the window starts from this codec and mode and Cancel
        // has them to restore.
        settings.CodecMode = "128 kBit/s, 44,100 Hz, Stereo";
        settings.WhatCodec = "MPEG Layer-3";
        window()->action("MP3MItem")->trigger();
        QCOMPARE(codecs.size(), 8);
        QVERIFY2(codecs.first().startsWith("MPEG Layer-3 Codec"), qPrintable(codecs.join("|")));
        QCOMPARE(codecs.last(), QString("Platterscoop PCM Converter"));
        QCOMPARE(lameMode, QString("128 kBit/s, 44,100 Hz, Joint Stereo"));
        QVERIFY2(description.endsWith(", (LAME)"), qPrintable(description));
        // Cancel brought the codec back.
        QCOMPARE(settings.WhatCodec, std::string("MPEG Layer-3"));
        QCOMPARE(settings.CodecMode, std::string("128 kBit/s, 44,100 Hz, Stereo"));
    }

    // Each state of the MP3 settings window enables some controls and disables others, and OK
    // copies every control into the settings.
    void theMp3SettingsControlsFollowTheChosenWayAndOkStoresThem() {
        Settings& settings = program_->shell().settings;
        settings.InternalCodec = false;
        settings.L3encFilename.clear();
        settings.UseL3enc = false;
        settings.UseOwnL3encArguments = false;
        settings.RipAllTracksBeforeEncoding = false;
        settings.L3encBitrate = 112000;
        // Mismatches are collected instead of checked in the handler, so every mismatch is
        // reported together and the handler always reaches d.accept().
        QStringList wrong;
        QString noProgram;
        test::whenModal<gui::Mp3SettingsDialog>([&](gui::Mp3SettingsDialog& d) {
            const auto enabled = [&](const char* name) {
                // A control that cannot be found counts as disabled.
                auto* widget = d.findChild<QWidget*>(name);
                return widget != nullptr && widget->isEnabled();
            };
            const auto box = [&](const char* name) { return d.findChild<QCheckBox*>(name); };
            // Each state, then the controls that must be on and those that must be off.
            const auto expect = [&](const char* state, std::initializer_list<const char*> on,
                                    std::initializer_list<const char*> off) {
                for (const char* name : on) {
                    if (!enabled(name)) {
                        wrong << QString("%1: %2 disabled").arg(state, name);
                    }
                }
                for (const char* name : off) {
                    if (enabled(name)) {
                        wrong << QString("%1: %2 enabled").arg(state, name);
                    }
                }
            };
            // The first state: the external program is chosen but has no path.
            expect("program without path",
                   {"BitrateGroup", "CrcBox", "HighQualityBox", "OwnArgumentsBox", "ToTopBox",
                    "OwnExtensionBox", "BrowseEncoderButton"},
                   {"SendBox", "CodecList", "ModeList", "PrioritySlider", "DirectBox",
                    "ArgumentsText", "ExtensionText"});
            // Send without a program (a disabled box checked all the same) is refused.
            test::whenModal<QMessageBox>([&](QMessageBox& message) {
                noProgram = message.text();
                message.accept();
            });
            box("SendBox")->setChecked(true);
            if (box("SendBox")->isChecked()) {
                wrong << "send stayed checked without a program";
            }
            box("OwnArgumentsBox")->setChecked(true);
            box("OwnExtensionBox")->setChecked(true);
            expect("own arguments", {"ArgumentsText", "ExtensionText"},
                   {"BitrateGroup", "CrcBox", "HighQualityBox"});
            // Choosing the internal codec moves the enabled controls over: Send, codec, mode and
            // priority on; bitrate, CRC, own arguments and extension off.
            d.internalButton()->setChecked(true);
            expect("codec",
                   {"SendBox", "CodecList", "ModeList", "PrioritySlider", "HighQualityBox"},
                   {"BitrateGroup", "CrcBox", "OwnArgumentsBox", "ArgumentsText", "ToTopBox",
                    "OwnExtensionBox", "ExtensionText", "DirectBox"});
            if (box("SendBox")->text() != "&Send Wavefile to MP3 CODEC") {
                wrong << "send text " + box("SendBox")->text();
            }
            box("SendBox")->setChecked(true);
            expect("codec and send", {"DirectBox"}, {});
            // Ripping all tracks first disables direct encoding; unchecking it again lets
            // DirectBox be checked below.
            box("RipAllBox")->setChecked(true);
            expect("rip all first", {}, {"DirectBox"});
            box("RipAllBox")->setChecked(false);
            box("DirectBox")->setChecked(true);
            box("CrcBox")->setChecked(true);
            d.findChild<QLineEdit*>("ExtensionText")->setText("ogg");
            d.findChild<QLineEdit*>("ArgumentsText")->setText("-V 2 %4");
            auto* slider = d.findChild<QSlider*>("PrioritySlider");
            // Priority 0 has to show as "Lowest" in the label next to the slider.
            slider->setValue(0);
            if (d.findChild<QLabel*>("PriorityValue")->text() != "Lowest") {
                wrong << "priority label " + d.findChild<QLabel*>("PriorityValue")->text();
            }
            auto* bitrates = d.findChild<QGroupBox*>("BitrateGroup");
            const QList<QRadioButton*> items = bitrates->findChildren<QRadioButton*>();
            for (QRadioButton* item : items) {
                // The radio button is matched by its whole label, trailing spaces included.
                if (item->text() == "192 000 bps  ") {
                    item->setChecked(true);
                }
            }
            test::screenshot(d, "mp3_settings_codec.png");
            d.accept();
        });
        // The handler runs while the MP3 item's window is open; when trigger returns, OK has
        // already stored the settings checked below.
        window()->action("MP3MItem")->trigger();
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("\n")));
        QCOMPARE(noProgram,
                 QString("You must tell Platterscoop the location of your\nMP3 program or "
                         "use the internal CODEC"));
        QVERIFY(settings.InternalCodec);
        QVERIFY(settings.UseL3enc);
        QVERIFY(settings.DirectEncode);
        QVERIFY(settings.L3CRCFlag);
        QVERIFY(settings.UseOwnL3encArguments);
        QCOMPARE(settings.L3encArguments, std::string("-V 2 %4"));
        QVERIFY(settings.UseOwnExtension);
        QCOMPARE(settings.OwnExtension, std::string("ogg"));
        QCOMPARE(settings.EncoderPriority, 0);
        // Changed from the 112000 set at the start by the 192 000 bps radio button.
        QCOMPARE(settings.L3encBitrate, 192000);
        QVERIFY(!settings.RipAllTracksBeforeEncoding);
    }

    // Create Now encodes two wave files with the window's choices, deletes the waves and leaves
    // the settings as they were once the window is cancelled.
    void createAnMp3NowEncodesTheChosenFilesWithTheWindowsValues() {
        Settings& settings = program_->shell().settings;
        settings.InternalCodec = false;
        settings.L3encHQBit = false;
        settings.WhatCodec = "MPEG Layer-3";
        const QString in = home_->filePath("in");
        QVERIFY(QDir().mkpath(in));
        for (const char* name : {"one.wav", "two.wav"}) {
            // Two short tone waves in a separate "in" folder, so that deleting them cannot touch
            // the music folder.
            test::writeToneWave((in + "/" + name).toStdString(), 3 * 44100, 8000, 0.05);
        }
        QStringList captions;
        bool deleteBoxFound = false;
        test::whenModal<gui::Mp3SettingsDialog>([&](gui::Mp3SettingsDialog& d) {
            d.internalButton()->setChecked(true);
            for (int i = 0; i < d.codecList()->count(); ++i) {
                if (d.codecList()->item(i)->text().startsWith("LameEnc")) {
                    d.codecList()->setCurrentRow(i);
                }
            }
            d.findChild<QCheckBox*>("HighQualityBox")->setChecked(true);
            // The peak window's captions while the files are encoded.
            auto* watch = new QTimer(&d);
            connect(watch, &QTimer::timeout, [&] {
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    if (top->isVisible() && top->windowTitle().startsWith("Creating") &&
                        !captions.contains(top->windowTitle())) {
                        captions << top->windowTitle();
                    }
                }
            });
            watch->start(5);
            test::whenModal<QFileDialog>([&](QFileDialog& files) {
                // The file dialog carries the program's delete-after-encoding check box; checking
                // it is what lets the test expect the waves to be gone.
                auto* remove = files.findChild<QCheckBox*>("DeleteAfterEncodingBox");
                deleteBoxFound = remove != nullptr;
                if (remove != nullptr) {
                    remove->setChecked(true);
                }
                files.setDirectory(in);
                // Both files are chosen by typing their quoted names into the dialog's file name
                // field.
                files.findChild<QLineEdit*>("fileNameEdit")->setText("\"one.wav\" \"two.wav\"");
                static_cast<QDialog&>(files).accept();  // through the public slot
            });
            // The click returns only after both files are done; the watch is stopped before the
            // window is cancelled.
            d.findChild<QPushButton*>("CreateNowButton")->click();
            watch->stop();
            d.reject();
        });
        window()->action("MP3MItem")->trigger();
        QVERIFY(deleteBoxFound);
        const QString music = home_->filePath("music");
        QVERIFY2(QFile::exists(music + "/one.mp3") && QFile::exists(music + "/two.mp3"),
                 qPrintable(QDir(music).entryList().join(",")));
        // The wave files were removed because the delete box was checked.
        QVERIFY(!QFile::exists(in + "/one.wav") && !QFile::exists(in + "/two.wav"));
        // The window names the oldest file at work: the first, then the second if it is
        // still at work when the first is done.
        const QStringList named = {"Creating MP3 - one.wav, file 1 of 2",
                                   "Creating MP3 - two.wav, file 2 of 2"};
        // The titles seen must be a start of the named list that begins with file 1: {one} and
        // {one, two} pass, {two} fails.
        QVERIFY2(!captions.isEmpty() && captions.first() == named.first() &&
                     named.mid(0, captions.size()) == captions,
                 qPrintable(captions.join(" | ")));
        // The window's values were lent for the files; Cancel restored the choice.
        QVERIFY(!settings.L3encHQBit);
        QVERIFY(!settings.InternalCodec);
        QCOMPARE(settings.WhatCodec, std::string("MPEG Layer-3"));
    }

    // A click on the ID3 item's check box flips UseID3Tag, while triggering the item, as the
    // keyboard does, opens the editor and leaves the setting alone.
    void theId3MarkTogglesOnlyOnItsCheckBoxAndTheKeyboardOpensTheEditor() {
        Settings& settings = program_->shell().settings;
        // The ID3 item's menu is the first object the action is attached to; without one the check
        // below fails.
        QMenu* menu =
            window()->action("ID3MItem")->associatedObjects().isEmpty()
                ? nullptr
                : qobject_cast<QMenu*>(window()->action("ID3MItem")->associatedObjects().first());
        QVERIFY(menu != nullptr);
        QAction* id3 = window()->action("ID3MItem");
        const bool before = settings.UseID3Tag;
        menu->popup(window()->mapToGlobal(QPoint(20, 20)));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        const QRect item = menu->actionGeometry(id3);
        // 8 pixels in from the item's left edge counts as its check box, its centre does not.
        QVERIFY(gui::MainWindow::onMenuCheckBox(*menu, *id3, item.left() + 8));
        QVERIFY(!gui::MainWindow::onMenuCheckBox(*menu, *id3, item.center().x()));
        QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(item.left() + 8, item.center().y()));
        QCOMPARE(settings.UseID3Tag, !before);
        QVERIFY(id3->isChecked() == settings.UseID3Tag);
        // The keyboard: the editor opens whatever the pointer rests on.
        bool editorOpened = false;
        // A zero-delay timer finds the modal the trigger opens and counts it as the ID3 editor
        // when its object or class name contains "Id3".
        QTimer::singleShot(0, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                editorOpened = modal->objectName().contains("Id3") ||
                               QString(modal->metaObject()->className()).contains("Id3");
                modal->close();
            }
        });
        id3->trigger();
        QVERIFY(editorOpened);
        QCOMPARE(settings.UseID3Tag, !before);
    }

    // The time-left panel must change after a job's first track and show the whole selection's
    // estimate again once the job ends.
    void totalTimeLeftFollowsEachTrackOfAJob() {
        ProgramShell& shell = program_->shell();
        shell.tracks->selectNone();
        shell.tracks->toggle(0);
        shell.tracks->toggle(1);
        window()->showTrackRows();
        auto* panel = window()->findChild<QLabel*>("TimeLeftPanel");
        const QString before = panel->text();
        // What the job does after its first track: the estimate over the rows left, then
        // the row's news to the window.
        TimeEstimateJob job;
        job.phase = estimate_phase::kCopying;
        job.rowsDone = 1;
        shell.tracks->updateTimeEstimate(job);
        window()->grabUi()->rowChanged(0);
        QVERIFY(panel->text() != before);
        QCOMPARE(panel->text(), QString::fromStdString(shell.tracks->statusTimeLeft()));
        // A whole job ends with the estimate of the whole selection again (at the speed
        // the job measured).
        window()->runGrab(false);
        QCOMPARE(shell.disc.trackAtRow(1).results.copyStatus, 256);
        QCOMPARE(panel->text(), QString::fromStdString(shell.tracks->statusTimeLeft()));
        // The job measured the drive's speed and stored it in CDSpeed.
        QVERIFY(shell.settings.CDSpeed > 100);
    }

    // While the tracks are read, and in the second phase after every track was ripped.
    void theCopyingWindowShowsTheEncoderQueueAsItMoves_data() {
        // One run encodes while tracks are still being read, the other only after all of them are
        // ripped.
        QTest::addColumn<bool>("ripAllFirst");
        QTest::newRow("while reading") << false;
        QTest::newRow("second phase") << true;
    }
    void theCopyingWindowShowsTheEncoderQueueAsItMoves() {
        QFETCH(bool, ripAllFirst);
        ProgramShell& shell = program_->shell();
        // The internal codec with two encoder threads, and DeleteWave set.
        shell.settings.UseL3enc = true;
        shell.settings.InternalCodec = true;
        shell.settings.WhatCodec = "MPEG Layer-3";
        shell.settings.CodecMode = "128 kBit/s, 44,100 Hz, Stereo";
        shell.settings.EncoderThreads = 2;
        shell.settings.DeleteWave = true;
        shell.settings.RipAllTracksBeforeEncoding = ripAllFirst;
        shell.tracks->selectAll();
        window()->showTrackRows();
        auto* queue = window()->grabUi()->copyingDialog().findChild<QLabel*>("EncoderQueueLine");
        QVERIFY(queue != nullptr);
        QStringList lines;
        QStringList times;
        QTimer watch;
        // Every 5 ms the watch keeps each new text of the queue line while it is shown, and each
        // new status bar message.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (queue->isVisible() && (lines.isEmpty() || lines.back() != queue->text())) {
                lines << queue->text();
            }
            const QString message = window()->statusBar()->currentMessage();
            if (!message.isEmpty() && (times.isEmpty() || times.back() != message)) {
                times << message;
            }
        });
        watch.start(5);
        // The grab runs until the job ends; the watch fires during it, while Qt events are
        // processed.
        window()->runGrab(false);
        watch.stop();
        shell.settings.RipAllTracksBeforeEncoding = false;

        // At least two different queue lines were seen, so the line changed while encoding went
        // on.
        QVERIFY2(lines.size() >= 2, qPrintable(lines.join(" | ")));
        for (const QString& line : lines) {
            QVERIFY2(line.startsWith("Encoding "), qPrintable(line));
        }
        QVERIFY2(!times.isEmpty() && times.front().startsWith("Time left: reading "),
                 qPrintable(times.join(" | ")));
        // After the job the queue line is hidden, the status message cleared and all five rows
        // read 256 as their copyStatus.
        QVERIFY(!queue->isVisible());
        QVERIFY(window()->statusBar()->currentMessage().isEmpty());
        for (int row = 0; row < 5; ++row) {
            QCOMPARE(shell.disc.trackAtRow(static_cast<std::size_t>(row)).results.copyStatus, 256);
        }
    }

    // The Edit menu has a single item that toggles between undoing and redoing the CDDB query, and
    // the Show Play Buttons item mirrors its setting.
    void theMenusHaveOneCddbUndoItemAndTheShowPlayButtonsMark() {
        QVERIFY(window()->action("RedoMItem") == nullptr);
        QCOMPARE(window()->action("UndoMItem")->text(), QString("Undo CDDB &query"));
        window()->showCddbUndo(true);
        QCOMPARE(window()->action("UndoMItem")->text(), QString("Redo CDDB &query"));
        QCOMPARE(window()->action("ShowMItem")->isChecked(),
                 program_->shell().settings.ShowPlayButtons);
    }

    void theStatusPanelsShowTheirTextsWholeAtTheDefaultWidth_data() {
        QTest::addColumn<QString>("language");
        // An empty name keeps the built-in English texts; "Lang" is written as a language file by
        // the test.
        QTest::newRow("English") << QString();
        QTest::newRow("longer") << QString("Lang");
    }

    void theStatusPanelsShowTheirTextsWholeAtTheDefaultWidth() {
        QFETCH(QString, language);
        if (!language.isEmpty()) {
            // A language file with CRLF line ends that replaces only the three status panel texts,
            // with longer wording.
            std::ofstream(home_->filePath("Lang.lng").toStdString())
                << "CharacterSet=ANSI_CHARSET\r\n"
                   "TracksStatus=%d Musikst\xfc"
                   "cke,  Gesamtspielzeit: %s\r\n"
                   "TimeLeftStatus=Verbleibende Zeit: %02d:%02d:%02d\r\n"
                   "DiskNeededStatus=Platte: ben\xf6"
                   "tigt: %.02f MB, frei: %.02f MB\r\n";
            program_->shell().changeLanguage("Lang");
            // The new texts reach the window and the panels only after applyTexts and
            // showTrackRows.
            window()->applyTexts();
            window()->showTrackRows();
        }
        window()->resize(gui::MainWindow::kDesignedWidth, gui::MainWindow::kDesignedHeight);
        // The short wait lets the resize and the status bar layout settle before the widths are
        // read.
        QTest::qWait(50);
        QCOMPARE(window()->width(), gui::MainWindow::kDesignedWidth);
        for (const char* name : {"TracksPanel", "TimeLeftPanel", "DiskPanel"}) {
            auto* panel = window()->findChild<QLabel*>(name);
            QVERIFY(panel != nullptr);
            QVERIFY2(panel->isVisible() && !panel->text().isEmpty(), name);
            // The width a label needs for its text: the text's advance plus the frame on both
            // sides, e.g. 180 pixels of text and a 1-pixel frame need 182.
            const int needed =
                panel->fontMetrics().horizontalAdvance(panel->text()) + 2 * panel->frameWidth();
            QVERIFY2(panel->width() >= needed, qPrintable(QString("%1: %2 of %3 for \"%4\"")
                                                              .arg(name)
                                                              .arg(panel->width())
                                                              .arg(needed)
                                                              .arg(panel->text())));
        }
        shot(language.isEmpty() ? "live_status_en.png" : "live_status_long.png");
    }

    // A virtual drive that points at a missing cue file must show a drive error box naming that
    // path.
    void aVirtualDriveThatCannotOpenSaysWhy() {
        window()->close();
        // The program started by init is closed and replaced; the shared hub and the existing
        // channel are passed on to the new one.
        program_.reset();
        qputenv("PLATTERSCOOP_VIRTUAL_DRIVE", "/no/such/disc.cue");
        root_ = makeRoot();
        program_ = std::make_unique<gui::GuiProgram>(root_->programDirectory(), root_->services(),
                                                     *channel_);
        QVERIFY(program_->start());
        QTRY_VERIFY_WITH_TIMEOUT(program_->firstRefreshDone(), 5000);
        // The error box is a child of the main window with the object name DriveErrorBox.
        auto* box = window()->findChild<QMessageBox*>("DriveErrorBox");
        QVERIFY(box != nullptr);
        QVERIFY2(box->text().contains("/no/such/disc.cue"), qPrintable(box->text()));
        shot("live_drive_error.png");
        box->close();
    }
};

// Generates main; the child run of the drag test passes one test function's name on its command
// line, so only that function runs there.
QTEST_MAIN(MainWindowLiveTest)
#include "main_window_live_test.moc"
