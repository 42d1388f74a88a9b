// The grab job's windows: the "Copying" window follows its model and forwards its buttons
// and its closing, the "Copy status" window shows a track and stores the switches, the
// shut-down window's abort, and the GrabUi over them.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>
#include <string>
#include <vector>

#include "cdaccess/copying_window.h"
#include "encode/encoder_wait_texts.h"
#include "grab/grab_job.h"
#include "gui/copy_status_dialog.h"
#include "gui/copying_dialog.h"
#include "gui/gui_grab_ui.h"
#include "gui/shutdown_dialog.h"
#include "i18n/text_table.h"
#include "settings/settings.h"
#include "support/x_server_program.h"
#include "tracks/disc_record.h"

using namespace ps;
using namespace ps::gui;

namespace {

// Returns the text of the child label with this object name, searched at any depth. When no such
// label exists it returns a "<missing NAME>" marker instead, so a failed QCOMPARE names the absent
// label rather than dereferencing a null pointer.
QString labelText(const QWidget& window, const char* name) {
    const auto* label = window.findChild<QLabel*>(name);
    return label != nullptr ? label->text() : QStringLiteral("<missing %1>").arg(name);
}

// Scans every QLabel below the window, at any depth, for an exact text match. Tests use it where
// they know a text but not which label shows it. A window with no labels yields false.
bool hasLabel(const QWidget& window, const QString& text) {
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (label->text() == text) {
            return true;
        }
    }
    return false;
}

// Saves a picture only when PS_SCREENSHOT_DIR is set and not empty. A failed save is recorded as a
// test failure, but because QVERIFY returns only from this helper, the calling test carries on.
void screenshot(QWidget& window, const char* name) {
    const QByteArray dir = qgetenv("PS_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QVERIFY(window.grab().save(QString::fromLocal8Bit(dir) + "/" + name));
    }
}

// Records the title, icon and text of the next message box and closes it.
struct MessageCatcher {
    // Left unchanged when no message box was active, so the fields then keep their previous
    // values.
    QString title;
    QString text;
    // Starts as NoIcon, so a box that never appeared is told apart from any real icon.
    QMessageBox::Icon icon = QMessageBox::NoIcon;

    // Must be called before the call that opens the box. The zero-delay single shot fires from
    // inside the box's own modal loop, copies its title, text and icon, and accepts it so the
    // blocking call returns. If the active modal widget is not a QMessageBox, nothing is recorded.
    void arm() {
        QTimer::singleShot(0, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box != nullptr) {
                title = box->windowTitle();
                text = box->text();
                icon = box->icon();
                box->accept();
            }
        });
    }
};

}  // namespace

// Qt Test runs init before every slot, so each test starts with fresh texts, flags and model.
class GrabWindowsTest : public QObject {
    Q_OBJECT

  private:
    // Replaced in init, so a test that loads data into it leaves the next test unaffected.
    TextTable texts;
    // The model writes the track and all flags here when its window's buttons or closing are used,
    // and the tests read them back directly.
    AbortFlags flags;
    // Held by pointer so init can rebuild it over the fresh texts and flags. Every dialog under
    // test keeps a reference to it.
    std::unique_ptr<CopyingWindow> model;

  private slots:
    void init() {
        texts = TextTable();
        flags = AbortFlags{};
        // Built last because it is constructed from the texts and flags reset just above.
        model = std::make_unique<CopyingWindow>(texts, flags);
    }

