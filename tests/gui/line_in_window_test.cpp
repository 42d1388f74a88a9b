// The line-in window over the demo program, its input the virtual card playing a tone:
// the keys of its fields and tables, its saved files, and Record without a card. The
// ALSA configuration is the test's own: its "default" names a card that is not there,
// and "pstest_in" is a capture device that reads silence from a file.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "gui/gui_texts.h"
#include "gui/line_in_window.h"
#include "gui/main_window.h"
#include "support/gui_program_fixture.h"
#include "support/gui_test_support.h"
#include "support/tone_wave.h"
#include "support/x_server_program.h"

using namespace ps;
using namespace ps::gui;

class LineInWindowTest : public QObject {
    Q_OBJECT

  private:
    test::GuiProgramFixture app_;

    // What the message boxes showed, in turn, while `work` ran: each is closed once seen;
    // `most` is the largest number open at once.
    struct SeenBox {
        QMessageBox::Icon icon;
        QString text;
    };
    static std::vector<SeenBox> boxesDuring(const std::function<void()>& work, int& most) {
        std::vector<SeenBox> seen;
        most = 0;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            int open = 0;
            for (QWidget* top : QApplication::topLevelWidgets()) {
                open += qobject_cast<QMessageBox*>(top) != nullptr && top->isVisible();
            }
            most = std::max(most, open);
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                seen.push_back({box->icon(), box->text()});
                box->accept();
            }
        });
        poll.start(150);
        work();
        QTest::qWait(1500);
        return seen;
    }

    // The program with its input card, and the line-in window opened from it; the box
    // that tells of a card that cannot record is closed when `cardFails`.
    LineInWindow* open(const std::string& card, bool cardFails = false,
                       const std::string& lines = {}) {
        if (!app_.start("DisplayTipOfTheDay=False\nLineInRecordMode=MANUAL\n"
                        "DefaultInputSoundCard=" +
                        card + "\n" + lines)) {
            return nullptr;
        }
        bool told = false;
        if (cardFails) {
            QTimer* wait = new QTimer(app_.window());
            QObject::connect(wait, &QTimer::timeout, [wait, &told] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    box->accept();
                    told = true;
                    wait->deleteLater();
                }
            });
            wait->start(50);
        }
        app_.window()->openLineIn();
        if (cardFails && !QTest::qWaitFor([&told] { return told; }, 5000)) {
            return nullptr;
        }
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
    void initTestCase() {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("ps-line-in-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        {
            std::ofstream silence(folder / "in.raw", std::ios::binary);
            silence << std::string(176400 * 20, '\0');
        }
        std::ofstream conf(folder / "asound.conf");
        conf << "</usr/share/alsa/alsa.conf>\n"
             << "pcm.!default { type hw card 97 }\n"
             << "pcm.pstest_in { type file slave.pcm \"null\" file \"/dev/null\" infile \""
             << (folder / "in.raw").string()
             << "\" format \"raw\" hint { show on description \"Test input\" } }\n";
        conf.close();
        ::setenv("ALSA_CONFIG_PATH", (folder / "asound.conf").c_str(), 1);
    }
    void cleanup() { app_.stop(); }

    // A saved card that cannot record is named with the reason, the window lists the
    // machine's capture devices, and one chosen there records.
    void aCardThatCannotRecordIsNamedAndAnotherCanBeChosen() {
        PS_ON_OWN_X_SERVER();
        app_.home();
        QVERIFY(
            app_.start("DisplayTipOfTheDay=False\nLineInRecordMode=MANUAL\n"
                       "DefaultInputSoundCard=default\n"));
        int most = 0;
        const std::vector<SeenBox> told =
            boxesDuring([this] { app_.window()->openLineIn(); }, most);
        QCOMPARE(told.size(), std::size_t{1});
        QVERIFY2(told[0].text.startsWith("The input card \"default\" cannot record: ") &&
                     told[0].text.contains("Input card"),
                 qPrintable(told[0].text));
        LineInWindow* window = app_.window()->lineInWindow();
        auto* cards = part<QComboBox>(window, "InputCard");
        QVERIFY(cards != nullptr && cards->isVisible() && cards->isEnabled());
        // Where the sound system names no card at all (a machine without one), the box
        // says to connect one rather than to choose another.
        bool anyCard = false;
        for (int i = 0; i < cards->count(); ++i) {
            const QString device = cards->itemData(i).toString();
            anyCard = anyCard || device.contains("CARD=") || device.startsWith("hw:");
        }
        QVERIFY2(anyCard || told[0].text.contains("finds no sound card. Connect one"),
                 qPrintable(told[0].text));
        const int test = cards->findData("pstest_in");
        QVERIFY2(test >= 0, "the capture devices are not offered");
        // A device comes with what the sound system calls it, not its bare name.
        QCOMPARE(cards->itemText(test), QString("pstest_in \u2013 Test input"));
        const std::vector<SeenBox> after = boxesDuring(
            [&] {
                cards->setCurrentIndex(test);
                emit cards->activated(test);
            },
            most);
        QVERIFY2(after.empty(), qPrintable(after.empty() ? QString() : after[0].text));
        QCOMPARE(app_.shell().settings.DefaultInputSoundCard, std::string("pstest_in"));
        part<QPushButton>(window, "Record")->click();
        QVERIFY(part<QPushButton>(window, "Stop")->isEnabled());
        QTest::qWait(1200);
        part<QPushButton>(window, "Stop")->click();
        QVERIFY(QFileInfo::exists(app_.path("Track 1.wav")));
    }

    // A take a crash left behind and a card that cannot record: the two boxes come one
    // after the other, the recovery as news, in the singular for one file.
    void aRecoveredTakeAndACardProblemAreToldInTurn() {
        PS_ON_OWN_X_SERVER();
        app_.home();
        test::writeToneWave(app_.path("temp-take-a1b2c3.wav").toStdString(), 44100, 11000, 0.06);
        QVERIFY(
            app_.start("DisplayTipOfTheDay=False\nLineInRecordMode=MANUAL\n"
                       "DefaultInputSoundCard=virtual:" +
                       app_.path("missing.wav").toStdString() + "\n"));
        int most = 0;
        const std::vector<SeenBox> told =
            boxesDuring([this] { app_.window()->openLineIn(); }, most);
        QCOMPARE(most, 1);
        QCOMPARE(told.size(), std::size_t{2});
        QCOMPARE(told[0].icon, QMessageBox::Information);
        QVERIFY2(told[0].text.startsWith("A recording left over from an earlier session was "
                                         "kept:\n"),
                 qPrintable(told[0].text));
        QCOMPARE(told[1].icon, QMessageBox::Warning);
        QVERIFY2(told[1].text.contains("cannot read"), qPrintable(told[1].text));
    }

    // Mixer... opens the desktop's mixer on its recording page; where there is none, the
    // box names the programs to install instead of saying there is no sound card.
    void theMixerButtonOpensTheDesktopsMixerOrNamesWhatIsMissing() {
        PS_ON_OWN_X_SERVER();
        app_.home();
        LineInWindow* window = open(tone());
        QVERIFY(window != nullptr);
        const QByteArray path = qgetenv("PATH");
        const QString bin = app_.path("bin");
        QDir().mkpath(bin);
        const QString marker = app_.path("mixer-arguments");
        {
            std::ofstream script((bin + "/pavucontrol").toStdString());
            script << "#!/bin/sh\necho \"$@\" > '" << marker.toStdString() << "'\n";
        }
        QFile::setPermissions(bin + "/pavucontrol", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        qputenv("PATH", bin.toLocal8Bit());
        int most = 0;
        std::vector<SeenBox> told =
            boxesDuring([&] { part<QPushButton>(window, "Mixer")->click(); }, most);
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(marker); }, 5000));
        QVERIFY(told.empty());
        std::ifstream arguments(marker.toStdString());
        std::string line;
        std::getline(arguments, line);
        QCOMPARE(line, std::string("--tab=2"));

        QFile::remove(bin + "/pavucontrol");
        told = boxesDuring([&] { part<QPushButton>(window, "Mixer")->click(); }, most);
        qputenv("PATH", path);
        QCOMPARE(told.size(), std::size_t{1});
        QVERIFY2(told[0].text.startsWith("No mixer program was found. Install pavucontrol"),
                 qPrintable(told[0].text));
    }

    // Takes named by number go on after the highest number in the folder, over a restart;
    // a row with a name of its own is not passed over.
    void takeNumbersGoOnAfterTheHighestInTheFolder() {
        PS_ON_OWN_X_SERVER();
        app_.home();
        for (const char* name :
             {"Track 1.wav", "Track 3 (2).mp3", "Track 2.wav", "Trackless.wav"}) {
            std::ofstream(app_.path(name).toStdString()) << "x";
        }
        LineInWindow* window = open(tone());
        QVERIFY(window != nullptr);
        auto* elapsed = part<QLabel>(window, "Elapsed");
        QCOMPARE(elapsed->text(), QStringLiteral("00:00, Track 4"));
        part<QPushButton>(window, "Record")->click();
        QTest::qWait(1200);
        part<QPushButton>(window, "Stop")->click();
        QVERIFY(QFileInfo::exists(app_.path("Track 4.wav")));
        // Keep gave the stored file's place in the status line.
        QCOMPARE(part<QLabel>(window, "Status")->text(),
                 "The recording was stored as " + app_.path("Track 4.wav"));
        QCOMPARE(elapsed->text(), QStringLiteral("00:00, Track 5"));
        window->close();

        // A name typed for a row the numbers would pass over keeps its row.
        app_.stopProgram();
        std::ofstream(app_.path("Track 9.wav").toStdString()) << "x";
        std::ofstream(app_.path("Auto.Nam").toStdString())
            << "[NAMES]\nNextTrackToRecord=5\nTrack 7=Side B\n";
        LineInWindow* again = open(tone(), false, "AutoLoadTrackNames=True\n");
        QVERIFY(again != nullptr);
        QCOMPARE(part<QLabel>(again, "Elapsed")->text(), QStringLiteral("00:00, Track 5"));
    }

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
            QString title;
            QString details;
            QString cancel;
            test::whenModal<QMessageBox>([&](QMessageBox& box) {
                question = box.text();
                title = box.windowTitle();
                details = box.informativeText();
                cancel = box.findChild<QPushButton*>("CancelClose")->text();
                box.findChild<QPushButton*>(c.button)->click();
            });
            window->close();
            QVERIFY2(question == "Stop and keep the recording?", c.button);
            QCOMPARE(title, QStringLiteral("Line in Sampling"));
            QVERIFY2(details.contains("Discard stops it and deletes the audio"),
                     qPrintable(details));
            QCOMPARE(cancel, QStringLiteral("&Cancel"));
            QVERIFY2(!window->isVisible() == c.closed, c.button);
            QVERIFY2(QFileInfo::exists(app_.path("Track 1.wav")) == c.kept, c.button);
            if (c.kept) {
                // The main window, back in place, says where the take went.
                QCOMPARE(app_.window()->statusBar()->currentMessage(),
                         "The recording was stored as " + app_.path("Track 1.wav"));
            }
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

    // Splitting at the pauses, the question says that the tracks split off are kept
    // whatever the answer, and Discard drops only the track being recorded.
    void closingDuringASplitTakeSaysWhatIsKept() {
        app_.home();
        LineInWindow* window = open(tone());
        QVERIFY(window != nullptr);
        part<QRadioButton>(window, "Split")->click();
        part<QPushButton>(window, "Record")->click();
        QVERIFY(
            QTest::qWaitFor([&] { return part<QPushButton>(window, "Stop")->isEnabled(); }, 5000));
        QTest::qWait(1500);
        QString details;
        test::whenModal<QMessageBox>([&](QMessageBox& box) {
            details = box.informativeText();
            box.findChild<QPushButton*>("KeepTake")->click();
        });
        window->close();
        QVERIFY2(details.contains("Discard deletes only that track") &&
                     details.contains("split off before it are kept"),
                 qPrintable(details));
        QVERIFY(!window->isVisible());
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
