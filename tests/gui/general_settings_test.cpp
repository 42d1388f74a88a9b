// "General Settings" and "Select Directory" over the program's settings record: each
// opening shows the record, OK writes the fields back with the typed values' rules,
// Cancel and Esc leave the record alone.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "app/program_shell.h"
#include "cdaccess/aspi_session_backend.h"
#include "gui/access_panel.h"
#include "gui/general_settings_dialog.h"
#include "gui/gui_program.h"
#include "gui/main_window.h"
#include "platform/linux/posix_network.h"
#include "support/database_test_server.h"
#include "support/fake_clock.h"
#include "support/gui_program_fixture.h"
#include "support/gui_test_support.h"
#include "support/linux_test_services.h"
#include "support/memory_instance_channel.h"
#include "support/x_server_program.h"
#include "virtual/virtual_cd_audio.h"
#include "virtual/virtual_drive.h"
#include "virtual/virtual_sound_card.h"

using namespace ps;
using namespace ps::gui;

namespace {

// Runs `work` on the next modal window of type T that is not `outer`, once it shows.
template <typename T>
void onModal(std::function<void(T&)> work, QWidget* outer = nullptr) {
    // The timer polls every 10 ms because the window is opened inside a trigger or click that
    // blocks in its own modal loop, so the caller cannot act on the window once that call returns.
    // The timer has no parent, keeps polling until a matching window shows, and then removes
    // itself.
    auto* timer = new QTimer();
    // The timer, `work` and `outer` are captured by value, because onModal returns long before the
    // window opens and the caller's frame may be gone by then.
    QObject::connect(timer, &QTimer::timeout, [timer, work, outer] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* window = qobject_cast<T*>(modal);
        // `outer` lets a nested wait skip a window that is already modal, such as the settings
        // window while a message box is awaited. The visibility check waits until the window has
        // actually been shown.
        if (window == nullptr || modal == outer || !modal->isVisible()) {
            return;
        }
        // The timer stops before `work` runs, so a `work` that opens another modal window and
        // blocks cannot fire this handler again. deleteLater defers the deletion until the timer
        // has finished emitting this signal.
        timer->stop();
        timer->deleteLater();
        // `work` usually closes the window, which ends its modal loop and lets the blocked trigger
        // or click return.
        work(*window);
    });
    timer->start(10);
}

// The user leaves a field after typing into it.
void typeAndLeave(UpDownField* field, const QString& text) {
    // The events go straight to the edit, so the field sees a full focus-in and focus-out pair
    // without the window being active. The limits the tests check are applied as the field is
    // left.
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(field->edit(), &in);
    field->edit()->setText(text);
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(field->edit(), &out);
}

// Each row's text gets " [x]" appended when the row is ticked, for example "Track name [x]", so
// one comparison checks both the order and the ticks.
QStringList namingTexts(const QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) {
        texts << list->item(i)->text() +
                     (list->item(i)->checkState() == Qt::Checked ? QString(" [x]") : QString());
    }
    return texts;
}

}  // namespace

// Each test function gets a fresh program from init(), with "music" as the destination and
// TrackNameOrder=4321, and cleanup() stops it again.
class GeneralSettingsTest : public QObject {
    Q_OBJECT

  private:
    test::GuiProgramFixture app_;

    MainWindow* window() const { return app_.window(); }
    Settings& settings() const { return app_.shell().settings; }
    // The dialog object stays alive after it closes, so tests can check its visibility and
    // refreshNeeded() after openAndDo returns.
    GeneralSettingsDialog* dialog() const { return window()->generalSettings(); }

    // Opens the window from the menu, lets `work` change it, and returns once it closed.
    void openAndDo(std::function<void(GeneralSettingsDialog&)> work) {
        // The callback is armed before the trigger, because the trigger only returns once the
        // dialog has closed. The check after it confirms that `work` did close the dialog.
        onModal<GeneralSettingsDialog>(std::move(work));
        window()->action("GeneralMItem")->trigger();
        QVERIFY(!dialog()->isVisible());
    }

  private slots:
    void init() {
        // The destination directory must exist, since the Select Directory test treats "music" as
        // an existing choice that is taken without any question.
        QDir(app_.home().path()).mkpath("music");
        // Starting with 4321 gives a naming order that the first test can rearrange and read back
        // as "1432".
        QVERIFY(app_.start("DestinationDirectory=" + app_.path("music").toStdString() +
                           "\nTrackNameOrder=4321\n"));
    }

    void cleanup() { app_.stop(); }