    void copyingWindowFollowsItsModel() {
        CopyingDialog dialog(*model, texts, nullptr);
        QCOMPARE(dialog.skipButton()->text(), QString("&Skip this track"));
        // The trailing spaces are part of the default caption and are compared as they stand.
        QCOMPARE(dialog.abortAllButton()->text(), QString("&Abort all         "));
        for (const char* label :
             {"Disc write:", "Total size:", "Reading sector:", "Total sectors:", "Time elapsed:",
              "Track length:", "Time left:", "Peak level found:"}) {
            QVERIFY2(hasLabel(dialog, label), label);
        }

        struct MeterCase {
            int level;
            std::array<int, 4> states;
        };
        // Per these cases, the four strips split the level range in order: 8192 fills the first
        // strip to 10, 16384 fills two, and 24576 fills three. 32767 leaves the fourth strip one
        // step short, at 9.
        for (const MeterCase& c :
             {MeterCase{0, {0, 0, 0, 0}}, MeterCase{8192, {10, 0, 0, 0}},
              MeterCase{16384, {10, 10, 0, 0}}, MeterCase{24576, {10, 10, 10, 0}},
              MeterCase{32767, {10, 10, 10, 9}}}) {
            model->UpdateMeter(c.level);
            for (std::size_t i = 0; i < 4; ++i) {
                QCOMPARE(dialog.meterStrips()[i]->state(), c.states[i]);
            }
        }
        // The meter strips have 11 states, 0 through 10, while the synch strip has 16.
        QCOMPARE(dialog.meterStrips()[0]->states(), 11);
        QCOMPARE(dialog.synchStrip()->states(), 16);

        // The strip shows the state the model computed (the core tests the rule itself).
        for (const int offset : {-40, 40, 0, 4000, -4000}) {
            model->UpdateSynch(offset, 2);
            QCOMPARE(dialog.synchStrip()->state(), SynchIndicatorState(offset, 2));
        }
        // An offset of -1 is checked against the fixed state 15 rather than through
        // SynchIndicatorState.
        model->UpdateSynch(-1, 2);
        QCOMPARE(dialog.synchStrip()->state(), 15);
        // The burst copies show their buffer indicator in the same strip.
        model->setSynchIndicator(6);
        QCOMPARE(dialog.synchStrip()->state(), 6);

        // One percentage drives both the progress bar and a separate label, formatted as the
        // number followed by "%".
        model->setPercent(42);
        QCOMPARE(dialog.progressBar()->value(), 42);
        QCOMPARE(dialog.percentLabel()->text(), QString("42%"));

        // The free text lines are looked up with hasLabel, since the test does not depend on which
        // label shows each one.
        model->setDiscWrite("12.34 Mbytes");
        model->setSpeedLine("Current CD read speed: 8.20x");
        model->setSynchLine("Synchronization = 12");
        model->setStatusLine("Sync status: Never lost");
        for (const char* text : {"12.34 Mbytes", "Current CD read speed: 8.20x",
                                 "Synchronization = 12", "Sync status: Never lost"}) {
            QVERIFY2(hasLabel(dialog, text), text);
        }
    }

    // The model is filled before the dialog exists, so the dialog must read the current values
    // when it is built. As in the meter cases, 16384 puts the second strip at 10.
    void aWindowMadeLaterShowsWhatTheModelAlreadyHolds() {
        model->setTrackLength("3:25");
        model->UpdateMeter(16384);
        CopyingDialog dialog(*model, texts, nullptr);
        QVERIFY(hasLabel(dialog, "3:25"));
        QCOMPARE(dialog.meterStrips()[1]->state(), 10);
    }

    void theWindowDecodesTextsWithTheTablesCharacterSet() {
        // The CharacterSet line selects how the raw bytes of the SkipThisRip entry are decoded.
        // The expected caption is the same text written as UTF-8.
        texts.loadFromData("CharacterSet=RUSSIAN_CHARSET\r\nSkipThisRip=\xd4\xe0\xe9\xeb\r\n");
        CopyingDialog dialog(*model, texts, nullptr);
        QCOMPARE(dialog.skipButton()->text(),
                 QString::fromUtf8("\xd0\xa4\xd0\xb0\xd0\xb9\xd0\xbb"));
    }

