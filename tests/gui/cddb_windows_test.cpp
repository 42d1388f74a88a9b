// The CDDB commands of the main window against a server on 127.0.0.1: a query with a
// choice among matches, undo and redo, and Abort, each on an X server of its own, so the
// dialog's waits must keep the windows alive; and the site list of the CDDB settings.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "app/program_shell.h"
#include "gui/cddb_windows.h"
#include "gui/gui_program.h"
#include "gui/main_window.h"
#include "gui/submission_wizard.h"
#include "platform/clock.h"
#include "platform/linux/posix_network.h"
#include "support/gui_program_fixture.h"
#include "support/gui_test_support.h"
#include "support/linux_test_services.h"
#include "support/local_test_server.h"
#include "support/memory_instance_channel.h"
#include "support/x_server_program.h"

using namespace ps;
using namespace ps::gui;

namespace {

// Greets, takes hello, proto and the query, answers with two inexact matches and, for
// the chosen one, an entry of the demo disc (id 23008a05).
void matchingServer(test::ServerConnection& c, int) {
    std::string line;
    // A moment of waiting, for the dialog's pictures to be seen.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    c.send("201 ready\r\n");
    c.readLine(line);
    c.send("200 hello\r\n");
    c.readLine(line);
    c.readLine(line);
    c.send(
        "201 OK\r\n211 inexact\r\nrock 11111111 Wrong / Disc\r\nfolk 23008a05 Quiet Band / "
        "Songs\r\n.\r\n");
    // The entry is sent only if the client asks for the second match within 20 s. Any other
    // request, or none, gets no entry.
    if (c.readLine(line, 20000) && line == "cddb read folk 23008a05") {
        c.send(
            "210 folk 23008a05\r\n# Revision: 5\r\nDTITLE=Quiet Band / Songs\r\nTTITLE0=One\r\n"
            "TTITLE1=Two\r\nTTITLE2=Three\r\nTTITLE3=Four\r\nTTITLE4=Five: end\r\n.\r\n");
    }
    c.waitForClose(2000);
}

// Clicks at the centre of the row's visible rectangle, as a user would, instead of setting the
// current item directly.
void clickRow(QTreeWidget* list, int row) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

}  // namespace

// Each private slot is one test. The fixture starts the program from a settings text, and cleanup
// stops it after every slot.
class CddbWindowsTest : public QObject {
    Q_OBJECT

  private:
    test::GuiProgramFixture app_;

    MainWindow* window() const { return app_.window(); }
    ProgramShell& shell() const { return app_.shell(); }
    // Joins the artist, the album and every track name with |, so a whole disc compares as one
    // string, e.g. Quiet Band|Songs|One|Two|Three|Four|Five: end after the query.
    std::string names() const {
        std::string all = shell().disc.artist + "|" + shell().disc.album;
        for (std::size_t row = 0; row < shell().disc.rows.size(); ++row) {
            all += "|" + shell().disc.trackAtRow(row).name;
        }
        return all;
    }

    void start(const std::string& settings) {
        QVERIFY(app_.start("E-MailAdress=me@example.org\n" +
                           std::string(settings.find("CDDBServer=") == std::string::npos
                                           ? "CDDBServer=127.0.0.1\n"
                                           : "") +
                           settings));
    }

  private slots:
    // QTest calls this after every test function, so each test starts from a stopped program.
    void cleanup() { app_.stop(); }

