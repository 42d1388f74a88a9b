// The CDDB commands of the main window against a server on 127.0.0.1: a query with a
// choice among matches, undo and redo, and Abort, each on an X server of its own, so the
// dialog's waits must keep the windows alive; and the site list of the CDDB settings.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <fstream>
#include <memory>

#include "app/program_shell.h"
#include "gui/cddb_windows.h"
#include "gui/gui_program.h"
#include "gui/main_window.h"
#include "gui/submission_wizard.h"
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
    c.send("201 ready\r\n");
    c.readLine(line);
    c.send("200 hello\r\n");
    c.readLine(line);
    c.readLine(line);
    c.send(
        "201 OK\r\n211 inexact\r\nrock 11111111 Wrong / Disc\r\nfolk 23008a05 Quiet Band / "
        "Songs\r\n.\r\n");
    if (c.readLine(line, 20000) && line == "cddb read folk 23008a05") {
        c.send(
            "210 folk 23008a05\r\n# Revision: 5\r\nDTITLE=Quiet Band / Songs\r\nTTITLE0=One\r\n"
            "TTITLE1=Two\r\nTTITLE2=Three\r\nTTITLE3=Four\r\nTTITLE4=Five: end\r\n.\r\n");
    }
    c.waitForClose(2000);
}

void clickRow(QTreeWidget* list, int row) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

}  // namespace

class CddbWindowsTest : public QObject {
    Q_OBJECT

  private:
    test::GuiProgramFixture app_;

    MainWindow* window() const { return app_.window(); }
    ProgramShell& shell() const { return app_.shell(); }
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
    void cleanup() { app_.stop(); }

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
        QTimer poll;
        int boxes = 0;
        connect(&poll, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ++boxes;
                box->close();
            } else if (!clicked && dialog->matchList()->isVisible() &&
                       dialog->matchList()->topLevelItemCount() == 2) {
                clicked = true;
                test::screenshot(*dialog, "cddb-matches.png");
                clickRow(dialog->matchList(), 1);
            }
        });
        poll.start(50);
        get->trigger();
        QVERIFY(clicked);
        QCOMPARE(boxes, 1);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(QString::fromStdString(names()),
                 QString("Quiet Band|Songs|One|Two|Three|Four|Five- end"));
        QVERIFY(undo->isEnabled());
        QCOMPARE(undo->text(), QString("Undo CDDB &query"));

        // The replacement of the colon is announced once; the box is closed for the test.
        undo->trigger();
        QCOMPARE(QString::fromStdString(names()), QString::fromStdString(before));
        QCOMPARE(undo->text(), QString("Redo CDDB &query"));
        undo->trigger();
        QCOMPARE(QString::fromStdString(names()),
                 QString("Quiet Band|Songs|One|Two|Three|Four|Five- end"));
        QCOMPARE(undo->text(), QString("Undo CDDB &query"));
        QCOMPARE(boxes, 1);
        poll.stop();
        window()->action("RefreshMItem")->trigger();
        QVERIFY(!undo->isEnabled());
    }

    void abortLeavesTheNamesAsTheyWere() {
        PS_ON_OWN_X_SERVER();
        test::LocalTestServer silent([](test::ServerConnection& c, int) { c.waitForClose(20000); });
        start("CDDBTCPIPPort=" + silent.portText() + "\n");
        const std::string before = names();
        CddbDialog* dialog = window()->cddbCommands()->dialog();
        QTimer::singleShot(300, [dialog] {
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
        QVERIFY(!window()->action("UndoMItem")->isEnabled());
    }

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
        connect(&pollSites, &QTimer::timeout, [&] {
            CddbDialog* dialog = settings->findChild<CddbDialog*>();
            if (!picked && dialog != nullptr && dialog->siteList()->isVisible()) {
                picked = true;
                clickRow(dialog->siteList(), 0);
            }
        });
        QTimer poll;
        poll.setSingleShot(true);
        connect(&poll, &QTimer::timeout, [&] {
            httpWasChosen = settings->httpChoice()->isChecked();
            QTest::mouseClick(settings->tcpChoice(), Qt::LeftButton);
            pollSites.start(50);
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
        QVERIFY(picked);
        // Cancel: the settings stay as they were.
        QCOMPARE(QString::fromStdString(shell().settings.CDDBServer), QString("127.0.0.1"));
        QVERIFY(shell().settings.cddbViaHttp());
    }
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
            wizard->grid()->item(2, 1)->setText("Track 3");
            QTest::mouseClick(wizard->nextButton(), Qt::LeftButton);
            QCOMPARE(wizard->page(), 2);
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
        QTRY_COMPARE(server.connections(), 1);
        const std::string request = server.received().at(0);
        QVERIFY(
            request.find("Category: rock\r\nDiscid: 23008a05\r\nUser-Email: me@example.org\r\n") !=
            std::string::npos);
        QVERIFY(request.find("# Revision: 0\n") != std::string::npos);
        QVERIFY(request.find("DTITLE=Quiet Band / Platterscoop Demo Disc\n") != std::string::npos);
        QVERIFY(request.find("TTITLE2=Noise Garden: Live\n") != std::string::npos);
        QVERIFY(shell().settings.cddbViaHttp());
    }
};

QTEST_MAIN(CddbWindowsTest)
#include "cddb_windows_test.moc"