    void theButtonsAndClosingSetTheAbortFlags() {
        CopyingDialog dialog(*model, texts, nullptr);
        // The window is shown through the model, not the dialog; the dialog follows the model's
        // visibility.
        model->showCopying();
        QVERIFY(dialog.isVisible());

        QTest::mouseClick(dialog.skipButton(), Qt::LeftButton);
        QVERIFY(flags.track);
        QVERIFY(!flags.all);
        // Clearing both flags isolates the next click, which then proves that Abort all sets track
        // as well as all.
        flags.clear();
        QTest::mouseClick(dialog.abortAllButton(), Qt::LeftButton);
        QVERIFY(flags.track);
        QVERIFY(flags.all);

        // Showing clears both; closing sets both and hides the window.
        model->showCopying();
        QVERIFY(!flags.track && !flags.all);
        // Closing runs the dialog's close handling, which sets both flags, hides the window and
        // marks the model not visible.
        dialog.close();
        QVERIFY(flags.track && flags.all);
        QVERIFY(!dialog.isVisible());
        QVERIFY(!model->visible());

        model->showCopying();
        // Escape is handled like closing: both flags are set and the window hides.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(flags.track && flags.all);
        QVERIFY(!dialog.isVisible());
    }

    void theModelOutlivesItsWindow() {
        { CopyingDialog dialog(*model, texts, nullptr); }
        // changed is expected to be unset once the dialog is gone, so the setPercent below has no
        // window to reach.
        QVERIFY(!model->changed);
        model->setPercent(10);  // no window left to call
    }

    void copyStatusShowsATrackAndOkStoresTheSwitches() {
        Settings settings;
        CopyStatusDialog dialog(settings, texts, nullptr);
        TrackRecord track;
        track.name = "Song";
        TrackCopyResults& r = track.results;
        r.copyStatus = 256;
        // Expected on screen as eight upper-case hex digits followed by X.
        r.checksum = 0x1234ABCD;
        r.checksumState = 1;
        // Expected to display as "4.12x", i.e. divided by 100 with two decimals.
        r.speed = 412;
        r.lostSynchs = 2;
        r.oldPeak = 87;
        r.newPeak = 98;
        // Expected to display zero-padded to two digits, as "07%".
        r.oldAverage = 7;
        // Fills the labels and switch boxes from the track and opens the dialog; no parent window
        // is given here.
        dialog.openFor(track, nullptr);

        QCOMPARE(dialog.windowTitle(), QString("Copy status Song"));
        QCOMPARE(labelText(dialog, "Checksum"), QString("Checksum: 1234ABCDX"));
        QCOMPARE(labelText(dialog, "Result"), QString("Copy Result: OK"));
        QCOMPARE(labelText(dialog, "RipSpeed"), QString("Rip speed: 4.12x"));
        QCOMPARE(labelText(dialog, "LostSynchs"), QString("Lost synchs: 2"));
        QCOMPARE(labelText(dialog, "PossibleSpeedProblems"), QString("Possible speed problems: 0"));
        QCOMPARE(labelText(dialog, "OldPeak"), QString("87%"));
        QCOMPARE(labelText(dialog, "NewPeak"), QString("98%"));
        QCOMPARE(labelText(dialog, "OldAverage"), QString("07%"));
        QCOMPARE(labelText(dialog, "NewCompact"), QString("N/A"));
        for (const char* text : {"Old", "New", "Peak value:", "Avg output:", "Compact ratio:"}) {
            QVERIFY2(hasLabel(dialog, text), text);
        }
        // The switch boxes are reached by index in the dialog's order: 0 is the checksum, 3 speed
        // problems and 9 the new compact ratio.
        QCOMPARE(dialog.switchBox(0)->text(), QString("Checksum:"));
        QCOMPARE(dialog.switchBox(3)->text(), QString("Speed problems:"));
        QCOMPARE(dialog.switchBox(9)->text(), QString("New compact ratio:"));
        screenshot(dialog, "copy_status_window.png");

        // The boxes start as the record has them.
        QVERIFY(dialog.switchBox(0)->isChecked());
        // Box 1 controls ShowRipSpeed, which default Settings leave off, while ShowChecksum starts
        // on.
        QVERIFY(!dialog.switchBox(1)->isChecked());

        // Counts switchesStored emissions, which tell OK apart from Cancel.
        QSignalSpy stored(&dialog, &CopyStatusDialog::switchesStored);
        dialog.switchBox(0)->setChecked(false);
        dialog.switchBox(1)->setChecked(true);
        dialog.switchBox(9)->setChecked(true);
        // Cancel drops the box changes: the settings keep their defaults and no signal is emitted.
        QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
        QVERIFY(settings.ShowChecksum);
        QVERIFY(!settings.ShowRipSpeed);
        QVERIFY(!settings.ShowNewCompactRatio);
        QCOMPARE(stored.count(), 0);

        // Reopening reloads the boxes from the settings, so box 0 is checked again after the
        // cancelled change.
        dialog.openFor(track, nullptr);
        QVERIFY(dialog.switchBox(0)->isChecked());
        dialog.switchBox(0)->setChecked(false);
        dialog.switchBox(1)->setChecked(true);
        dialog.switchBox(9)->setChecked(true);
        // OK writes each box to its setting, emits switchesStored once and hides the dialog. Box 2
        // was not touched, so ShowLostSynchs stays false.
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
        QVERIFY(!settings.ShowChecksum);
        QVERIFY(settings.ShowRipSpeed);
        QVERIFY(!settings.ShowLostSynchs);
        QVERIFY(settings.ShowNewCompactRatio);
        QCOMPARE(stored.count(), 1);
        QVERIFY(!dialog.isVisible());
    }