    // The query answers with two inexact matches. The dialog first animates its pictures, then
    // shows the match list in their place. The keyboard picks the second match, whose names
    // replace the disc's and can then be undone and redone.
    void aChosenMatchIsAppliedAndUndoneAndRedone() {
        PS_ON_OWN_X_SERVER();
        test::LocalTestServer server(matchingServer);
        start("CDDBTCPIPPort=" + server.portText() + "\nAutoStoreInCDPlayer.ini=False\n");
        QAction* get = window()->action("GetMItem");
        QAction* undo = window()->action("UndoMItem");
        QVERIFY(get->isEnabled());
        QVERIFY(window()->action("CDDBBut")->isEnabled());
        QVERIFY(window()->action("SubmitMItem")->isEnabled());
        QVERIFY(!undo->isEnabled());
        const std::string before = names();
        CddbDialog* dialog = window()->cddbCommands()->dialog();
        bool clicked = false;
        bool animated = false;
        bool listInPlaceOfPictures = false;
        // GetMItem does not return until the dialog closes, so everything that must happen while
        // it is open is done from this timer inside the dialog's event loop.
        QTimer poll;
        int boxes = 0;
        connect(&poll, &QTimer::timeout, [&] {
            // Message boxes are counted and closed before anything else is looked at. The count
            // must end at exactly 1.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ++boxes;
                box->close();
            } else if (!clicked && !animated && dialog->isVisible() &&
                       dialog->pictures()->isVisible() && dialog->animating()) {
                animated = true;
                test::screenshot(*dialog, "cddb-connecting.png");
            } else if (!clicked && dialog->matchList()->isVisible() &&
                       dialog->matchList()->topLevelItemCount() == 2) {
                clicked = true;
                // Recorded when the list first appears. By then the pictures, the animation and
                // the clock must have stopped, and the status must no longer say Querying.
                listInPlaceOfPictures = !dialog->pictures()->isVisible() && !dialog->animating() &&
                                        !dialog->clockRunning() &&
                                        !dialog->statusLine().contains("Querying");
                test::screenshot(*dialog, "cddb-matches.png");
                // The keys choose the second row; Enter must not reach the Abort button.
                QTest::keyClick(dialog->matchList(), Qt::Key_Down);
                QTest::keyClick(dialog->matchList(), Qt::Key_Return);
            }
        });
        poll.start(50);
        get->trigger();
        QVERIFY(clicked);
        QVERIFY(animated);
        QVERIFY(listInPlaceOfPictures);
        QCOMPARE(boxes, 1);
        QVERIFY(!dialog->isVisible());
        // DTITLE is split at the slash into artist and album, and TTITLE0 to TTITLE4 fill the five
        // tracks in order.
        QCOMPARE(QString::fromStdString(names()),
                 QString("Quiet Band|Songs|One|Two|Three|Four|Five: end"));
        QVERIFY(undo->isEnabled());
        // The undo entry is named after the query; after use, the same action reads Redo with the
        // same name.
        QCOMPARE(undo->text(), QString("Undo CDDB &query"));
        // The submission grid holds the title as the server sent it.
        QString gridTitle;
        // The wizard runs modally, so this check is scheduled before SubmitMItem is triggered and
        // runs inside the wizard's own loop. Row 4, column 1 is the fifth track's name.
        QTimer::singleShot(100, [&] {
            auto* wizard = window()->findChild<SubmissionWizard*>();
            QVERIFY(wizard != nullptr);
            gridTitle = wizard->grid()->item(4, 1)->text();
            wizard->reject();
        });
        window()->action("SubmitMItem")->trigger();
        QCOMPARE(gridTitle, QString("Five: end"));