    void okWritesTheChangedFieldsBack() {
        QVERIFY(window()->action("GeneralMItem")->isEnabled());
        QVERIFY(window()->action("SetBut")->isEnabled());
        const Settings before = settings();
        openAndDo([this](GeneralSettingsDialog& d) {
            // Filled from the record.
            QCOMPARE(d.windowTitle(), QString("General Settings"));
            // This is the same path init wrote into DestinationDirectory.
            QCOMPARE(d.directoryField()->text(), app_.home().filePath("music"));
            QCOMPARE(namingTexts(d.namingList()), (QStringList{"Track name [x]", "Track number",
                                                               "Album Name", "Artist name [x]"}));
            QCOMPARE(d.number("LeadingSilence")->text(), QString("0.5"));
            QVERIFY(!d.number("LeadingSilence")->isEnabled());
            QVERIFY(!d.box("UseSubGen")->isEnabled());
            // This start supplies no playback card, so the list is disabled and shows "None"; the
            // soundcard test supplies one.
            QVERIFY(!d.soundCardList()->isEnabled());
            QCOMPARE(d.soundCardList()->currentText(), QString("None"));
            test::screenshot(d, "general_settings_naming.png");

            // "Artist name" to the top, album ticked.
            d.namingList()->setCurrentRow(3);
            for (int i = 0; i < 3; ++i) {
                d.namingUpButton()->click();
            }
            // After the move, row 3 holds Album Name.
            d.namingList()->item(3)->setCheckState(Qt::Checked);
            d.box("AlbAsDirGen")->setChecked(true);
            QVERIFY(d.box("UseSubGen")->isEnabled());
            d.box("UseSubGen")->setChecked(true);
            d.box("LeadSilGen")->setChecked(true);
            QVERIFY(d.number("LeadingSilence")->isEnabled());
            typeAndLeave(d.number("LeadingSilence"), "2.3");
            typeAndLeave(d.number("StartOffGen"), "-200");
            QCOMPARE(d.number("StartOffGen")->text(), QString("-150"));
            d.box("PartialGen")->setChecked(true);
            typeAndLeave(d.number("RipOnlyGen"), "250000");
            typeAndLeave(d.number("StartAtGen"), "-5");
            // A speed of 0 does not reach the record: CDSpeed keeps its earlier value.
            typeAndLeave(d.number("CDSpeedGen"), "0");
            typeAndLeave(d.number("NormSpeedGen"), "750");
            d.box("UseIniGen")->setChecked(false);
            QVERIFY(!d.box("AutoSaveGen")->isEnabled());
            d.box("PreventGen")->setChecked(true);
            d.box("MultInstGen")->setChecked(true);
            QCOMPARE(d.ripModeList()->currentText(), QString("one file a track"));
            QCOMPARE(d.gapList()->count(), 3);
            d.gapList()->setCurrentIndex(2);
            d.box("KeepHiddenGen")->setChecked(true);
            QVERIFY(d.gapList()->isEnabled() && d.box("KeepHiddenGen")->isEnabled());
            // Index 1 is the image mode, which is stored as "image".
            d.ripModeList()->setCurrentIndex(1);
            // An image holds the gaps and the hidden audio as the disc has them: the
            // choices for track files rest (and keep their values).
            QVERIFY(!d.gapList()->isEnabled() && !d.box("KeepHiddenGen")->isEnabled());
            d.pages()->setCurrentIndex(2);
            test::screenshot(d, "general_settings_offset.png");
            d.okButton()->click();
        });
        const Settings& s = settings();
        QCOMPARE(QString::fromStdString(s.TrackNameOrder), QString("1432"));
        QVERIFY(s.ArtistAsFileName && s.TrackNameAsFileName && s.AlbumAsFileName);
        QVERIFY(!s.TrackNumberAsFileName);
        QVERIFY(s.AlbumAsDirectory && s.SubDirsOnlyForMP3);
        QVERIFY(s.DeleteLeadingSilence);
        QCOMPARE(s.LeadingSilence, std::int16_t{23});
        QCOMPARE(s.StartOffset, -150);
        QVERIFY(s.PartialRips);
        QCOMPARE(s.PartialLength, 100000);
        QCOMPARE(s.PartialStart, 0);
        QCOMPARE(s.CDSpeed, before.CDSpeed);
        QCOMPARE(s.ComputerSpeed, std::int16_t{750});
        QVERIFY(!s.StoreInCdplayer_ini);
        QVERIFY(!window()->action("StoreMItem")->isEnabled());
        QVERIFY(s.DontStartScreensaver);
        QVERIFY(s.MultipleInstances);
        QCOMPARE(QString::fromStdString(s.RipMode), QString("image"));
        QCOMPARE(QString::fromStdString(s.GapHandling), QString("leftout"));
        QVERIFY(s.KeepHiddenTrack);

        // The next opening shows what was stored.
        openAndDo([](GeneralSettingsDialog& d) {
            QCOMPARE(d.number("LeadingSilence")->text(), QString("2.3"));
            QCOMPARE(d.ripModeList()->currentIndex(), 1);
            QCOMPARE(d.gapList()->currentIndex(), 2);
            QCOMPARE(namingTexts(d.namingList()).first(), QString("Artist name [x]"));
            d.reject();
        });
    }

