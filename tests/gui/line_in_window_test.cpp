// The line-in window over the demo program, its input the virtual card playing a tone:
// the keys of its fields and tables, its saved files, and Record without a card.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "gui/gui_texts.h"
#include "gui/line_in_window.h"
#include "gui/main_window.h"
#include "support/gui_program_fixture.h"
#include "support/gui_test_support.h"
#include "support/tone_wave.h"

using namespace ps;
using namespace ps::gui;

class LineInWindowTest : public QObject {
    Q_OBJECT

  private:
    test::GuiProgramFixture app_;

    // The program with its input card, and the line-in window opened from it; the box
    // that tells of a card that cannot record is closed when `cardFails`.
    LineInWindow* open(const std::string& card, bool cardFails = false,
                       const std::string& lines = {}) {
        if (!app_.start("DisplayTipOfTheDay=False\nLineInRecordMode=MANUAL\n"
                        "DefaultInputSoundCard=" +
                        card + "\n" + lines)) {
            return nullptr;
        }
        if (cardFails) {
            test::whenModal<QMessageBox>([](QMessageBox& box) { box.accept(); });
        }
        app_.window()->openLineIn();
        return app_.window()->lineInWindow();
    }
    std::string tone() const {
        const std::string path = app_.path("tone.wav").toStdString();
        test::writeToneWave(path, 44100 * 30, 11000, 0.06);
        return "virtual:" + path;
    }
    template <typename T>
    static T* part(LineInWindow* window, const char* name) {
        return window->findChild<T*>(name);
    }
    static QAction* menuItem(LineInWindow* window, const QString& text) {
        for (QAction* action : window->findChildren<QAction*>()) {
            if (action->text() == text) {
                return action;
            }
        }
        return nullptr;
    }

  private slots:
    void cleanup() { app_.stop(); }

    // Enter confirms a field: the names, the artist and the album stay, and the label
    // under the meter names the current row as it is written.
    void enterInANameFieldKeepsTheNamesAndTheLabelFollowsThem() {
        app_.home();
        LineInWindow* window = open(tone());
        QVERIFY(window != nullptr);
        auto* artist = part<QLineEdit>(window, "Artist");
        auto* names = part<QTableWidget>(window, "TrackNames");
        auto* elapsed = part<QLabel>(window, "Elapsed");
        QVERIFY(artist && names && elapsed);
        names->item(0, 1)->setText("Side A");
        QCOMPARE(elapsed->text(), QStringLiteral("00:00, Side A"));
        artist->setFocus();
        QTest::keyClicks(artist, "Test Artist");
        QTest::keyClick(artist, Qt::Key_Return);
        QCOMPARE(artist->text(), QStringLiteral("Test Artist"));
        QCOMPARE(names->item(0, 1)->text(), QStringLiteral("Side A"));
        QVERIFY(window->isVisible());

        // Clearing on purpose empties them, and the label follows.
        part<QPushButton>(window, "ClearNames")->click();
        QVERIFY(artist->text().isEmpty());
        QCOMPARE(elapsed->text(), QStringLiteral("00:00, Track 1"));
    }

    // Tab walks the manual page from top to bottom and leaves the track table.
    void tabFollowsThePageAndLeavesTheTables() {
        app_.home();
        LineInWindow* window = open(tone());
        QVERIFY(window != nullptr);
        QApplication::setActiveWindow(window);
        QWidget* at = part<QWidget>(window, "AutoStop");
        at->setFocus();
        QStringList visited;
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        visited.removeAll("Split");
        QCOMPARE(visited.mid(0, 3),
                 (QStringList{"AutoStopMinutes", "Sensitivity", "TracksAtLeast35Seconds"}));
        auto* names = part<QTableWidget>(window, "TrackNames");
        names->setFocus();
        QTest::keyClick(names, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != names);
    }

    // A name typed without its extension gets the one of the file type.
    void savedTimesGetTheirExtension() {
        app_.home();
        LineInWindow* window = open(tone());
        QVERIFY(window != nullptr);
        QAction* save = menuItem(window, "Save t&imes...");
        QVERIFY(save != nullptr);
        const QString typed = app_.path("mytimes");
        test::whenModal<QFileDialog>([typed](QFileDialog& dialog) {
            dialog.selectFile(typed);
            static_cast<QDialog&>(dialog).accept();
        });
        save->trigger();
        QVERIFY2(QFileInfo::exists(typed + ".Tim"), "no mytimes.Tim");
    }

    // The normalizing of the takes runs with the window disabled, but the progress
    // windows (the hidden main window's children) keep their Skip and Abort buttons.
    void thePostProcessingsProgressWindowsStayUsable() {
        app_.home();
        LineInWindow* window = open(tone(), false, "UseNormalizing=True\nUseL3enc=False\n");
        QVERIFY(window != nullptr);
        part<QPushButton>(window, "Record")->click();
        QTest::qWait(1500);
        part<QPushButton>(window, "Stop")->click();
        auto* now = part<QPushButton>(window, "PostProcess");
        QVERIFY(QTest::qWaitFor([now] { return now->isVisible(); }, 5000));
        int seen = -1;
        const auto process = window->processFiles;
        window->processFiles = [&](const std::vector<std::string>& files) {
            QTimer::singleShot(0, [&] { seen = app_.window()->isEnabled() ? 1 : 0; });
            process(files);
        };
        now->click();
        QCOMPARE(seen, 1);
        QVERIFY(QFileInfo::exists(app_.path("Track 1.wav")));
    }