    // A default TrackRecord counts as not copied: the checksum label is empty, rip speed and lost
    // synchs show only their captions, and the peak shows N/A.
    void aTrackNotCopiedShowsNoChecksumOrCounts() {
        Settings settings;
        CopyStatusDialog dialog(settings, texts, nullptr);
        TrackRecord track;
        track.name = "Other";
        // showTrack fills the labels without opening the dialog.
        dialog.showTrack(track);
        QCOMPARE(labelText(dialog, "Checksum"), QString());
        QCOMPARE(labelText(dialog, "Result"), QString("Copy Result: Not copied"));
        QCOMPARE(labelText(dialog, "RipSpeed"), QString("Rip speed:"));
        QCOMPARE(labelText(dialog, "LostSynchs"), QString("Lost synchs:"));
        QCOMPARE(labelText(dialog, "OldPeak"), QString("N/A"));
    }

    void theCaptionKeepsTheTrackNameInItsOwnCharacterSet() {
        // The table's character set decodes only the table's entries. The track name below is
        // UTF-8 and must still read correctly in the title bar.
        texts.loadFromData("CharacterSet=RUSSIAN_CHARSET\r\nOldStatus=\xd4\r\n");
        Settings settings;
        CopyStatusDialog dialog(settings, texts, nullptr);
        TrackRecord track;
        track.name = "Caf\xc3\xa9";
        dialog.showTrack(track);
        QCOMPARE(dialog.windowTitle(), QString::fromUtf8("Copy status Caf\xc3\xa9"));
        QVERIFY(hasLabel(dialog, QString::fromUtf8("\xd0\xa4")));
    }