    // A first start has no drives stored yet: OK with nothing changed must not count the
    // drives the page shows as a new choice and read the disc again over the user's edits.
    // OK writes the settings file at once (a crash or a kill later keeps the change);
    // Cancel leaves the file as it was.
    void okReachesTheSettingsFileAtOnce() {
        PS_ON_OWN_X_SERVER();
        // The lambda reads the whole file on each call, so each check sees the file as it is on
        // disk at that moment; a missing file reads as an empty string.
        const auto file = [this] {
            std::ifstream in(app_.path("platterscoop.ini").toStdString());
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        // Flipping the current value ensures a real change whatever value the start gave.
        const bool before = settings().AlbumAsDirectory;
        openAndDo([before](GeneralSettingsDialog& d) {
            d.box("AlbAsDirGen")->setChecked(!before);
            d.cancelButton()->click();
        });
        // The key is not yet in the file after Cancel; the file written at start does not hold it.
        QVERIFY(file().find("AlbumAsDirectory=") == std::string::npos);
        openAndDo([before](GeneralSettingsDialog& d) {
            d.box("AlbAsDirGen")->setChecked(!before);
            d.okButton()->click();
        });
        const std::string written = file();
        // The file spells the value True or False; the whole text is passed as the failure
        // message.
        QVERIFY2(written.find(before ? "AlbumAsDirectory=False" : "AlbumAsDirectory=True") !=
                     std::string::npos,
                 written.c_str());
    }

    void okWithNothingChangedKeepsTheTrackListOfAFirstStart() {
        // The started program has rows, so row 0 exists. Editing it directly stands in for the
        // user's edits, which a reread of the disc would replace.
        QVERIFY(!app_.shell().disc.rows.empty());
        TrackRecord& track = app_.shell().disc.trackAtRow(0);
        track.name = "Edited Name";
        track.selected = false;
        const Settings before = settings();
        openAndDo([](GeneralSettingsDialog& d) { d.okButton()->click(); });
        // OK with nothing changed must not mark the disc for a refresh, and must not change either
        // stored drive.
        QVERIFY(!dialog()->refreshNeeded());
        QCOMPARE(settings().analogDrive, before.analogDrive);
        QCOMPARE(settings().mscdexDrive, before.mscdexDrive);
        QCOMPARE(QString::fromStdString(app_.shell().disc.trackAtRow(0).name),
                 QString("Edited Name"));
        QVERIFY(!app_.shell().disc.trackAtRow(0).selected);
    }

    void cancelAndEscDiscardEveryChange() {
        const Settings before = settings();
        openAndDo([](GeneralSettingsDialog& d) {
            d.box("LeadSilGen")->setChecked(true);
            d.box("EjectGen")->setChecked(true);
            d.namingList()->item(0)->setCheckState(Qt::Unchecked);
            d.cancelButton()->click();
        });
        // Settings has an ==, so the whole record is compared and any field written by either path
        // fails the test.
        QVERIFY(settings() == before);
        openAndDo([](GeneralSettingsDialog& d) {
            // The tick made before Cancel must not appear in the next opening.
            QVERIFY(!d.box("LeadSilGen")->isChecked());
            d.box("ShutDownGen")->setChecked(true);
            // The Escape key is sent to the dialog itself, which closes it without OK.
            QTest::keyClick(&d, Qt::Key_Escape);
        });
        QVERIFY(settings() == before);
    }

    void theFieldsKeepTheirLimitsAsTheUserLeavesThem() {
        openAndDo([](GeneralSettingsDialog& d) {
            d.box("LeadSilGen")->setChecked(true);
            UpDownField* leading = d.number("LeadingSilence");
            // A typed 4.5 and a typed 0.1 both leave "0.5" in the field, so neither typed value is
            // kept.
            typeAndLeave(leading, "4.5");
            QCOMPARE(leading->text(), QString("0.5"));
            typeAndLeave(leading, "0.1");
            QCOMPARE(leading->text(), QString("0.5"));
            // Clicking the down arrow eight times from 0.5 ends at 0.0, so the arrows reach a
            // value that typing did not keep.
            for (int i = 0; i < 8; ++i) {
                leading->downButton()->click();
            }
            QCOMPARE(leading->text(), QString("0.0"));
            // 150 is brought to 100 on leaving, and at 100 the up arrow changes nothing.
            typeAndLeave(d.number("DiscOffGen"), "150");
            QCOMPARE(d.number("DiscOffGen")->text(), QString("100"));
            d.number("DiscOffGen")->upButton()->click();
            QCOMPARE(d.number("DiscOffGen")->text(), QString("100"));
            // LockGen disables both speed fields.
            d.box("LockGen")->setChecked(true);
            QVERIFY(!d.number("CDSpeedGen")->isEnabled());
            QVERIFY(!d.number("NormSpeedGen")->isEnabled());
            d.reject();
        });
    }

    // The search runs in its own window and then says why the demo disc, which the database
    // does not know, cannot tell the offset; nothing is offered or stored.
    void findReadOffsetSaysWhenTheDiscCannotTell() {
        // The server is given an empty map, so it knows no disc and the search can find nothing.
        test::DatabaseTestServer server(std::map<std::string, std::string>{});
        // It outlives the program, which the fixture stops after the test.
        static PosixNetworkService network;
        // The program is restarted so that it uses this server, this network service and a known
        // ReadOffset of 12.
        app_.stop();
        QVERIFY(app_.start("AccurateRipServer=" + server.base() + "\nReadOffset=12\n",
                           [](ProgramServices& services) { services.network = &network; }));
        QString told;
        bool searchWindowSeen = false;
        openAndDo([&](GeneralSettingsDialog& d) {
            AccessPanel* panel = d.accessPanel();
            QCOMPARE(panel->findOffset()->text(), QString("&Find read offset..."));
            // The box handler is armed before the click because the click blocks until the search
            // has finished; `&d` keeps the settings window itself from being taken.
            onModal<QMessageBox>(
                [&](QMessageBox& box) {
                    told = box.text();
                    // This is checked while the message is up, when the search window is still a
                    // child of the dialog.
                    searchWindowSeen = d.findChild<QDialog*>("OffsetSearchWindow") != nullptr;
                    box.accept();
                },
                &d);
            panel->findOffset()->click();
            // Nothing was offered, so the field still shows the started offset.
            QCOMPARE(panel->readOffset()->text(), QString("12"));
            d.reject();
        });
        QVERIFY2(told.contains("not in the AccurateRip database"), qPrintable(told));
        QVERIFY(searchWindowSeen);
        QCOMPARE(settings().ReadOffset, 12);
        // The search asked the server exactly once.
        QCOMPARE(server.asked().size(), std::size_t{1});
    }

    void aPatternWithForbiddenCharactersIsCorrectedAfterAMessage() {
        QString told;
        QString title;
        openAndDo([&told, &title](GeneralSettingsDialog& d) {
            // AdvancedGen switches naming from the list to the pattern field.
            d.box("AdvancedGen")->setChecked(true);
            QVERIFY(d.patternField()->isEnabled());
            QVERIFY(!d.namingList()->isEnabled());
            // The ":" is a forbidden character; after the message it is replaced, turning "%1: %4"
            // into the stored "%1- %4".
            d.patternField()->setText("%1: %4");
            onModal<QMessageBox>(
                [&told, &title](QMessageBox& box) {
                    told = box.text();
                    title = box.windowTitle();
                    box.accept();
                },
                &d);
            d.okButton()->click();
        });
        QVERIFY2(told.contains("\\ / : * ? \" < > |"), qPrintable(told));
        QCOMPARE(title, QString("Invalid advanced filename"));
        QCOMPARE(QString::fromStdString(settings().AdvancedNameString), QString("%1- %4"));
        QVERIFY(settings().AdvancedNaming);

        // Percent signs are the pattern's own.
        openAndDo([](GeneralSettingsDialog& d) {
            // The "%%" passes the check unchanged.
            d.patternField()->setText("100%% %4");
            d.okButton()->click();
        });
        QCOMPARE(QString::fromStdString(settings().AdvancedNameString), QString("100%% %4"));
    }

    void infoOpensOneWindowThatClosesWithTheSettings() {
        openAndDo([](GeneralSettingsDialog& d) {
            // A second click on Info must not open a second window.
            d.infoButton()->click();
            d.infoButton()->click();
            QCOMPARE(d.findChildren<QDialog*>("InformationWindow").size(), 1);
            QDialog* info = d.infoWindow();
            QVERIFY(info->isVisible());
            QVERIFY(info->windowFlags() & Qt::WindowStaysOnTopHint);
            const QString text = info->findChild<QLabel*>()->text();
            QVERIFY2(text.contains("%5 for CDDB disc id.") &&
                         text.contains("(the correct extension is added automatically)"),
                     qPrintable(text));
            test::screenshot(*info, "general_settings_info.png");
            d.reject();
            // Closing the settings window hides the Info window with it.
            QVERIFY(!info->isVisible());
        });
    }

    void theAccessPanelShowsTheVirtualDriveAndOkStoresItsChoices() {
        openAndDo([](GeneralSettingsDialog& d) {
            AccessPanel* panel = d.accessPanel();
            // Its tab names it; the panel does not repeat the name.
            QCOMPARE(panel->title(), QString());
            QCOMPARE(d.pages()->tabText(d.pages()->indexOf(panel)),
                     QString("CD-ROM access method"));
            // The only ASPI unit is the virtual drive.
            QCOMPARE(panel->aspiUnits()->count(), 1);
            // The node with the name, as the other pages show the drive (its letter comes
            // with the helper library, which this program has not loaded).
            QVERIFY2(panel->aspiUnits()->itemText(0).startsWith("virtual  PLATTER VIRTUAL"),
                     qPrintable(panel->aspiUnits()->itemText(0)));
            QVERIFY(panel->markBox(AccessPanel::AspiPage)->isChecked());
            // The MSCDEX page is disabled and the info page hidden, so ASPI stays the only method
            // the panel offers.
            QVERIFY(!panel->markBox(AccessPanel::MscdexPage)->isEnabled());
            QVERIFY(!panel->pages()->isTabEnabled(AccessPanel::MscdexPage));
            QVERIFY(!panel->pages()->isTabVisible(AccessPanel::InfoPage));
            QCOMPARE(panel->ripMethods()->currentText(), QString("Buffered Burst Copy"));
            QCOMPARE(panel->blocks()->currentText(), QString("  25 frames"));
            QCOMPARE(panel->inputCards()->currentText(), QString("None"));
            QVERIFY(!panel->inputCards()->isEnabled());
            QVERIFY(panel->speeds()->count() > 0);
            test::screenshot(d, "general_settings_access.png");
            panel->ripMethods()->setCurrentText("Fixed synch width 3");
            // Index 2 of the block list is stored as FramesWanted 75; the list started at "  25
            // frames".
            panel->blocks()->setCurrentIndex(2);
            QCOMPARE(panel->readOffset()->text(), QString("0"));
            // The units tell the frames of the rip offsets from the read offset's samples.
            QCOMPARE(d.pages()->tabText(2), QString("Rip Offset (frames)"));
            QCOMPARE(panel->readOffsetLabel()->text(), QString("Read offset (samp&les):"));
            // A value outside the range is refused with a message, never cut to fit.
            for (const char* bad : {"5000", "-3001", "66x", ""}) {
                panel->readOffset()->setText(bad);
                QString told;
                onModal<QMessageBox>(
                    [&told](QMessageBox& box) {
                        told = box.text();
                        box.accept();
                    },
                    &d);
                d.okButton()->click();
                // QTRY keeps checking for a while, in case the message arrives after the click has
                // returned.
                QTRY_VERIFY2(told.contains("from -3000 to +3000"), bad);
                QVERIFY(d.isVisible());
                QCOMPARE(d.pages()->currentWidget(), panel);
            }
            // A leading plus sign is accepted, and the value is stored as 667.
            panel->readOffset()->setText("+667");
            d.okButton()->click();
        });
        QCOMPARE(settings().ReadOffset, 667);
        QCOMPARE(QString::fromStdString(settings().ASPIRipMethod), QString("Fixed synch width 3"));
        QCOMPARE(settings().ASPISynchMethod, std::int16_t{6});
        QCOMPARE(settings().FramesWanted, std::int16_t{75});
        // Still read by ASPI, from the same drive.
        QCOMPARE(app_.program().shell().access.mode, 1);
    }

    // "Soundcard" lists the playback cards with the current one chosen; OK makes another
    // one current, Cancel does not.
    void theSoundcardListChoosesThePlaybackCard() {
        // The card needs a clock, and the program is restarted so that it uses this card and names
        // it as the default.
        test::FakeClock clock;
        VirtualSoundCard card(clock, false);
        app_.stop();
        QVERIFY(app_.start("DefaultPlaySoundCard=virtual\n",
                           [&card](ProgramServices& services) { services.playbackCard = &card; }));
        // Cancel runs first, so the OK round starts from the same "virtual" choice; index 0 is
        // stored as "default".
        for (const bool ok : {false, true}) {
            openAndDo([ok](GeneralSettingsDialog& d) {
                QComboBox* list = d.soundCardList();
                QVERIFY(list->isEnabled());
                QCOMPARE(list->count(), 2);
                QCOMPARE(list->currentText(), QString("virtual"));
                list->setCurrentIndex(0);
                (ok ? d.okButton() : d.cancelButton())->click();
            });
            QCOMPARE(settings().DefaultPlaySoundCard, std::string(ok ? "default" : "virtual"));
        }
        // The program holds a pointer to the local card, so it is stopped here, before `card` and
        // `clock` go out of scope at the end of the test.
        app_.stop();
    }

    // A settings file without the key lists every speed of the ATAPI drive, with the
    // drive's own speed ("Default") chosen, as the key's default says.
    void aFirstStartListsAllSpeedsWithTheDefaultChosen() {
        // A start after a clean end has no key stored yet, which is the case this test needs.
        QVERIFY(!app_.shell().previousRunEndedAbnormally);
        openAndDo([](GeneralSettingsDialog& d) {
            AccessPanel* panel = d.accessPanel();
            QVERIFY(panel->allSpeeds()->isEnabled());
            QVERIFY(panel->allSpeeds()->isChecked());
            // Index 0 is "Default", followed by the drive's speeds up to "32.00 X" at index 32.
            QCOMPARE(panel->speeds()->count(), 33);
            QCOMPARE(panel->speeds()->currentIndex(), 0);
            QCOMPARE(panel->speeds()->itemText(32), QString("32.00 X"));
            d.cancelButton()->click();
        });
        // Cancel leaves the all-speeds setting as the first start set it.
        QVERIFY(settings().ASPIShowAllSpeeds);
    }

    void aNonAtapiTypeListsOnlyItsOwnSpeedsEvenAfterCancel() {
        // The setting is turned on first so that the test can see it turned off.
        settings().ASPIShowAllSpeeds = true;
        const std::string type = settings().CD_ROMType;
        openAndDo([](GeneralSettingsDialog& d) {
            AccessPanel* panel = d.accessPanel();
            QVERIFY(panel->allSpeeds()->isEnabled());
            // Type index 6 disables both speed choices and leaves "detected speeds" ticked.
            panel->driveTypes()->setCurrentIndex(6);
            QVERIFY(!panel->allSpeeds()->isEnabled());
            QVERIFY(!panel->detectedSpeeds()->isEnabled());
            QVERIFY(panel->detectedSpeeds()->isChecked());
            d.cancelButton()->click();
        });
        // Even though Cancel kept the drive type, the all-speeds setting is cleared.
        QVERIFY(!settings().ASPIShowAllSpeeds);
        QCOMPARE(settings().CD_ROMType, type);
    }

    // The speed shown goes to the drive when the window closes, OK or not (Cancel puts
    // the opening's back first); a drive type chosen on OK becomes the drive's.
    void theSpeedReachesTheDriveAfterCloseAndTheTypeOnOk() {
        // The virtual device behind the ASPI backend is reached so that the drive's actual read
        // speed can be read.
        auto* aspi =
            dynamic_cast<AspiSessionBackend*>(&app_.program().shell().readMethod->aspiBackend());
        QVERIFY(aspi != nullptr);
        auto* device =
            dynamic_cast<VirtualCdAudioDevice*>(aspi->driveSet().addedCdAudioDevices().at(0));
        QVERIFY(device != nullptr);
        // Step one (index 1, OK) records the slow speed. Step two (the highest index, Cancel) must
        // leave it unchanged. Step three (the highest index, OK) records the fast speed.
        int slowest = 0;
        int fastest = 0;
        struct Step {
            bool highest;  // the last speed entry, else the first after "Default"
            bool ok;
        };
        for (const Step step : {Step{false, true}, Step{true, false}, Step{true, true}}) {
            openAndDo([&](GeneralSettingsDialog& d) {
                QComboBox* speeds = d.accessPanel()->speeds();
                QVERIFY(speeds->count() > 2);
                speeds->setCurrentIndex(step.highest ? speeds->count() - 1 : 1);
                (step.ok ? d.okButton() : d.cancelButton())->click();
            });
            const int now = device->drive()->readSpeedKBps();
            if (slowest == 0) {
                slowest = now;
            } else if (!step.ok) {
                QCOMPARE(now, slowest);
            } else {
                fastest = now;
            }
        }
        QVERIFY2(fastest > slowest, qPrintable(QString("%1 %2").arg(fastest).arg(slowest)));

        // The drive starts with type 0. Choosing type 6 and pressing Cancel keeps type 0; only OK
        // hands the new type to the drive.
        QCOMPARE(aspi->driveSet().transport().selectedDriveType(), 0);
        openAndDo([](GeneralSettingsDialog& d) {
            d.accessPanel()->driveTypes()->setCurrentIndex(6);
            d.cancelButton()->click();
        });
        QCOMPARE(aspi->driveSet().transport().selectedDriveType(), 0);
        openAndDo([](GeneralSettingsDialog& d) {
            d.accessPanel()->driveTypes()->setCurrentIndex(6);
            d.accessPanel()->speeds()->setCurrentText("  4.00 X");
            d.okButton()->click();
        });
        QCOMPARE(aspi->driveSet().transport().selectedDriveType(), 6);
        // The speed chosen is the one the extraction's mode select asks the drive for.
        QCOMPARE(QString::fromStdString(settings().ASPIRipSpeed), QString("  4.00 X"));
        // The stored text "  4.00 X" becomes speedIndex 3 in the extraction settings.
        QCOMPARE(app_.program().shell().extractionSettings().speedIndex, 3);
    }

    // The window opens 68 right of and 80 below the main window's corner whatever the
    // language makes of its width, moved only as far as the screen needs, and no language
    // makes it wider than an 800-pixel screen; at scale factor 2 as well.
    void theWindowOpensBesideTheMainWindowInEveryLanguage_data() {
        // Each row runs the check at one scale factor.
        QTest::addColumn<QByteArray>("scale");
        QTest::newRow("scale 1") << QByteArray("1");
        QTest::newRow("scale 2") << QByteArray("2");
    }
    void theWindowOpensBesideTheMainWindowInEveryLanguage() {
        QFETCH(QByteArray, scale);
        // The offscreen platform has no window system frame to measure. The row's scale is set in
        // QT_SCALE_FACTOR only around test::rerunOnXServer, and this run returns without checking
        // anything.
        if (QGuiApplication::platformName() == "offscreen") {
            qputenv("QT_SCALE_FACTOR", scale);
            test::rerunOnXServer();
            qunsetenv("QT_SCALE_FACTOR");
            return;
        }
        // This file's path is absolute, or relative to the build tree above the program.
        const std::filesystem::path source =
            std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / ".." /
            __FILE__;
        const std::filesystem::path languages =
            source.parent_path().parent_path().parent_path() / "data" / "languages";
        for (const char* language : {"Deutsch", "Svenska"}) {
            // The language files are copied into the program's home, so the language menu can list
            // them.
            std::filesystem::copy_file(
                languages / (std::string(language) + ".lng"),
                app_.home().filePath(QString(language) + ".lng").toStdString());
        }
        QMenu* menu = window()->action("LangMitem")->menu();
        QVERIFY(menu != nullptr);
        // aboutToShow is invoked so the menu fills its entries as it does when the user opens it.
        QMetaObject::invokeMethod(menu, "aboutToShow");
        const QList<QAction*> entries = menu->actions();
        // English comes first, so each language is measured from the program's own texts.
        for (const char* language : {"English", "Deutsch", "Svenska"}) {
            for (QAction* entry : entries) {
                if (entry->text() == language) {
                    entry->trigger();
                }
            }
            QRect shown;
            QString title;
            QStringList clashes;
            int widest = 0;
            openAndDo([&](GeneralSettingsDialog& d) {
                shown = d.frameGeometry();
                title = d.windowTitle();
                // Each of the six pages and the access panel's page gives each access key
                // to one control; none of them makes the window wider when first shown.
                for (int page = 0; page <= d.pages()->indexOf(d.accessPanel()); ++page) {
                    d.pages()->setCurrentIndex(page);
                    // The short wait lets the layout settle before the frame is measured.
                    QTest::qWait(50);
                    widest = std::max(widest, d.frameGeometry().width());
                    test::screenshot(
                        d,
                        qPrintable(
                            QString("%1-%2-page%3.png").arg(language, QString(scale)).arg(page)));
                    clashes << test::accessKeyClashes(d);
                }
                d.reject();
            });
            // The window's width must not grow beyond its width when it was first shown, on any
            // page.
            QVERIFY2(
                widest == shown.width(),
                qPrintable(
                    QString("%1: %2 grew to %3").arg(language).arg(shown.width()).arg(widest)));
            const QRect area = window()->screen()->availableGeometry();
            const QPoint wanted = window()->frameGeometry().topLeft() + QPoint(68, 80);
            // The expected position is the wanted one, pulled back only as far as the available
            // area needs. For example, with area.right() at 1279, a width of 700 and wanted.x() at
            // 700, x becomes min(700, 580) = 580.
            const QPoint expected(std::min(wanted.x(), area.right() + 1 - shown.width()),
                                  std::min(wanted.y(), area.bottom() + 1 - shown.height()));
            // Within the frame the window system draws, which a window learns of only
            // once it is shown.
            const QPoint off = shown.topLeft() - expected;
            QVERIFY2(clashes.isEmpty(), qPrintable(language + QString(": ") + clashes.join("; ")));
            // Every language fits an 800-pixel screen with the fonts of a real desktop.
            QVERIFY2(std::abs(off.x()) <= 3 && std::abs(off.y()) <= 3 && area.contains(shown) &&
                         shown.width() <= 800,
                     qPrintable(QString("%1 (%2): at %3,%4 %5x%6, not %7,%8")
                                    .arg(language, title)
                                    .arg(shown.x())
                                    .arg(shown.y())
                                    .arg(shown.width())
                                    .arg(shown.height())
                                    .arg(expected.x())
                                    .arg(expected.y())));
        }
    }

    // After "&Browse..." took the focus, Enter is still OK's and the keyboard is back; the labels
    // of disabled fields are greyed out with them, and each field's arrows sit right beside it.
    void enterStaysWithOkAndDisabledFieldsGreyTheirLabels() {
        // browseTookEnter starts true and the other flags false, so a callback that never ran
        // fails the test.
        bool browseTookEnter = true;
        bool labelsFollow = false;
        bool arrowsBeside = false;
        bool focusBack = false;
        openAndDo([&](GeneralSettingsDialog& d) {
            UpDownField* lead = d.number("LeadingSilence");
            const auto labelsOf = [&d](QWidget* field) {
                QList<QLabel*> found;
                for (QLabel* label : d.findChildren<QLabel*>()) {
                    if (label->buddy() == field) {
                        found << label;
                    }
                }
                return found;
            };
            // The labels are found by their buddy, so both labels tied to the silence field are
            // checked.
            const QList<QLabel*> leadLabels = labelsOf(lead);  // "Keep" and "seconds"
            labelsFollow = leadLabels.size() == 2;
            // In both states, each label's enabled state must follow the box.
            for (const bool on : {false, true}) {
                d.box("LeadSilGen")->setChecked(on);
                for (QLabel* label : leadLabels) {
                    labelsFollow = labelsFollow && label->isEnabled() == on;
                }
            }
            d.pages()->setCurrentIndex(1);
            const QRect edit = lead->edit()->geometry();
            // The up arrow must start at most 4 pixels right of the edit's right edge.
            arrowsBeside = lead->upButton()->geometry().left() - edit.right() <= 4;

            // Select Directory is closed as soon as it shows, so the click on Browse returns at
            // once.
            onModal<SelectDirectoryDialog>([](SelectDirectoryDialog& s) { s.reject(); }, &d);
            QPushButton* browse = d.findChild<QPushButton*>("BrowseButton");
            browse->setFocus();
            browse->click();
            browseTookEnter = browse->isDefault() || !d.okButton()->isDefault();
            // The keyboard is back with this window once "Select Directory" closed.
            QElapsedTimer waited;
            waited.start();
            // Activation can return a little later, so the loop waits up to a second, handling
            // events in 20 ms slices.
            while (QApplication::activeWindow() != &d && waited.elapsed() < 1000) {
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            }
            focusBack = QApplication::activeWindow() == &d && d.focusWidget() == browse;
            QTest::keyClick(browse, Qt::Key_Return);
        });
        QVERIFY(!browseTookEnter);
        QVERIFY(focusBack);
        QVERIFY(labelsFollow);
        QVERIFY(arrowsBeside);
        // Enter pressed OK: the window took the ticked box.
        QVERIFY(settings().DeleteLeadingSilence);
    }

    void selectDirectoryCreatesADirectoryTheUserAgreesTo_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("agree");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("taken");
        QTest::newRow("existing") << "music" << true << QString() << true;
        QTest::newRow("created") << "new" << true << "Do you want to create the directory?" << true;
        QTest::newRow("declined") << "other" << false << "Do you want to create the directory?"
                                  << false;
        QTest::newRow("impossible")
            << "file.txt/sub" << true << "Could not create the directory" << false;
    }