        // The replacement of the colon is announced once; the box is closed for the test.
        undo->trigger();
        QCOMPARE(QString::fromStdString(names()), QString::fromStdString(before));
        QCOMPARE(undo->text(), QString("Redo CDDB &query"));
        undo->trigger();
        QCOMPARE(QString::fromStdString(names()),
                 QString("Quiet Band|Songs|One|Two|Three|Four|Five: end"));
        QCOMPARE(undo->text(), QString("Undo CDDB &query"));
        QCOMPARE(boxes, 1);
        // The poll must stop here, or it would close the refresh question before whenModal can
        // answer No.
        poll.stop();
        // The server's names were not stored: the refresh asks once whether to keep them.
        test::whenModal<QMessageBox>(
            [](QMessageBox& box) { box.button(QMessageBox::No)->click(); });
        // Answering No drops the server's names, and the undo entry goes with them.
        window()->action("RefreshMItem")->trigger();
        QVERIFY(!undo->isEnabled());
    }

    // With the entry stored automatically, a refresh after undo shows the old names and one after
    // redo shows the server's, so each step reaches the stored entry.
    void undoAndRedoReachTheStoredEntrySoARefreshShowsTheSame() {
        PS_ON_OWN_X_SERVER();
        test::LocalTestServer server(matchingServer);
        start("CDDBTCPIPPort=" + server.portText() +
              "\nStoreInCdplayer.ini=True\nAutoStoreInCDPlayer.ini=True\n");
        QAction* undo = window()->action("UndoMItem");
        QAction* refresh = window()->action("RefreshMItem");
        CddbDialog* dialog = window()->cddbCommands()->dialog();
        // Chooses the matching row and closes the note about the replaced colon.
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                box->close();
            } else if (dialog->matchList()->isVisible() &&
                       dialog->matchList()->topLevelItemCount() == 2 &&
                       dialog->matchList()->currentIndex().row() == 0) {
                QTest::keyClick(dialog->matchList(), Qt::Key_Down);
                QTest::keyClick(dialog->matchList(), Qt::Key_Return);
            }
        });
        // This poll stays on across both queries below.
        poll.start(50);
        const QString before = QString::fromStdString(names());

        window()->action("GetMItem")->trigger();
        const QString fromServer = QString::fromStdString(names());
        QVERIFY2(fromServer.startsWith("Quiet Band|Songs|One|Two"), qPrintable(fromServer));
        undo->trigger();
        QCOMPARE(QString::fromStdString(names()), before);
        refresh->trigger();
        QCOMPARE(QString::fromStdString(names()), before);

        // The second query finds the same match. The two undo triggers undo and then redo it,
        // leaving the server's names in place before the refresh.
        window()->action("GetMItem")->trigger();
        QCOMPARE(QString::fromStdString(names()), fromServer);
        undo->trigger();
        undo->trigger();
        refresh->trigger();
        QCOMPARE(QString::fromStdString(names()), fromServer);
        poll.stop();
    }

    // After a restart the wizard has no entry of this run; the one a query read before
    // brings the category and the extended data, so a correction does not lose them.
    void theWizardAfterARestartHasTheCategoryAndExtendedDataRead() {
        PS_ON_OWN_X_SERVER();
        test::LocalTestServer server([](test::ServerConnection& c, int) {
            std::string line;
            c.send("201 ready\r\n");
            c.readLine(line);
            c.send("200 hello\r\n");
            c.readLine(line);
            c.readLine(line);
            // A single exact match, code 200, leaves nothing to choose, so the poll below only
            // closes message boxes.
            c.send("201 OK\r\n200 folk 23008a05 Quiet Band / Songs\r\n");
            if (c.readLine(line, 20000) && line == "cddb read folk 23008a05") {
                // The EXTD value holds a backslash-n escape, which the wizard later shows as a
                // real line break.
                c.send(
                    "210 folk 23008a05\r\nDISCID=23008a05\r\nDTITLE=Quiet Band / Songs\r\n"
                    "TTITLE0=One\r\nTTITLE1=Two\r\nTTITLE2=Three\r\nTTITLE3=Four\r\n"
                    "TTITLE4=Five\r\nEXTD=Recorded live.\\nSide A\r\nEXTT1=Guest: Ann\r\n"
                    ".\r\n");
            }
            c.waitForClose(2000);
        });
        const std::string settings =
            "CDDBTCPIPPort=" + server.portText() + "\nAutoStoreInCDPlayer.ini=False\n";
        start(settings);
        QTimer poll;
        connect(&poll, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                box->close();
            }
        });
        poll.start(50);
        window()->action("GetMItem")->trigger();
        QCOMPARE(QString::fromStdString(names()),
                 QString("Quiet Band|Songs|One|Two|Three|Four|Five"));
        app_.stopProgram();

        start(settings);
        QString category;
        QString extended;
        QTimer::singleShot(100, [&] {
            auto* wizard = window()->findChild<SubmissionWizard*>();
            QVERIFY(wizard != nullptr);
            category = wizard->categoryList()->currentText();
            extended = wizard->extendedDiscEdit()->toPlainText();
            wizard->reject();
        });
        window()->action("SubmitMItem")->trigger();
        poll.stop();
        // The category arrives as folk and shows capitalised in the wizard's list.
        QCOMPARE(category, QString("Folk"));
        QCOMPARE(extended, QString("Recorded live.\nSide A"));
    }

    // The silent server never greets, so the query hangs until Abort. The 5 s limit shows that
    // Abort does not wait out the server's 20 s.
    void abortLeavesTheNamesAsTheyWere() {
        PS_ON_OWN_X_SERVER();
        test::LocalTestServer silent([](test::ServerConnection& c, int) { c.waitForClose(20000); });
        start("CDDBTCPIPPort=" + silent.portText() + "\n");
        const std::string before = names();
        CddbDialog* dialog = window()->cddbCommands()->dialog();
        QTimer::singleShot(300, [dialog] {
            // Runs 300 ms in, inside GetMItem's wait, while the dialog should still be connecting.
            QVERIFY(dialog->isVisible());
            QVERIFY(dialog->abortButton()->isVisible());
            QTest::mouseClick(dialog->abortButton(), Qt::LeftButton);
        });
        QElapsedTimer timer;
        timer.start();
        window()->action("GetMItem")->trigger();
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(QString::fromStdString(names()), QString::fromStdString(before));
        // An aborted query leaves nothing to undo.
        QVERIFY(!window()->action("UndoMItem")->isEnabled());
    }

    // When the exchange ends the clock stops and the status no longer names a step in
    // progress; the dialog then offers Close. A refused client is told where to look.
    void aFinishedExchangeStopsTheClockAndOffersClose() {
        // Each case is one server answer with the message label and status expected. The refused
        // client gets its answer right after hello, before any query.
        const struct {
            const char* name;
            std::string answer;
            QString label;
            QString status;
        } cases[] = {
            {"not found", "202 No match", "Sorry, the disc was not found.", "Disc not found..."},
            {"client refused", "500 Unknown developer email",
             "500 Unknown developer email\nThe server accepts only registered client names and a "
             "real e-mail address. Enter your e-mail address in \"CDDB Settings\".",
             ""},
        };
        for (const auto& c : cases) {
            test::LocalTestServer server([&c](test::ServerConnection& connection, int) {
                std::string line;
                connection.send("201 ready\r\n");
                connection.readLine(line);
                // rfind starting at 0 tests whether the answer begins with 500.
                if (c.answer.rfind("500", 0) == 0) {
                    connection.send(c.answer + "\r\n");
                } else {
                    connection.send("200 hello\r\n");
                    connection.readLine(line);
                    connection.readLine(line);
                    connection.send("201 OK\r\n" + c.answer + "\r\n");
                }
                connection.waitForClose(5000);
            });
            start("CDDBTCPIPPort=" + server.portText() + "\n");
            CddbDialog* dialog = window()->cddbCommands()->dialog();
            QString label, status, button;
            bool clockRunning = true;
            int ticksSinceAnswer = 0;
            QTimer poll;
            connect(&poll, &QTimer::timeout, [&] {
                // Nothing is read until the dialog shows a message, which marks the end of the
                // exchange.
                if (!dialog->isVisible() || dialog->messageLabel()->text().isEmpty()) {
                    return;
                }
                // A moment for a clock that still runs to show it.
                if (++ticksSinceAnswer < 25) {
                    return;
                }
                label = dialog->messageLabel()->text();
                status = dialog->statusLine();
                button = dialog->abortButton()->text();
                clockRunning = dialog->clockRunning();
                // The same button that showed Abort during the exchange should now read &Close.
                // Clicking it closes the dialog and lets GetMItem return.
                QTest::mouseClick(dialog->abortButton(), Qt::LeftButton);
            });
            poll.start(40);
            window()->action("GetMItem")->trigger();
            poll.stop();
            QCOMPARE(label, c.label);
            // The status starts with the elapsed time, 0:00 to 0:02, followed by two spaces. For
            // the refused client nothing follows them.
            QVERIFY2(QRegularExpression("^0:0[0-2]  " + QRegularExpression::escape(c.status) + "$")
                         .match(status)
                         .hasMatch(),
                     qPrintable(c.name + QString(": ") + status));
            QVERIFY(!clockRunning);
            QCOMPARE(button, QString("&Close"));
            QVERIFY(!dialog->isVisible());
            // Stopped inside the loop, so the next case starts a new program with its own server
            // port.
            app_.stop();
        }
    }

    // The server answers hello, then proto with 201, then the site request with a list holding one
    // site that speaks only cddbp. Picking it while HTTP is chosen must disable the HTTP choice
    // and the proxy box. Cancelling the settings window must then leave the stored settings as
    // they were.
    void aSiteWithoutHttpIsPickedFromTheSettingsWindow() {
        test::LocalTestServer sites([](test::ServerConnection& c, int) {
            std::string line;
            c.send("200 ready\r\n");
            c.readLine(line);
            c.send("200 hello\r\n");
            c.readLine(line);
            c.send("201 OK\r\n");
            c.readLine(line);
            c.send("210 sites\r\nonly.cddbp.example cddbp 8880 - N1 W2 Only cddbp\r\n.\r\n");
            c.waitForClose(5000);
        });
        start("CDDBTCPIPPort=" + sites.portText() + "\nCDDBConnectVia=HTTP\n");
        CddbSettingsDialog* settings = window()->cddbCommands()->settingsDialog();
        bool picked = false;
        bool httpWasChosen = false;
        bool httpDisabledAfterwards = false;
        bool proxyDisabledAfterwards = false;
        // A timer does not fire again inside its own handler, so the site list that the
        // first one opens is answered by a second.
        QTimer pollSites;
        int lists = 0;
        connect(&pollSites, &QTimer::timeout, [&] {
            CddbDialog* dialog = settings->findChild<CddbDialog*>();
            if (!picked && dialog != nullptr && dialog->siteList()->isVisible()) {
                picked = true;
                ++lists;
                if (lists == 1) {
                    clickRow(dialog->siteList(), 0);
                } else {
                    QTest::keyClick(dialog->siteList(), Qt::Key_Return);
                }
            }
        });
        QTimer poll;
        // openSettings runs the settings window modally, so the whole sequence is driven from this
        // one-shot timer inside it.
        poll.setSingleShot(true);
        connect(&poll, &QTimer::timeout, [&] {
            httpWasChosen = settings->httpChoice()->isChecked();
            QTest::mouseClick(settings->tcpChoice(), Qt::LeftButton);
            pollSites.start(50);
            // This click blocks while the site list is open; pollSites clicks its first row.
            QTest::mouseClick(settings->getListButton(), Qt::LeftButton);
            // The second time the list of this run is shown without asking the server.
            picked = false;
            QTest::mouseClick(settings->getListButton(), Qt::LeftButton);
            pollSites.stop();
            httpDisabledAfterwards = !settings->httpChoice()->isEnabled();
            proxyDisabledAfterwards = !settings->useProxyBox()->isEnabled();
            settings->reject();
        });
        poll.start(50);
        window()->cddbCommands()->openSettings();
        poll.stop();
        QVERIFY(httpWasChosen);
        QVERIFY(httpDisabledAfterwards);
        QVERIFY(proxyDisabledAfterwards);
        // picked is true again only if the second list was shown and answered, so lists reaches 2
        // while the server saw a single connection.
        QVERIFY(picked);
        QCOMPARE(lists, 2);
        QCOMPARE(sites.connections(), 1);
        // Cancel: the settings stay as they were.
        QCOMPARE(QString::fromStdString(shell().settings.CDDBServer), QString("127.0.0.1"));
        QVERIFY(shell().settings.cddbViaHttp());
    }
    // Over HTTP, the port goes into the CDDBServer setting as host:port. A 404 must end in a
    // critical box that names the full CGI address as plain text, with the query dialog already
    // hidden behind it.
    void aFailedHttpRequestGivesWayToAStopBox() {
        PS_ON_OWN_X_SERVER();
        test::LocalTestServer missing([](test::ServerConnection& c, int) {
            std::string head, body;
            c.readHttpRequest(head, body);
            c.send("HTTP/1.0 404 File Not Found\r\n\r\n");
        });
        start("CDDBServer=127.0.0.1:" + missing.portText() + "\nCDDBConnectVia=HTTP\n");
        CddbDialog* dialog = window()->cddbCommands()->dialog();
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        Qt::TextFormat format = Qt::AutoText;
        bool dialogBehindTheBox = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                text = box->text();
                icon = box->icon();
                format = box->textFormat();
                // Read while the box is open: the query dialog must already be gone.
                dialogBehindTheBox = dialog->isVisible();
                box->close();
            }
        });
        poll.start(50);
        window()->action("GetMItem")->trigger();
        poll.stop();
        QCOMPARE(text, "File not found: http://127.0.0.1:" +
                           QString::fromStdString(missing.portText()) + "/~cddb/cddb.cgi");
        QCOMPARE(icon, QMessageBox::Critical);
        // The reason phrase is the server's: never read as markup.
        QCOMPARE(format, Qt::PlainText);
        QVERIFY(!dialogBehindTheBox);
        QVERIFY(!dialog->isVisible());
    }

    // With the e-mail address cleared, a query first asks for the settings form. The box saying so
    // must appear while the form is already showing; the form is then cancelled, and no query
    // dialog stays open.
    void theFormIsOnTheScreenWhenTheMessageAsksToFillItIn() {
        PS_ON_OWN_X_SERVER();
        start("");
        shell().settings.E_MailAdress.clear();
        CddbSettingsDialog* settings = window()->cddbCommands()->settingsDialog();
        QString text;
        bool formShown = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                text = box->text();
                formShown = settings->isVisible();
                box->close();
            } else if (!text.isEmpty() && settings->isVisible()) {
                settings->reject();
            }
        });
        poll.start(50);
        window()->action("GetMItem")->trigger();
        poll.stop();
        QCOMPARE(text, QString("Please fill in this form first"));
        QVERIFY(formShown);
        QVERIFY(!window()->cddbCommands()->dialog()->isVisible());
    }

    // The settings window goes at the owner's corner plus an offset, or is centred on the screen
    // when it does not fit. The wizard goes a fixed distance below the owner's top, centred across
    // the owner.
    void windowsArePlacedBesideTheirOwner() {
        const QRect screen(0, 0, 1280, 1024);
        const QRect owner(100, 200, 600, 400);
        struct Case {
            QSize size;
            QPoint settings;  // 40, 100 from the corner; 100 and 80 inside the edges
            QPoint wizard;    // 100 below the top, centred on the owner
        };
        for (const Case& c : {
                 // Fits: beside the owner.
                 Case{QSize(400, 300), QPoint(140, 300), QPoint(200, 300)},
                 // Too tall for the corner: the settings are centred, the wizard at 40.
                 Case{QSize(400, 900), QPoint(440, 62), QPoint(200, 40)},
                 // Taller than the screen: its top edge stays on it.
                 Case{QSize(400, 1100), QPoint(440, 0), QPoint(200, 40)},
             }) {
            // First case: 100 + 40 = 140 and 200 + 100 = 300. A 900-tall window is centred at
            // (1280 - 400) / 2 = 440 and (1024 - 900) / 2 = 62. For 1100 the centred top would be
            // -38, which is kept at 0.
            QCOMPARE(placedBesideOwner(owner, c.size, screen, QPoint(40, 100), 100, 80),
                     c.settings);
            // The wizard's x is 100 + (600 - 400) / 2 = 200, and its y is 200 + 100 = 300 when it
            // fits. Both taller windows get y = 40.
            QCOMPARE(placedBelowOwnerTop(owner, c.size, screen), c.wizard);
        }
    }

    // Within one window no two labels or buttons share a mnemonic, in either shipped
    // language.
    void theCddbWindowsHaveNoMnemonicTwice() {
        // Each language file is copied from the source tree's data/languages into the program's
        // directory before switching, so the texts checked are the shipped ones.
        for (const char* language : {"Deutsch", "Svenska"}) {
            start("");
            // This file's path is absolute, or relative to the build tree above the program.
            const std::filesystem::path source =
                std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / ".." /
                __FILE__;
            const std::string file = std::string(language) + ".lng";
            // Three parent_path steps go from this file up past tests/gui to the directory that
            // holds data.
            std::filesystem::copy_file(
                source.parent_path().parent_path().parent_path() / "data" / "languages" / file,
                app_.path(QString::fromStdString(file)).toStdString());
            shell().changeLanguage(language);
            // The windows go before the main window that owns them.
            {
                // Fails if the switch left the untranslated Cancel text, which would let the clash
                // check pass without testing the language.
                QVERIFY(shell().texts.text("CancelBtn") != "&Cancel      ");
                CddbSettingsDialog settings(shell(), window());
                QCOMPARE(test::accessKeyClashes(settings), QStringList());
                PosixNetworkService network;
                SteadyClock clock;
                SubmissionWizard wizard(shell(), network, clock, window());
                auto* pages = wizard.findChild<QStackedWidget*>();
                // The wizard is checked with each of its three stacked pages shown in turn.
                for (int page = 0; page < 3; ++page) {
                    pages->setCurrentIndex(page);
                    QCOMPARE(test::accessKeyClashes(wizard), QStringList());
                }
            }
            // Stops the program before the next language starts a new one.
            cleanup();
        }
    }

    // The second argument of blankForSubmission tells the first page from the track page. In these
    // cases seven spaces are blank only on the first page, eight spaces on neither, and an empty
    // or tab-ending text on both. defaultTrackName ignores case and the space before the number
    // and accepts the extra word given. It rejects a word without a number, the number 0 and a
    // longer word.
    void blankAndDefaultNamesAsTheWizardChecksThem() {
        struct Case {
            const char* text;
            bool blankOnFirstPage;
            bool blankOnTrackPage;
        };
        for (const Case& c :
             {Case{"", true, true}, Case{"       ", true, false}, Case{"   \t", true, true},
              Case{"        ", false, false}, Case{"x", false, false}}) {
            QCOMPARE(blankForSubmission(c.text, true), c.blankOnFirstPage);
            QCOMPARE(blankForSubmission(c.text, false), c.blankOnTrackPage);
        }
        for (const char* name : {"track 3", "TRACK03", "Spur 7"}) {
            QVERIFY2(defaultTrackName(name, "Spur"), name);
        }
        for (const char* name : {"Track two", "Track 0", "Tracks of my tears"}) {
            QVERIFY2(!defaultTrackName(name, "Spur"), name);
        }
    }

    // Runs the wizard from start to submission against an HTTP server that accepts the entry. Each
    // Next click meets one check in turn: missing artist, missing category, then a default name
    // for track 3. The boxes must come in that order, and the page must not advance past any
    // failure.
    void theWizardChecksItsPagesAndSubmitsTheEntry() {
        test::LocalTestServer server([](test::ServerConnection& c, int) {
            std::string head, body;
            c.readHttpRequest(head, body);
            c.send("HTTP/1.0 200 OK\r\n\r\n200 OK, submission has been sent.");
        });
        start("CDDBServer=127.0.0.1:" + server.portText() + "\n");
        QStringList boxes;
        QTimer closer;
        connect(&closer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes << box->text();
                box->close();
            }
        });
        closer.start(30);
        int pageAfterSubmit = 0;
        QString answer;
        QTimer::singleShot(100, [&] {
            auto* wizard = window()->findChild<SubmissionWizard*>();
            QVERIFY(wizard != nullptr);
            wizard->artistEdit()->clear();
            QTest::mouseClick(wizard->nextButton(), Qt::LeftButton);
            wizard->artistEdit()->setText("Quiet Band");
            QTest::mouseClick(wizard->nextButton(), Qt::LeftButton);
            wizard->categoryList()->setCurrentIndex(wizard->categoryList()->findText("Rock"));
            QTest::mouseClick(wizard->nextButton(), Qt::LeftButton);
            QCOMPARE(wizard->page(), 2);
            // Row 2 is track 3, and Track 3 is a default name, so the wizard stays on page 2.
            wizard->grid()->item(2, 1)->setText("Track 3");
            QTest::mouseClick(wizard->nextButton(), Qt::LeftButton);
            QCOMPARE(wizard->page(), 2);
            // A colon is kept in the name the wizard submits.
            wizard->grid()->item(2, 1)->setText("Noise Garden: Live");
            QTest::mouseClick(wizard->nextButton(), Qt::LeftButton);
            QCOMPARE(wizard->page(), 3);
            QTest::mouseClick(wizard->submitButton(), Qt::LeftButton);
            pageAfterSubmit = wizard->page();
            answer = QString::fromStdString(wizard->answer());
            wizard->accept();
        });
        window()->action("SubmitMItem")->trigger();
        closer.stop();
        QCOMPARE(boxes, QStringList({"You must specify the name of the artist",
                                     "You must specify a disc category",
                                     "You must specify another track name for track 3"}));
        QCOMPARE(pageAfterSubmit, 4);
        QCOMPARE(answer, QString("OK, submission has been sent."));
        // QTRY_COMPARE waits, since the server thread may count the connection after the wizard
        // already has its answer.
        QTRY_COMPARE(server.connections(), 1);
        const std::string request = server.received().at(0);
        // The category goes out in lower case though Rock was chosen, and a new entry is sent as
        // revision 0.
        QVERIFY(
            request.find("Category: rock\r\nDiscid: 23008a05\r\nUser-Email: me@example.org\r\n") !=
            std::string::npos);
        QVERIFY(request.find("# Revision: 0\n") != std::string::npos);
        QVERIFY(request.find("DTITLE=Quiet Band / Platterscoop Demo Disc\n") != std::string::npos);
        QVERIFY(request.find("TTITLE2=Noise Garden: Live\n") != std::string::npos);
        // After a submission, queries are set to go over HTTP.
        QVERIFY(shell().settings.cddbViaHttp());
    }

    // A failed submission names where it went; a user who had chosen TCP/IP learns that
    // the queries now go over HTTP as well, one who had HTTP is not told again.
    void aFailedSubmissionNamesTheAddressAndTheChangedConnection() {
        // Port 1 on the local host refuses, so every submission fails. The box adds the note on
        // the changed connection only when the user had chosen TCP/IP.
        const QString refused =
            "Connection refused (Error #10061)\nAddress: http://127.0.0.1:1/~cddb/submit.cgi";
        const struct {
            const char* via;
            QString box;
        } cases[] = {
            {"TCP/IP", refused + "\n\nSubmissions are sent over HTTP, so \"Connect via\" in "
                                 "CDDB Settings is now HTTP for the queries too."},
            {"HTTP", refused},
        };
        for (const auto& c : cases) {
            start("CDDBServer=127.0.0.1:1\nCDDBConnectVia=" + std::string(c.via) + "\n");
            QStringList boxes;
            QTimer closer;
            connect(&closer, &QTimer::timeout, [&] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    boxes << box->text();
                    box->close();
                }
            });
            closer.start(30);
            QTimer::singleShot(100, [&] {
                auto* wizard = window()->findChild<SubmissionWizard*>();
                QVERIFY(wizard != nullptr);
                wizard->artistEdit()->setText("Quiet Band");
                wizard->categoryList()->setCurrentIndex(wizard->categoryList()->findText("Rock"));
                QTest::mouseClick(wizard->nextButton(), Qt::LeftButton);
                // Gives every track a distinct, non-default name, so the track page passes.
                for (int row = 0; row < wizard->grid()->rowCount(); ++row) {
                    wizard->grid()->item(row, 1)->setText(QString("Song %1").arg(row + 1));
                }
                QTest::mouseClick(wizard->nextButton(), Qt::LeftButton);
                QCOMPARE(wizard->page(), 3);
                QTest::mouseClick(wizard->submitButton(), Qt::LeftButton);
                // A failed submission stays on the submit page.
                QCOMPARE(wizard->page(), 3);
                wizard->reject();
            });
            window()->action("SubmitMItem")->trigger();
            closer.stop();
            QCOMPARE(boxes, QStringList({c.box}));
            QVERIFY(shell().settings.cddbViaHttp());
            app_.stop();
        }
    }

    // The wizard is built once: what the user typed is there at the next opening. Enter
    // moves from field to field and from row to row, the cursor keys move between rows
    // while a cell is edited, and Clear List empties the names.
    void theWizardIsKeptAndItsKeysMoveOn() {
        // The wizard is opened twice; the second opening must find the same object, still holding
        // the typed artist.
        start("");
        SubmissionWizard* first = nullptr;
        QTimer::singleShot(100, [&] {
            first = window()->findChild<SubmissionWizard*>();
            QVERIFY(first != nullptr);
            first->artistEdit()->setText("Typed Artist");
            QTest::keyClick(first->artistEdit(), Qt::Key_Return);
            QCOMPARE(first->focusWidget(), first->albumEdit());
            QTest::keyClick(first->albumEdit(), Qt::Key_Return);
            QCOMPARE(first->focusWidget(), first->categoryList());
            QTest::keyClick(first->categoryList(), Qt::Key_Return);
            QCOMPARE(first->focusWidget(), first->extendedDiscEdit());
            QCOMPARE(first->page(), 1);
            // A control that leaves Enter to the window: it means Next, never Help.
            first->categoryList()->setCurrentIndex(1);
            auto* sameArtist = first->findChild<QRadioButton*>("SubmissionSameArtist");
            QVERIFY(sameArtist != nullptr);
            sameArtist->setFocus();
            QTest::keyClick(sameArtist, Qt::Key_Return);
            QCOMPARE(first->page(), 2);
            // Back leads from the track page to page 1.
            QTest::mouseClick(first->findChild<QPushButton*>("SubmissionBack"), Qt::LeftButton);
            QCOMPARE(first->page(), 1);
            first->reject();
        });
        window()->action("SubmitMItem")->trigger();
        QVERIFY(first != nullptr);

        QTimer::singleShot(100, [&] {
            auto* wizard = window()->findChild<SubmissionWizard*>();
            QCOMPARE(wizard, first);
            QCOMPARE(wizard->artistEdit()->text(), QString("Typed Artist"));
            wizard->categoryList()->setCurrentIndex(1);
            QTest::mouseClick(wizard->nextButton(), Qt::LeftButton);
            QCOMPARE(wizard->page(), 2);
            QTableWidget* grid = wizard->grid();
            // Enter on the grid moves the current row from 0 to 1.
            grid->setFocus();
            QCOMPARE(grid->currentRow(), 0);
            QTest::keyClick(grid, Qt::Key_Return);
            QCOMPARE(grid->currentRow(), 1);
            grid->editItem(grid->item(1, 1));
            // The cell editor may not have taken focus yet, so it is also looked for in the
            // viewport.
            auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            if (editor == nullptr) {
                editor = grid->viewport()->findChild<QLineEdit*>();
            }
            QVERIFY(editor != nullptr);
            editor->setText("Edited");
            // Down while editing commits the text to row 1 and moves to row 2.
            QTest::keyClick(editor, Qt::Key_Down);
            QCOMPARE(grid->currentRow(), 2);
            QCOMPARE(grid->item(1, 1)->text(), QString("Edited"));
            QTest::mouseClick(wizard->clearButton(), Qt::LeftButton);
            for (int row = 0; row < grid->rowCount(); ++row) {
                QVERIFY(grid->item(row, 1)->text().isEmpty());
            }
            // Clear List empties only the names; the number column still reads 01.
            QCOMPARE(grid->item(0, 0)->text(), QString("01"));
            wizard->reject();
        });
        window()->action("SubmitMItem")->trigger();
    }

    // A connection that breaks after it was made hides the dialog behind "Oops, ...".
    void aServersMarkupIsShownAsItsOwnText() {
        PS_ON_OWN_X_SERVER();
        // Laid out as markup, an image would be loaded from the file it names (from
        // /dev/zero until the memory ran out); the test names a small picture instead.
        const std::string picture = app_.path("picture.png").toStdString();
        QImage(40, 40, QImage::Format_RGB32).save(QString::fromStdString(picture));
        // The reply starts with 500 and holds an img tag and bold tags. It must appear character
        // for character in a label set to plain text.
        const std::string line = "500 <img src=\"" + picture + "\"> <b>busy</b>";
        test::LocalTestServer hostile([line](test::ServerConnection& c, int) {
            c.send(line + "\r\n");
            c.waitForClose(5000);
        });
        start("CDDBTCPIPPort=" + hostile.portText() + "\n");
        CddbDialog* dialog = window()->cddbCommands()->dialog();
        QString shown;
        bool plain = false;
        QStringList guessingLabels;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            if (dialog->isVisible() && dialog->messageLabel()->text().startsWith("500")) {
                test::screenshot(*dialog, "cddb-hostile-line.png");
                shown = dialog->messageLabel()->text();
                plain = dialog->messageLabel()->textFormat() == Qt::PlainText;
                // No label the program has laid out is left to guess its text's format.
                for (QWidget* widget : QApplication::allWidgets()) {
                    auto* label = qobject_cast<QLabel*>(widget);
                    if (label != nullptr && label->isVisible() &&
                        label->textFormat() == Qt::AutoText) {
                        guessingLabels << label->objectName() + ": " + label->text();
                    }
                }
                dialog->reject();
            }
        });
        poll.start(50);
        window()->action("GetMItem")->trigger();
        poll.stop();
        // Qt's own guess would take this line as rich text, so the plain-text result is not true
        // by chance.
        QVERIFY(Qt::mightBeRichText(QString::fromStdString(line)));
        QCOMPARE(shown, QString::fromStdString(line));
        QVERIFY(plain);
        QVERIFY2(guessingLabels.isEmpty(), qPrintable(guessingLabels.join("; ")));
    }

    // The server resets the connection right after the first client line. Within 10 s the query
    // must end in one box titled with the program's name, with the dialog hidden under it and the
    // names unchanged.
    void aBrokenConnectionIsReportedAndTheQueryAbandoned() {
        PS_ON_OWN_X_SERVER();
        test::LocalTestServer breaking([](test::ServerConnection& c, int) {
            std::string line;
            c.send("201 ready\r\n");
            c.readLine(line);
            c.reset();
        });
        start("CDDBTCPIPPort=" + breaking.portText() + "\n");
        const std::string before = names();
        CddbDialog* dialog = window()->cddbCommands()->dialog();
        QString boxText;
        QString boxTitle;
        bool dialogHiddenUnderBox = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxText = box->text();
                boxTitle = box->windowTitle();
                dialogHiddenUnderBox = !dialog->isVisible();
                box->close();
            }
        });
        poll.start(50);
        QElapsedTimer timer;
        timer.start();
        window()->action("GetMItem")->trigger();
        poll.stop();
        QVERIFY(timer.elapsed() < 10000);
        QCOMPARE(boxText, QString("Oops, a winsock error occured."));
        QCOMPARE(boxTitle, QString("Platterscoop"));
        QVERIFY(dialogHiddenUnderBox);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(QString::fromStdString(names()), QString::fromStdString(before));
    }
};

// QTEST_MAIN builds the application object and runs every private slot as a test.
QTEST_MAIN(CddbWindowsTest)
#include "cddb_windows_test.moc"