    void theShutdownWindowsAbort() {
        QWidget mainWindow;
        // The shutdown window belongs to the GrabUi and is reached through it.
        GuiGrabUi ui(mainWindow, texts, *model);
        ShutdownDialog& dialog = ui.shutdownDialog();
        // The caption and both lines come from the default text table entries.
        ui.showShutdown({std::string(texts.text("CaptionShutdown")),
                         std::string(texts.text("Text1Shutdown")),
                         std::string(texts.text("Text2Shutdown"))});
        ui.setShutdownCountdown("1:05");
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.windowTitle(), QString("Shut down in progress"));
        QCOMPARE(dialog.countdownLabel()->text(), QString("1:05"));
        QCOMPARE(dialog.abortButton()->text(), QString("&Abort"));
        // The table entry is turned into a QString as Latin-1, with its length given explicitly.
        QVERIFY(hasLabel(
            dialog, QString::fromLatin1(texts.text("Text1Shutdown").data(),
                                        static_cast<int>(texts.text("Text1Shutdown").size()))));
        // The title bar is built without a close button.
        QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));
        screenshot(dialog, "shutdown_window.png");

        // The close box does nothing; the button and Esc abort.
        dialog.close();
        // A close request is refused: the window stays up and no abort is recorded.
        QVERIFY(dialog.isVisible());
        QVERIFY(!ui.shutdownAborted());
        QTest::mouseClick(dialog.abortButton(), Qt::LeftButton);
        // The abort is read through the GrabUi, not the dialog.
        QVERIFY(ui.shutdownAborted());
        ui.hideShutdown();
        QVERIFY(!dialog.isVisible());

        // A new countdown starts without the old abort.
        ui.showShutdown({"Shut down in progress", "one", "two"});
        // Each showShutdown clears the abort left by the previous countdown.
        QVERIFY(!ui.shutdownAborted());
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(ui.shutdownAborted());
    }

    void theGrabUiMapsTheRequestsToTheModelsFlags() {
        QWidget mainWindow;
        // A child of the main window, used to see whether disabling the main window reaches its
        // contents.
        auto* content = new QWidget(&mainWindow);
        mainWindow.show();
        GuiGrabUi ui(mainWindow, texts, *model);
        std::vector<std::size_t> rows;
        ui.setRowChangedCallback([&](std::size_t row) { rows.push_back(row); });
        CopyingDialog& dialog = ui.copyingDialog();

        // Set before showCopying to prove that showing the window clears pending requests.
        flags.all = true;
        CopyingTrackInfo info;
        info.caption = "Copying Artist - Track";
        info.trackLength = "4:07";
        info.totalSectors = "18525";
        info.totalSize = "41.55 Mbytes";
        info.expectedReadTime = "0:31";
        info.normalizationLine = "Normalization is not selected.";
        ui.showCopying(info);
        QVERIFY(dialog.isVisible());
        QVERIFY(!ui.skipRequested() && !ui.abortAllRequested());
        QCOMPARE(dialog.windowTitle(), QString("Copying Artist - Track"));
        // showCopying copies the info fields into the model as strings, and the dialog shows them
        // from there.
        QCOMPARE(model->trackLength, std::string("4:07"));
        QCOMPARE(model->totalSectors, std::string("18525"));
        QCOMPARE(model->totalSize, std::string("41.55 Mbytes"));
        for (const char* text :
             {"4:07", "18525", "41.55 Mbytes", "0:31", "Normalization is not selected."}) {
            QVERIFY2(hasLabel(dialog, text), text);
        }

        // The extraction writes the running fields through the same model.
        CopyingProgress& extraction = *model;
        // These writes go through the CopyingProgress interface the model implements, the same
        // path the extraction takes.
        extraction.setReadingSector("9000");
        extraction.setPercent(48);
        extraction.UpdateMeter(16384);
        extraction.UpdateSynch(-40, 2);
        ui.showSpinUp("Spinning up disc", "0:02");
        QVERIFY(hasLabel(dialog, "9000"));
        QVERIFY(hasLabel(dialog, "Spinning up disc"));
        ui.setSpeedLabel("Current CD read speed:");
        QVERIFY(hasLabel(dialog, "Current CD read speed:"));
        screenshot(dialog, "copying_window.png");

        QTest::mouseClick(dialog.skipButton(), Qt::LeftButton);
        QVERIFY(ui.skipRequested());
        QVERIFY(!ui.abortAllRequested());
        // Resets what the buttons set, so the Abort all click below is judged on its own; that
        // click raises both requests.
        ui.clearAbortRequests();
        QVERIFY(!ui.skipRequested());
        QTest::mouseClick(dialog.abortAllButton(), Qt::LeftButton);
        QVERIFY(ui.skipRequested() && ui.abortAllRequested());
        ui.clearAbortRequests();

        // The main window's contents are disabled, the "Copying" window stays usable.
        ui.setMainWindowEnabled(false);
        QVERIFY(!content->isEnabled());
        QVERIFY(dialog.skipButton()->isEnabled());
        ui.setCopyingEnabled(false);
        QVERIFY(!dialog.skipButton()->isEnabled());
        ui.setCopyingEnabled(true);
        ui.setMainWindowEnabled(true);
        QVERIFY(content->isEnabled());

        // Forwards the row to the callback installed above.
        ui.rowChanged(3);
        QCOMPARE(rows, std::vector<std::size_t>{3});

        // The encoder wait's abort ends the job like "Abort all".
        ui.showEncoderWait();
        QVERIFY(ui.encoderWaitDialog().isVisible());
        QVERIFY(!ui.encoderWaitAborted());
        // Abort in the encoder wait raises its own flag and the abort-all request together.
        QTest::mouseClick(ui.encoderWaitDialog().abortButton(), Qt::LeftButton);
        QVERIFY(ui.encoderWaitAborted());
        QVERIFY(ui.abortAllRequested());
        ui.hideEncoderWait();
        ui.clearAbortRequests();
        // After the requests are cleared, a new wait starts with encoderWaitAborted false.
        ui.showEncoderWait();
        QVERIFY(!ui.encoderWaitAborted());
        ui.hideEncoderWait();

        // Hiding the copying window leaves no abort-all request, and it can be shown again with
        // the same info.
        ui.hideCopying();
        QVERIFY(!dialog.isVisible());
        QVERIFY(!ui.abortAllRequested());
        ui.showCopying(info);
        QVERIFY(dialog.isVisible());
    }

    // At twice the scale on a screen of 1280x1024 the encoder's wait keeps Abort on
    // the screen.
    void theEncoderWaitStaysOnASmallScreen() {
        // Under the offscreen platform the test hands over to test::rerunOnXServer with
        // QT_SCALE_FACTOR set to 2, then returns. The checks below run only on a real display.
        if (QGuiApplication::platformName() == "offscreen") {
            qputenv("QT_SCALE_FACTOR", "2");
            test::rerunOnXServer();
            qunsetenv("QT_SCALE_FACTOR");
            return;
        }
        TextTable texts;
        EncoderWaitDialog wait(texts, nullptr);
        EncoderWaitTexts lines;
        lines.processing = "Processing file 1 of 1";
        // A long path line widens the window, which is what could push Abort off the screen.
        lines.originalName = "Original filename: /home/user/music/Artist/Album/01 Track.wav";
        wait.setTexts(lines);
        wait.start();
        QVERIFY(QTest::qWaitForWindowExposed(&wait));
        const QRect area = wait.screen()->availableGeometry();
        // The button's rectangle is mapped to global coordinates so it can be compared with the
        // screen's available area.
        const QRect abort(wait.abortButton()->mapToGlobal(QPoint(0, 0)),
                          wait.abortButton()->size());
        QVERIFY2(area.contains(abort), qPrintable(QString("Abort at %1,%2 on %3x%4")
                                                      .arg(abort.x())
                                                      .arg(abort.y())
                                                      .arg(area.width())
                                                      .arg(area.height())));
    }

    void windowsOpenBesideTheMainWindowOrCentred() {
        QWidget owner;
        owner.setGeometry(100, 100, 300, 200);
        QWidget window;
        window.resize(200, 100);
        const QRect area = owner.screen()->availableGeometry();
        // Placement is the owner's frame top-left plus the offset, here (149, 218) from the owner
        // at (100, 100), as long as the window keeps clear of the edges.
        placeRelativeTo(window, &owner, QPoint(49, 118));
        QCOMPARE(window.pos(), owner.frameGeometry().topLeft() + QPoint(49, 118));

        // Too close to the right or the bottom edge: centred on the screen.
        for (const QPoint corner : {QPoint(area.right() - 49 - 200 - 99, 100),
                                    QPoint(100, area.bottom() - 118 - 100 - 79)}) {
            // Each corner leaves the offset window ending 99 pixels short of the area's right edge
            // or 79 short of its bottom. Both count as too close, so the window is centred
            // instead.
            owner.move(corner);
            placeRelativeTo(window, &owner, QPoint(49, 118));
            // Centred within two pixels, to allow for rounding of the frame.
            QVERIFY((window.frameGeometry().center() - area.center()).manhattanLength() <= 2);
        }
    }

    void aWindowLargerThanTheScreenIsFittedIntoIt() {
        // Tabs whose captions need more than the area is wide, inside wide margins.
        QDialog window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(40, 40, 40, 40);
        auto* pages = new QTabWidget(&window);
        pages->tabBar()->setUsesScrollButtons(false);
        for (int i = 0; i < 6; ++i) {
            pages->addTab(new QWidget(pages), QStringLiteral("A long page caption %1").arg(i));
        }
        layout->addWidget(pages);
        // The narrowest the dialog can be with its 40-pixel margins and every tab caption shown.
        const int wanted = window.minimumSizeHint().width();
        struct Case {
            int width;        // of the area
            bool tabsScroll;  // the tight margins alone are not enough
        };
        // An area 40 pixels short of that is fitted by tightening the margins alone. At half the
        // width, the tab bar must also switch to scroll buttons.
        for (const Case c : {Case{wanted - 40, false}, Case{wanted / 2, true}}) {
            const QRect area(30, 20, c.width, 300);
            // Each case starts partly off the area and wider than it, so keepOnScreen has to both
            // move and shrink.
            window.move(-50, 500);
            window.resize(wanted + 100, 600);
            keepOnScreen(window, area);
            QVERIFY2(area.contains(window.frameGeometry()),
                     qPrintable(QString("width %1: %2,%3 %4x%5")
                                    .arg(c.width)
                                    .arg(window.x())
                                    .arg(window.y())
                                    .arg(window.width())
                                    .arg(window.height())));
            // Scroll buttons are switched on only when the tighter margins alone are not enough.
            QCOMPARE(pages->tabBar()->usesScrollButtons(), c.tabsScroll);
        }
        // A window that fits keeps its size and margins and is only moved inside.
        QDialog small;
        auto* smallLayout = new QVBoxLayout(&small);
        smallLayout->setContentsMargins(11, 11, 11, 11);
        smallLayout->addWidget(new QLabel(QStringLiteral("text"), &small));
        small.resize(200, 100);
        small.move(1000, -30);
        keepOnScreen(small, QRect(0, 0, 800, 600));
        // At (1000, -30), a 200x100 window in an 800x600 area is moved to x = 800 - 200 = 600 and
        // y = 0. Its size and margins are left unchanged.
        QCOMPARE(small.geometry(), QRect(600, 0, 200, 100));
        QCOMPARE(smallLayout->contentsMargins(), QMargins(11, 11, 11, 11));
    }

    void messagesCarryTheirTitleAndIcon() {
        QWidget mainWindow;
        GuiGrabUi ui(mainWindow, texts, *model);
        MessageCatcher catcher;
        catcher.arm();
        // The box runs modally inside this call, and the armed catcher records and closes it from
        // within.
        ui.showMessage("The CD-ROM drive is not ready\nPlease insert the disc.", "Drive not ready",
                       MessageIcon::Error);
        QCOMPARE(catcher.title, QString("Drive not ready"));
        // MessageIcon::Error maps to QMessageBox::Critical.
        QCOMPARE(catcher.icon, QMessageBox::Critical);
        QCOMPARE(catcher.text, QString("The CD-ROM drive is not ready\nPlease insert the disc."));

        catcher.arm();
        // An empty title is replaced by the program's name.
        ui.showMessage("Use Refresh to fill the tracklist first", "", MessageIcon::Information);
        QCOMPARE(catcher.title, QString("Platterscoop"));
        QCOMPARE(catcher.icon, QMessageBox::Information);
    }
};

// Builds the QApplication and runs each private slot in turn, with init before each.
QTEST_MAIN(GrabWindowsTest)
#include "grab_windows_test.moc"
