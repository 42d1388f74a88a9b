// "Get names" on the demo disc against a local HTTPS server with its own CA: the releases
// are offered in a list whose service texts stay plain, the chosen one names the tracks
// and the box says which source answered; and the order of sources in the CDDB settings.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <string>

#include "app/program_shell.h"
#include "gui/cddb_windows.h"
#include "gui/main_window.h"
#include "gui/name_windows.h"
#include "gui/properties_dialog.h"
#include "support/gui_program_fixture.h"
#include "support/gui_test_support.h"
#include "support/tls_test_server.h"

using namespace ps;
using namespace ps::gui;

namespace {

std::string release(const char* id, const char* title, int medium, int media) {
    std::string tracks;
    for (int i = 1; i <= 5; ++i) {
        tracks += std::string(i > 1 ? "," : "") + "{\"title\":\"" + title + " " +
                  std::to_string(i) + "\"}";
    }
    std::string mediaJson;
    for (int m = 1; m <= media; ++m) {
        // The demo disc's id marks the medium that holds it.
        mediaJson += std::string(m > 1 ? "," : "") + "{\"position\":" + std::to_string(m) +
                     ",\"discs\":[{\"id\":\"" +
                     (m == medium ? "Rtouh3kThDhPvremH9AirXt6C2g-" : "other") +
                     "\"}],\"tracks\":[" + tracks + "]}";
    }
    return std::string("{\"id\":\"") + id + "\",\"title\":\"" + title +
           "\",\"country\":\"SE\",\"date\":\"2004\",\"barcode\":\"7391\",\"label-info\":[{"
           "\"label\":{\"name\":\"<b>Label</b>\"}}],\"artist-credit\":[{\"name\":\"Band\"}],"
           "\"media\":[" +
           mediaJson + "]}";
}

// Works on the dialog once it is the modal window; the look-up runs first, so it is
// waited for (ten seconds at most).
template <typename Dialog>
void whenShown(std::function<void(Dialog&)> work, int triesLeft = 500) {
    QTimer::singleShot(20, [work, triesLeft] {
        if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
            work(*dialog);
        } else if (triesLeft > 0) {
            whenShown<Dialog>(work, triesLeft - 1);
        } else if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
        }
    });
}

}  // namespace

class NameWindowsTest : public QObject {
    Q_OBJECT

  private:
    test::GuiProgramFixture app_;

  private slots:
    void cleanup() {
        app_.stop();
        qunsetenv("PLATTERSCOOP_CA_FILE");
    }

    void getNamesOffersTheReleasesAndSaysWhichSourceAnswered() {
        const std::string body = "{\"releases\":[" + release("r1", "First", 1, 1) + "," +
                                 release("r2", "Second", 2, 2) + "]}";
        test::TlsTestServer server([body](test::TlsConnection& c, int) {
            std::string head;
            if (c.readHttpHead(head)) {
                c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\n\r\n" + body);
            }
        });
        qputenv("PLATTERSCOOP_CA_FILE", test::TestCertificates::get().caFile.c_str());
        QVERIFY(app_.start("NameSources=musicbrainz,user\nMusicBrainzServer=https://localhost:" +
                           std::to_string(server.port()) + "\n"));
        QAction* getNames = app_.window()->action("GetNamesMItem");
        QVERIFY(getNames->isEnabled());

        QStringList shown;
        whenShown<NameChoiceDialog>([&shown](NameChoiceDialog& dialog) {
            QTreeWidget* list = dialog.list();
            for (int row = 0; row < list->topLevelItemCount(); ++row) {
                QStringList columns;
                for (int column = 0; column < list->columnCount(); ++column) {
                    columns << list->topLevelItem(row)->text(column);
                }
                shown << columns.join('|');
            }
            list->setCurrentItem(list->topLevelItem(1));
            whenShown<QMessageBox>([&shown](QMessageBox& box) {
                shown << box.text();
                box.accept();
            });
            dialog.okButton()->click();
        });
        getNames->trigger();
        QCOMPARE(shown, QStringList({"Band / First|SE|2004|<b>Label</b>|7391|1/1",
                                     "Band / Second|SE|2004|<b>Label</b>|7391|2/2",
                                     "Names from MusicBrainz"}));
        ProgramShell& shell = app_.shell();
        QCOMPARE(QString::fromStdString(shell.disc.album), QString("Second"));
        QCOMPARE(shell.disc.discNumber, 2);
        QCOMPARE(QString::fromStdString(shell.disc.trackAtRow(0).name), QString("Second 1"));
        // The release's facts are kept beside the names and come back with the disc.
        QVERIFY(shell.refresh());
        QCOMPARE(QString::fromStdString(shell.disc.musicBrainzReleaseId), QString("r2"));
        QCOMPARE(shell.disc.discNumber * 10 + shell.disc.discCount, 22);
        QCOMPARE(QString::fromStdString(shell.disc.trackAtRow(0).name), QString("Second 1"));
    }

    // The sources before the one that answered are named with why they failed and the
    // address asked, and the answer's names are applied all the same.
    void getNamesSaysWhichSourcesFailedBeforeTheAnswer() {
        // Port 1: nothing listens there, so both services refuse the connection.
        QVERIFY(app_.start(
            "NameSources=musicbrainz,cddb,cdtext,user\nMusicBrainzServer=https://localhost:1\n"
            "CDDBServer=127.0.0.1\nCDDBTCPIPPort=1\nCDDBConnectVia=TCP/IP\n"
            "E-MailAdress=me@example.org\n"));
        QString shown;
        whenShown<QMessageBox>([&shown](QMessageBox& box) {
            shown = box.text();
            box.accept();
        });
        app_.window()->action("GetNamesMItem")->trigger();
        const QStringList parts = shown.split("\n\n");
        QCOMPARE(parts.size(), 3);
        QCOMPARE(parts[0], QString("Names from CD-Text"));
        QVERIFY2(parts[1].startsWith("MusicBrainz could not be asked: ") &&
                     parts[1].endsWith("\nAddress: https://localhost:1"),
                 qPrintable(parts[1]));
        QCOMPARE(parts[2], QString("CDDB: No server available\nAddress: 127.0.0.1:1"));
        QVERIFY(!app_.shell().disc.album.empty());
    }