    void selectDirectoryCreatesADirectoryTheUserAgreesTo() {
        QFETCH(QString, typed);
        QFETCH(bool, agree);
        QFETCH(QString, message);
        QFETCH(bool, taken);
        // The file is written again for each row, in the fresh home of that run.
        std::ofstream(app_.home().filePath("file.txt").toStdString()) << "x";
        const QString path = app_.home().filePath(typed);
        const std::string before = settings().DestinationDirectory;
        QStringList told;
        openAndDo([&](GeneralSettingsDialog& d) {
            SelectDirectoryDialog* select = d.selectDirectory();
            onModal<SelectDirectoryDialog>(
                [&](SelectDirectoryDialog& s) {
                    QCOMPARE(s.windowTitle(), QString("Select Directory"));
                    QCOMPARE(s.pathField()->text(), app_.home().filePath("music"));
                    // The tree shows the directory whole once it has read its way there.
                    QTreeView* tree = s.tree();
                    QTRY_VERIFY_WITH_TIMEOUT(tree->currentIndex().isValid() &&
                                                 tree->viewport()->rect().contains(
                                                     tree->visualRect(tree->currentIndex())),
                                             3000);
                    test::screenshot(s, "select_directory.png");
                    s.pathField()->setText(path);
                    // The question, then the error when creating fails.
                    std::function<void(QMessageBox&)> answer = [&](QMessageBox& box) {
                        told << box.text();
                        if (box.icon() == QMessageBox::Question) {
                            QCOMPARE(box.windowTitle(), QString("The directory does not exist"));
                            onModal<QMessageBox>(answer, &box);
                            // The next handler is armed before the button is clicked, because an
                            // error box may open from inside this click.
                            box.button(agree ? QMessageBox::Ok : QMessageBox::Cancel)->click();
                        } else {
                            box.accept();
                        }
                    };
                    onModal<QMessageBox>(answer, &s);
                    s.okButton()->click();
                },
                &d);
            d.findChild<QPushButton*>("BrowseButton")->click();
            QVERIFY(!select->isVisible());
            // The field shows the typed path only when the choice was taken; otherwise it keeps
            // "music".
            QCOMPARE(d.directoryField()->text(), taken ? path : app_.home().filePath("music"));
            d.okButton()->click();
        });
        // The "existing" row expects no message, so the collected messages are not checked for it.
        if (!message.isEmpty()) {
            QVERIFY2(told.contains(message), qPrintable(told.join(" | ")));
        }
        // The directory exists afterwards exactly when the choice was taken: a declined one is not
        // created, and an impossible one cannot be.
        QCOMPARE(QFileInfo(path).isDir(), taken);
        QCOMPARE(QString::fromStdString(settings().DestinationDirectory),
                 taken ? path : QString::fromStdString(before));
    }
};

// QTEST_MAIN creates the application and runs each private slot as a test, with init() and
// cleanup() around each. The .moc include is needed because the Q_OBJECT class is declared in this
// .cpp.
QTEST_MAIN(GeneralSettingsTest)
#include "general_settings_test.moc"