    // Closing the window while a take runs asks first: Keep ends the take as Stop does,
    // Discard throws it away, Cancel goes on recording.
    void closingDuringATakeAsksWhetherToKeepIt() {
        struct Case {
            const char* button;
            bool kept;
            bool closed;
        };
        for (const Case& c : {Case{"KeepTake", true, true}, Case{"DiscardTake", false, true},
                              Case{"CancelClose", false, false}}) {
            app_.stop();
            QDir home(app_.path(""));
            for (const QString& wave : home.entryList({"*.wav"}, QDir::Files)) {
                home.remove(wave);
            }
            LineInWindow* window = open(tone());
            QVERIFY(window != nullptr);
            part<QPushButton>(window, "Record")->click();
            QTest::qWait(1500);
            QString question;
            test::whenModal<QMessageBox>([&](QMessageBox& box) {
                question = box.text();
                box.findChild<QPushButton*>(c.button)->click();
            });
            window->close();
            QVERIFY2(question == "Stop and keep the recording?", c.button);
            QVERIFY2(!window->isVisible() == c.closed, c.button);
            QVERIFY2(QFileInfo::exists(app_.path("Track 1.wav")) == c.kept, c.button);
            if (!c.closed) {
                // The take goes on and Stop still keeps it.
                QVERIFY(part<QPushButton>(window, "Stop")->isEnabled());
                part<QPushButton>(window, "Stop")->click();
                QVERIFY(QFileInfo::exists(app_.path("Track 1.wav")));
                window->close();
                QVERIFY(!window->isVisible());
            }
        }
    }

    // A termination that arrives while the post-processing batch pumps the events (as
    // the signal's handler does) closes the window only once the batch has returned.
    void aTerminationDuringThePostProcessingWaitsForTheBatch() {
        app_.home();
        LineInWindow* window = open(tone(), false, "UseNormalizing=True\nUseL3enc=False\n");
        QVERIFY(window != nullptr);
        part<QPushButton>(window, "Record")->click();
        QTest::qWait(1500);
        part<QPushButton>(window, "Stop")->click();
        auto* now = part<QPushButton>(window, "PostProcess");
        QVERIFY(QTest::qWaitFor([now] { return now->isVisible(); }, 5000));
        bool openDuringTheBatch = false;
        const auto process = window->processFiles;
        window->processFiles = [&](const std::vector<std::string>& files) {
            window->endForTermination();
            openDuringTheBatch = window->isVisible() && window->postProcessing();
            process(files);
        };
        now->click();
        QVERIFY(openDuringTheBatch);
        QVERIFY(QTest::qWaitFor([window] { return !window->isVisible(); }, 5000));
        QVERIFY(QFileInfo::exists(app_.path("Track 1.wav")));
    }

    // Without a card that delivers sound, Record says so and does not arm.
    void recordWithoutACardSaysSoAndStaysReady() {
        app_.home();
        LineInWindow* window = open("virtual:" + app_.path("missing.wav").toStdString(), true);
        QVERIFY(window != nullptr);
        auto* record = part<QPushButton>(window, "Record");
        QString told;
        test::whenModal<QMessageBox>([&told](QMessageBox& box) {
            told = box.text();
            box.accept();
        });
        record->click();
        QVERIFY2(told.startsWith("There is an unknown problem with the soundcard."),
                 qPrintable(told));
        QVERIFY(record->isEnabled());
        QVERIFY(!part<QPushButton>(window, "Stop")->isEnabled());
        QVERIFY(!part<QPushButton>(window, "Abort")->isEnabled());
    }

    // In each language Alt and a letter reaches one control of the window or one title of
    // its menu bar, on both pages and with the post-processing button in each of its
    // texts; each entry of a menu has a letter of its own.
    void eachAccessKeyHasOneOwnerInEveryLanguage() {
        QVERIFY(
            app_.start("DisplayTipOfTheDay=False\nLineInRecordMode=MANUAL\n"
                       "DefaultInputSoundCard=" +
                       tone() + "\n"));
        app_.installTranslations();
        for (const char* language : {"English", "Deutsch", "Svenska"}) {
            QVERIFY2(app_.chooseLanguage(language), language);
            app_.window()->openLineIn();
            LineInWindow* window = app_.window()->lineInWindow();
            QStringList clashes;
            auto* pages = part<QTabWidget>(window, "ModePages");
            auto* post = part<QPushButton>(window, "PostProcess");
            for (int page = pages->count() - 1; page >= 0; --page) {
                pages->setCurrentIndex(page);
                clashes << test::accessKeyClashes(*window);
            }
            for (const char* key :
                 {"NormNowLineIn", "EncNowLineIn", "NormInLineIn", "EncInLineIn"}) {
                post->setText(uiText(app_.shell().texts, key));
                post->show();
                clashes << test::accessKeyClashes(*window);
            }
            post->hide();
            for (const QMenu* menu : window->findChildren<QMenu*>()) {
                clashes << test::menuKeyClashes(*menu);
            }
            window->close();
            clashes.removeDuplicates();
            QVERIFY2(clashes.isEmpty(), qPrintable(language + QString(": ") + clashes.join("; ")));
        }
    }
};

QTEST_MAIN(LineInWindowTest)
#include "line_in_window_test.moc"