    // OK keeps the settings with the e-mail field left empty (only CDDB needs it); an
    // address that cannot be one is refused with what it is for.
    void theSettingsWindowRefusesOnlyAnAddressThatCannotBeOne() {
        struct Case {
            const char* typed;
            bool kept;
        };
        for (const Case& c : {Case{"", true}, Case{"  ", true}, Case{"me at example", false},
                              Case{" me@example.org ", true}}) {
            QVERIFY(app_.start("NameSources=cddb,user\n"));
            QString refusal;
            whenShown<CddbSettingsDialog>([&](CddbSettingsDialog& dialog) {
                dialog.sourceOrder()->list()->setCurrentRow(1);
                dialog.sourceOrder()->upButton()->click();
                dialog.emailEdit()->setText(c.typed);
                test::whenModal<QMessageBox>([&](QMessageBox& box) {
                    refusal = box.text();
                    box.accept();
                    dialog.reject();
                });
                dialog.findChild<QPushButton*>("CddbSettingsOk")->click();
            });
            app_.window()->action("CDDBMItem")->trigger();
            const Settings& settings = app_.shell().settings;
            QCOMPARE(QString::fromStdString(settings.NameSources).startsWith("user,cddb"), c.kept);
            QCOMPARE(refusal.isEmpty(), c.kept);
            if (c.kept) {
                QCOMPARE(QString::fromStdString(settings.E_MailAdress), QString(c.typed).trimmed());
            } else {
                QVERIFY2(refusal.startsWith("Invalid e-mail adress\n\n") &&
                             refusal.contains("CDDB server"),
                         qPrintable(refusal));
            }
            cleanup();
        }
    }

    // A change of language reaches the CDDB settings window made before it.
    void theSettingsWindowFollowsAChangeOfLanguage() {
        QVERIFY(app_.start());
        app_.installTranslations();
        QVERIFY(app_.chooseLanguage("Deutsch"));
        QStringList seen;
        whenShown<CddbSettingsDialog>([&seen](CddbSettingsDialog& dialog) {
            seen << dialog.windowTitle() << dialog.sourceOrder()->title();
            QListWidget* list = dialog.sourceOrder()->list();
            for (int row = 0; row < list->count(); ++row) {
                seen << list->item(row)->text();
            }
            dialog.reject();
        });
        app_.window()->action("CDDBMItem")->trigger();
        QCOMPARE(seen, QStringList({"CDDB-Einstellungen", "Reihenfolge der Namensquellen",
                                    "CD-Datenbank", "MusicBrainz", "CDDB", "CD-Text"}));
    }

    // The codes the disc gave are kept with its names: after a restart the Properties
    // window has them from the disc database (the demo disc itself carries none).
    void theDiscsCodesAreKeptWithItsNamesAcrossARestart() {
        QVERIFY(app_.start());
        DiscRecord& disc = app_.shell().disc;
        disc.mcn = "0724385935729";
        disc.trackAtRow(1).metadata.isrc = "GBAYE9700123";
        QVERIFY(app_.shell().storeInCdplayer());
        app_.stopProgram();
        QVERIFY(app_.start());
        PropertiesDialog dialog(app_.shell(), app_.window());
        dialog.load(1);
        QCOMPARE(dialog.catalogueLabel()->text(), QString("0724385935729"));
        QCOMPARE(dialog.isrcLabel()->text(), QString("GBAYE9700123"));
        dialog.load(0);
        QVERIFY(dialog.isrcLabel()->isHidden());
    }

    void theOrderOfSourcesIsKeptFromTheSettingsWindow() {
        QVERIFY(app_.start("NameSources=cddb,user\nE-MailAdress=me@example.org\n"));
        QAction* settings = app_.window()->action("CDDBMItem");
        whenShown<CddbSettingsDialog>([](CddbSettingsDialog& dialog) {
            NameSourceOrderBox* order = dialog.sourceOrder();
            QCOMPARE(order->list()->count(), 4);
            QCOMPARE(order->list()->item(0)->text(), QString("CDDB"));
            // Up and Down are offered only where the source can go.
            QVERIFY(!order->upButton()->isEnabled() && order->downButton()->isEnabled());
            order->list()->setCurrentRow(2);  // MusicBrainz, after the named two
            QVERIFY(order->upButton()->isEnabled() && order->downButton()->isEnabled());
            order->upButton()->click();
            order->upButton()->click();
            QVERIFY(!order->upButton()->isEnabled());
            order->upButton()->click();  // stays at the top
            order->list()->setCurrentRow(3);
            QVERIFY(!order->downButton()->isEnabled() && order->upButton()->isEnabled());
            order->downButton()->click();  // stays at the bottom
            dialog.findChild<QPushButton*>("CddbSettingsOk")->click();
        });
        settings->trigger();
        QCOMPARE(QString::fromStdString(app_.shell().settings.NameSources),
                 QString("musicbrainz,cddb,user,cdtext"));
    }
};

QTEST_MAIN(NameWindowsTest)
#include "name_windows_test.moc"
