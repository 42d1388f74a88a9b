// The main window's own commands over the demo disc: the tip of the day, the track list
// on the clipboard, shuffling, and the File menu's tool windows.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>

#include "app/program_shell.h"
#include "gui/file_tool_dialogs.h"
#include "gui/general_settings_dialog.h"
#include "gui/gui_program.h"
#include "gui/id3_editor_dialog.h"
#include "gui/main_window.h"
#include "gui/mp3_settings_dialog.h"
#include "gui/normalize_settings_dialog.h"
#include "gui/qt_translations.h"
#include "gui/system_info_dialog.h"
#include "gui/tip_dialog.h"
#include "gui/track_list_view.h"
#include "playback/click_sounds.h"
#include "support/fake_clock.h"
#include "support/gui_program_fixture.h"
#include "support/gui_test_support.h"
#include "support/linux_test_services.h"
#include "support/memory_instance_channel.h"
#include "support/x_server_program.h"
#include "tracks/track_status_text.h"
#include "virtual/virtual_sound_card.h"

using namespace ps;
using namespace ps::gui;

namespace {

// A translation file of Qt's format (.qm) with the pairs of English and translated text,
// as Qt's own translations hold them: each message with its source text, found through
// a table of the texts' hashes.
void writeQtTranslation(const QString& path,
                        const std::vector<std::pair<QByteArray, QString>>& messages) {
    // Hashes a source text by shifting in each byte four bits at a time, folding the top nibble
    // back into bits 4 to 7 and clearing it, so the hash never passes 28 bits. A zero result
    // becomes 1. For "Cancel" the top nibble never fills, so the result is 0x49849BC.
    const auto hashOf = [](const QByteArray& text) {
        quint32 h = 0;
        for (const char c : text) {
            h = (h << 4) + static_cast<uchar>(c);
            const quint32 g = h & 0xf0000000;
            h ^= g >> 24;
            h &= ~g;
        }
        return h != 0 ? h : 1;
    };
    // Appends a 32-bit value most significant byte first, as every length, hash and offset in the
    // file is written.
    const auto be32 = [](QByteArray& out, quint32 value) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.append(static_cast<char>((value >> shift) & 0xff));
        }
    };
    // The message entries, written one after another; each entry's offset into this buffer goes
    // into the hash table.
    QByteArray body;
    std::vector<std::pair<quint32, quint32>> hashes;
    for (const auto& [source, translation] : messages) {
        // The offset is taken before the entry is appended, so it points at the entry's first
        // byte.
        hashes.emplace_back(hashOf(source), static_cast<quint32>(body.size()));
        body.append(char(3));  // the translation, UTF-16 big-endian
        // The length is in bytes, two per UTF-16 unit. For "Abbrechen" (9 units) it is 18, so its
        // whole entry takes 1+4+18 + 1+4+6 + 1 = 35 bytes with the 6-byte "Cancel".
        be32(body, static_cast<quint32>(translation.size() * 2));
        for (const QChar c : translation) {
            body.append(static_cast<char>(c.unicode() >> 8));
            body.append(static_cast<char>(c.unicode() & 0xff));
        }
        body.append(char(6));  // the source text
        be32(body, static_cast<quint32>(source.size()));
        body.append(source);
        body.append(char(1));  // the message's end
    }
    // Orders the pairs by hash, and equal hashes by offset, so the table is ascending and can be
    // searched by a text's hash.
    std::sort(hashes.begin(), hashes.end());
    QByteArray table;
    // Each message gives 8 bytes here, its hash and then its offset, so one message makes a 8-byte
    // table.
    for (const auto& [hash, offset] : hashes) {
        be32(table, hash);
        be32(table, offset);
    }
    // The fixed header bytes the file starts with, copied as they are.
    QByteArray file = QByteArray::fromHex("3cb86418caef9c95cd211cbf60a1bddd");
    // A one-byte tag, then the table's length in bytes, then the table itself; the body follows in
    // the same tag-length-data form.
    file.append(char(0x42));
    be32(file, static_cast<quint32>(table.size()));
    file.append(table);
    file.append(char(0x69));
    be32(file, static_cast<quint32>(body.size()));
    file.append(body);
    QFile out(path);
    // On failure QVERIFY returns from this helper only, so the calling test goes on with no file
    // written.
    QVERIFY(out.open(QIODevice::WriteOnly));
    // The write must take every byte of the assembled file.
    QCOMPARE(out.write(file), file.size());
}

}  // namespace

// Each test gets the program freshly started on the demo disc by init and stopped by cleanup, so
// no state carries from one test to the next.
class MainWindowCommandsTest : public QObject {
    Q_OBJECT

  private:
    // Starts and stops the program and gives paths inside its temporary home folder.
    test::GuiProgramFixture app_;
    // The clock the click card runs on; it outlives every card built on it.
    test::FakeClock clock_;
    // The playback card the program plays its click sounds on. It is rebuilt in each init after
    // cleanup has stopped the program that held its pointer.
    std::unique_ptr<VirtualSoundCard> clickCard_;

    MainWindow* window() const { return app_.window(); }
    ProgramShell& shell() const { return app_.shell(); }

  private slots:
    // Runs before every test: writes the help pages, builds a new click card, and starts the
    // program with both set in its services.
    void init() {
        // Help pages of its own, so that the Help menu has a page to open.
        QVERIFY(QDir(app_.home().path()).mkpath("help"));
        // A minimal page is enough for the Help menu to find something to open.
        std::ofstream(app_.path("help/index.html").toStdString()) << "<html></html>\n";
        clickCard_ = std::make_unique<VirtualSoundCard>(clock_, false);
        // The second argument adjusts the services before the program uses them, so the help
        // folder and the playback card are this test's own.
        QVERIFY(app_.start({}, [this](ProgramServices& services) {
            services.helpDirectory = app_.path("help").toStdString();
            services.playbackCard = clickCard_.get();
        }));
        // The demo disc has five tracks, and the tests below count on all five rows being there.
        QCOMPARE(window()->trackList()->topLevelItemCount(), 5);
    }

    void cleanup() { app_.stop(); }

    // "ID3 Tag..." offers the WMA texts only while the WMA writer is the chosen codec.
    void theTagEditorShowsTheWmaFieldsForTheWmaCodecOnly() {
        // The cases write the settings directly, and the tag editor reads them each time it opens.
        Settings& settings = shell().settings;
        // Where the machine has no WMA writer, naming it shows nothing either.
        const auto& entries = shell().codecCatalogue().entries;
        // The WMA fields can only be expected where the codec catalogue has a WMA entry.
        const bool wmaWriter = std::any_of(entries.begin(), entries.end(), [](const auto& e) {
            return e.kind == CodecEntryKind::Wma;
        });
        // WMA named with the internal codec shows the fields only if there is a writer. WMA named
        // with an external codec shows none. The internal codec with another name shows none.
        const struct {
            bool internal;
            std::string codec;
            bool shown;
        } cases[] = {{true, kWmaEntryName, wmaWriter},
                     {false, kWmaEntryName, false},
                     {true, "MPEG Layer-3", false}};
        for (const auto& c : cases) {
            settings.InternalCodec = c.internal;
            settings.WhatCodec = c.codec;
            // Starts at the opposite of the expected value, so the check fails if the editor never
            // opens.
            bool shown = !c.shown;
            test::whenModal<Id3EditorDialog>([&](Id3EditorDialog& editor) {
                shown = editor.wmaGroup()->isVisible();
                editor.reject();
            });
            // The handler was registered before the call, so it closes the modal editor from
            // inside id3TagCommand.
            window()->id3TagCommand(false);
            QVERIFY2(shown == c.shown, c.codec.c_str());
        }
    }

    // The ID3 window edits the disc's own facts: it shows none the disc does not have
    // (not this year, not "Pop"), and what was typed there survives a restart, as does
    // the cover picture, which the chooser looks for where the files go.
    void theDiscsOwnFactsAreTypedOnceAndKept() {
        // A year must exist in the settings, so an empty year field shows the editor does not take
        // it from there.
        QVERIFY(!shell().settings.ID3Year.empty());
        // The editor opens with the year, genre and disc number empty, then gets an album artist
        // and disc "2 of 3" before OK.
        test::whenModal<Id3EditorDialog>([](Id3EditorDialog& editor) {
            QCOMPARE(editor.yearEdit()->text(), QString());
            QCOMPARE(editor.genreList()->currentText(), QString());
            QCOMPARE(editor.discNumberEdit()->text(), QString());
            editor.albumArtistEdit()->setText(QStringLiteral("Various Artists"));
            editor.discNumberEdit()->setText(QStringLiteral("2"));
            editor.discCountEdit()->setText(QStringLiteral("3"));
            QTest::mouseClick(editor.okButton(), Qt::LeftButton);
        });
        window()->id3TagCommand(false);
        QCOMPARE(shell().disc.albumArtist, std::string("Various Artists"));
        // OK stores the empty year and genre as they were shown, and clears the year setting as
        // well.
        QCOMPARE(shell().disc.releaseYear, std::string());
        QCOMPARE(shell().disc.genre, std::string());
        QCOMPARE(shell().settings.ID3Year, std::string());

        const QString picture = app_.path("front.png");
        // The file begins with the eight-byte PNG signature followed by filler, which is enough to
        // pass as a picture.
        std::ofstream(picture.toStdString(), std::ios::binary)
            << std::string("\x89PNG\r\n\x1a\n", 8) << std::string(64, 'p');
        bool opened = false;
        test::whenModal<QFileDialog>([&](QFileDialog& files) {
            opened = true;
            // The chooser opens in the program's home folder, where its files go, and no file name
            // is filled in.
            QCOMPARE(QDir(files.directory()).canonicalPath(),
                     QDir(app_.home().path()).canonicalPath());
            const auto* name = files.findChild<QLineEdit*>("fileNameEdit");
            QVERIFY(name != nullptr);
            QCOMPARE(name->text(), QString());
            files.selectFile(picture);
            static_cast<QDialog&>(files).accept();
        });
        window()->chooseCoverPicture();
        QVERIFY(opened);
        // The status bar shows the chosen path right after the choice.
        QCOMPARE(window()->statusBar()->currentMessage(),
                 QStringLiteral("Cover picture: ") + picture);
        // A text file named as a picture is refused, and the picture chosen before stays.
        const QString notPicture = app_.path("bad.png");
        std::ofstream(notPicture.toStdString()) << "not a picture\n";
        QString told;
        test::whenModal<QFileDialog>([&](QFileDialog& files) {
            files.selectFile(notPicture);
            // Registered from inside the chooser's handler, so it waits for the box that appears
            // only after the chooser is accepted.
            test::whenModal<QMessageBox>([&](QMessageBox& box) {
                told = box.text();
                box.accept();
            });
            static_cast<QDialog&>(files).accept();
        });
        window()->chooseCoverPicture();
        QCOMPARE(told, "This file is not a JPEG or PNG picture, so it cannot be the cover:\n" +
                           notPicture);
        // The refused file leaves the earlier picture in place.
        QCOMPARE(shell().disc.coverPicturePath, picture.toStdString());
        // The message gives the status panels back after a few seconds.
        QTRY_VERIFY_WITH_TIMEOUT(window()->statusBar()->currentMessage().isEmpty(), 8000);

        // Stops the program and starts it again on the same home folder, so everything checked
        // below was read back from disk.
        app_.stopProgram();
        QVERIFY(app_.start());
        QCOMPARE(shell().disc.albumArtist, std::string("Various Artists"));
        QCOMPARE(shell().disc.discNumber, 2);
        QCOMPARE(shell().disc.discCount, 3);
        QCOMPARE(shell().disc.coverPicturePath, picture.toStdString());
    }

    // Checks which clicks reach the playback card: a mouse click on a top-bar button, a keyboard
    // press of Settings, and a menu opening; a disabled button and Refresh by keyboard make none.
    void theTopBarAndTheMenusClickOnThePlaybackCard() {
        const std::vector<std::uint8_t>& down = ClickSounds::samples(ClickSound::Down);
        const std::vector<std::uint8_t>& up = ClickSounds::samples(ClickSound::Up);
        // Finds the toolbar's widget for an action by its key, so clicks go to the real button.
        auto button = [this](const char* key) {
            return window()->findChild<QToolBar*>("Toolbar")->widgetForAction(
                window()->action(key));
        };
        // Waits until the card has played as many bytes as expected, then compares every byte. A
        // sound too many or too few fails the check.
        auto heard = [this](std::vector<std::uint8_t> expected) {
            QTRY_COMPARE(clickCard_->played().size(), expected.size());
            QVERIFY(clickCard_->played() == expected);
        };
        // A mouse click on "Refresh": the press, then the release before the list refreshes.
        QTest::mouseClick(button("RefBut"), Qt::LeftButton);
        // A mouse click plays the press sound and then the release sound.
        std::vector<std::uint8_t> expected = down;
        expected.insert(expected.end(), up.begin(), up.end());
        heard(expected);
        // "Refresh" and "Grab!" by the keyboard, and a disabled button, stay silent.
        button("RefBut")->setFocus();
        QTest::keyClick(button("RefBut"), Qt::Key_Space);
        // A disabled button takes no click, so no sound is added.
        window()->action("GrabBut")->setEnabled(false);
        QTest::mouseClick(button("GrabBut"), Qt::LeftButton);
        // "Settings" by the keyboard clicks up; so does a main menu as it opens.
        test::whenModal<GeneralSettingsDialog>([](GeneralSettingsDialog& d) { d.reject(); });
        button("SetBut")->setFocus();
        QTest::keyClick(button("SetBut"), Qt::Key_Space);
        auto* fileMenu =
            qobject_cast<QMenu*>(window()->action("NormMItem")->associatedObjects()[0]);
        QVERIFY(fileMenu != nullptr);
        // Emits the menu's aboutToShow signal directly, which is the point where a menu plays its
        // click, without opening the popup.
        QMetaObject::invokeMethod(fileMenu, "aboutToShow");
        // Two release sounds: one from Settings by the keyboard and one from the menu.
        expected.insert(expected.end(), up.begin(), up.end());
        expected.insert(expected.end(), up.begin(), up.end());
        heard(expected);
        // Switched off in the settings: nothing more.
        shell().settings.PlayClickSounds = false;
        QTest::mouseClick(button("RefBut"), Qt::LeftButton);
        // Gives a sound that should not come time to arrive before the unchanged total is checked.
        QTest::qWait(50);
        heard(expected);
    }

    void helpWithoutABrowserSaysWhereThePagesAre() {
        // With no program on the path the desktop has nothing to open the page with.
        const QByteArray path = qgetenv("PATH");
        // An empty PATH leaves no program that could open the page.
        qputenv("PATH", "");
        QString shown;
        test::whenModal<QMessageBox>([&shown](QMessageBox& box) {
            shown = box.text();
            box.accept();
        });
        window()->action("ContentMItem")->trigger();
        // PATH is restored before the check, so a failing check does not leave later tests without
        // a PATH.
        qputenv("PATH", path);
        QVERIFY2(shown.contains("help pages"), qPrintable(shown));
    }

    // Checks that the tips go round in a circle and that the "show at start-up" box writes the
    // setting.
    void theTipOfTheDayWrapsAroundAndItsBoxIsTheSetting() {
        TipDialog* tips = window()->tipDialog();
        // Shown at start-up, as DisplayTipOfTheDay says.
        QVERIFY(tips->isVisible());
        QVERIFY(tips->showAtStartup()->isChecked());
        // From tip 20, Next gives tip 1 and Previous from tip 1 gives 20 back, so 20 is the last
        // tip and the count wraps at both ends.
        tips->showTip(20);
        tips->nextButton()->click();
        QCOMPARE(tips->tip(), 1);
        QVERIFY(!tips->tipText()->text().isEmpty());
        tips->previousButton()->click();
        QCOMPARE(tips->tip(), 20);
        QCOMPARE(tips->tipText()->text(),
                 QString("With the play buttons in the main window you can play the CD and "
                         "listen to single tracks before grabbing them."));
        test::screenshot(*tips, "tip_of_the_day.png");
        // Unticking the box changes DisplayTipOfTheDay at once, without waiting for the window to
        // close.
        tips->showAtStartup()->setChecked(false);
        QVERIFY(!shell().settings.DisplayTipOfTheDay);
        tips->closeButton()->click();
        QVERIFY(!tips->isVisible());
        // Opening the window from the menu shows the box as the setting now says, unticked.
        window()->action("TipMItem")->trigger();
        QVERIFY(tips->isVisible());
        QVERIFY(!tips->showAtStartup()->isChecked());
    }

    // Alt and a letter presses one control of the tip window in every language.
    void theTipWindowGivesEachAccessKeyToOneControlInEveryLanguage() {
        // The language files must be installed before chooseLanguage can switch to any of them.
        app_.installTranslations();
        for (const auto& [language, title] :
             {std::pair{"Deutsch", "Tipp des Tages"}, std::pair{"Svenska", "Dagens tips"},
              std::pair{"English", "Tip of the day"}}) {
            QVERIFY2(app_.chooseLanguage(language), language);
            TipDialog* tips = window()->tipDialog();
            QCOMPARE(tips->windowTitle(), QString(title));
            // Lists each access key letter claimed by more than one control of the window; the
            // list must be empty.
            const QStringList clashes = test::accessKeyClashes(*tips);
            QVERIFY2(clashes.isEmpty(), qPrintable(language + QString(": ") + clashes.join("; ")));
        }
    }

    // Qt's own buttons speak the chosen language, from Qt's translations of its base texts
    // beside the language file's.
    void qtsOwnButtonsFollowTheChosenLanguage() {
        // The folder and the .qm files in it are removed when this test returns.
        QTemporaryDir qtFiles;
        // Each file holds only the "Cancel" button text. German and Swedish get different words,
        // so the check can tell the two files apart.
        writeQtTranslation(qtFiles.filePath("qtbase_de.qm"), {{"Cancel", "Abbrechen"}});
        writeQtTranslation(qtFiles.filePath("qtbase_sv.qm"), {{"Cancel", "Avbryt"}});
        // Points the program's lookup of Qt's translations at the temporary folder instead of the
        // installed ones.
        window()->qtTranslations().setDirectory(qtFiles.path());
        app_.installTranslations();
        for (const auto& [language, cancel] :
             {std::pair{"Deutsch", "Abbrechen"}, std::pair{"Svenska", "Avbryt"},
              std::pair{"English", "Cancel"}}) {
            QVERIFY2(app_.chooseLanguage(language), language);
            // The box is made after the language is chosen, so its standard buttons take their
            // texts from the translator now installed.
            QMessageBox box(QMessageBox::Question, "", "",
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            QCOMPARE(box.button(QMessageBox::Cancel)->text(), QString(cancel));
        }
    }

    // The same with the translations Qt installs (qt6-translations-l10n).
    // Debian's Qt has no Swedish base catalogue: its older whole catalogue gives the file
    // chooser's texts, while the standard buttons stay English.
    void qtsInstalledTranslationsAreFound() {
        // Uses the Qt translations installed on the machine, so this test fails where that package
        // is missing.
        QtTranslations translations;
        QVERIFY2(translations.follow("Deutsch"),
                 "Qt's translations are missing (scripts/install-deps.sh installs "
                 "qt6-translations-l10n)");
        QMessageBox box(QMessageBox::Question, "", "", QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QString("Abbrechen"));
        QVERIFY(translations.follow("Svenska"));
        // Checks only a file chooser text, as the standard buttons have no Swedish translation
        // here.
        QVERIFY2(QCoreApplication::translate("QFileDialog", "File &name:") != "File &name:",
                 "the Swedish file chooser stays English");
    }

    void theTrackListGoesToTheClipboard() {
        // Puts the track list on the clipboard as text.
        window()->action("CopyTMitem")->trigger();
        // Lines end in "\r\n" as the text is made; the clipboard may keep only "\n".
        const QStringList lines =
            QGuiApplication::clipboard()->text().split(QRegularExpression("\r?\n"));
        // At least the artist line, the album line and the five track lines.
        QVERIFY2(lines.size() >= 7, qPrintable(lines.join('|')));
        QVERIFY2(lines[0].startsWith("Artist: The Virtual Players\tCD#: "), qPrintable(lines[0]));
        QCOMPARE(lines[1], QString("Album: Platterscoop Demo Disc"));
        // The first track's row gives its name and length, separated by a tab.
        QVERIFY2(lines[2].startsWith("Morning Tones\t00:28\t"), qPrintable(lines[2]));
    }

    // Checks that shuffling reorders the rows and still shows each row's own track.
    void shuffleMovesTheRowsWithTheirTracks() {
        QAction* shuffle = window()->action("ShuffleMItem");
        QVERIFY(shuffle->isEnabled());
        const std::vector<int> before = shell().disc.rows;
        bool moved = false;
        // One shuffle can leave the order as it was, so up to ten are tried before the test fails.
        for (int i = 0; i < 10 && !moved; ++i) {
            shuffle->trigger();
            moved = shell().disc.rows != before;
        }
        QVERIFY(moved);
        // The shuffled rows still hold each of the track numbers 1 to 5 exactly once.
        std::vector<int> sorted = shell().disc.rows;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(sorted, (std::vector<int>{1, 2, 3, 4, 5}));
        for (int row = 0; row < 5; ++row) {
            // Each visible row shows the name of the track now at that row.
            QCOMPARE(window()->trackList()->topLevelItem(row)->text(0),
                     QString::fromUtf8(shell().disc.trackAtRow(row).name));
        }
    }

    // Clicking the item's check mark toggles normalizing without opening anything; choosing the
    // item in any other way opens the settings window and leaves the setting as it was.
    void theNormalizeMarkTogglesOnItsCheckBoxAndOtherwiseOpensTheWindow() {
        QAction* norm = window()->action("NormSettingsMItem");
        auto* menu = qobject_cast<QMenu*>(norm->associatedObjects().first());
        QVERIFY(menu != nullptr);
        menu->popup(window()->mapToGlobal(QPoint(20, 20)));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        const QRect item = menu->actionGeometry(norm);
        // A click 8 pixels in from the item's left edge lands on the check mark, not on the
        // caption.
        QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(item.left() + 8, item.center().y()));
        QVERIFY(shell().settings.UseNormalizing);
        QVERIFY(norm->isChecked());
        // The check mark and the normalize toggle stay in step with the setting.
        QVERIFY(window()->action("NormToggle")->isChecked());
        bool opened = false;
        test::whenModal<NormalizeSettingsDialog>([&opened](NormalizeSettingsDialog& d) {
            opened = true;
            d.reject();
        });
        // Triggering the action is the same as choosing its caption.
        norm->trigger();
        QVERIFY(opened);
        QVERIFY(shell().settings.UseNormalizing);
        QVERIFY(norm->isChecked());
    }

    void theMp3MarkTogglesEncodingAndItsCaptionOpensTheWindow() {
        // Gives the program an encoder file that exists, so the MP3 item is enabled.
        shell().settings.L3encFilename = "/bin/true";
        QAction* mp3 = window()->action("MP3MItem");
        QVERIFY(mp3->isEnabled());
        auto* menu = qobject_cast<QMenu*>(mp3->associatedObjects().first());
        QVERIFY(menu != nullptr);
        // The first click flips UseL3enc and the second flips it back, so the loop ends on the
        // starting value.
        for (const bool expected : {!shell().settings.UseL3enc, shell().settings.UseL3enc}) {
            menu->popup(window()->mapToGlobal(QPoint(20, 20)));
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            const QRect item = menu->actionGeometry(mp3);
            QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(item.left() + 8, item.center().y()));
            QCOMPARE(shell().settings.UseL3enc, expected);
            QCOMPARE(mp3->isChecked(), expected);
            QCOMPARE(window()->action("MP3Toggle")->isChecked(), expected);
            // The menu closes after each click on the check mark.
            QVERIFY(!menu->isVisible());
        }
        // The caption opens the "MP3 Settings" window. These services have no codecs: the
        // list says so and the internal choice cannot be made; Cancel keeps the settings.
        QVERIFY(shell().codecCatalogue().entries.empty());
        const std::string codecBefore = shell().settings.WhatCodec;
        QString firstLine;
        bool internalEnabled = true;
        QString title;
        test::whenModal<Mp3SettingsDialog>([&](Mp3SettingsDialog& d) {
            title = d.windowTitle();
            firstLine = d.codecList()->count() == 1 ? d.codecList()->item(0)->text() : QString();
            internalEnabled = d.internalButton()->isEnabled();
            d.reject();
        });
        // Cancelling the window must leave both UseL3enc and the chosen codec as they were.
        const bool before = shell().settings.UseL3enc;
        mp3->trigger();
        QCOMPARE(title, QString("MP3 Settings"));
        QCOMPARE(firstLine, QString("No MP3-CODEC installed"));
        QVERIFY(!internalEnabled);
        QCOMPARE(shell().settings.UseL3enc, before);
        QCOMPARE(shell().settings.WhatCodec, codecBefore);
    }

    // Alt and a letter reaches one control of the "MP3 Settings" window in each language.
    void theMp3SettingsWindowGivesEachAccessKeyToOneControl() {
        app_.installTranslations();
        for (const char* language : {"English", "Deutsch", "Svenska"}) {
            QVERIFY2(app_.chooseLanguage(language), language);
            QStringList clashes;
            bool opened = false;
            QString threadsText;
            int threadsWidth = 0;
            int threadsNeeds = 0;
            test::whenModal<Mp3SettingsDialog>([&](Mp3SettingsDialog& d) {
                opened = true;
                clashes = test::accessKeyClashes(d);
                auto* threads = d.findChild<QSpinBox*>("EncoderThreadsBox");
                // Zero threads stands for "one per core"; its text must fit the box in each
                // language.
                threads->setValue(0);
                threadsText = threads->text();
                threadsWidth = threads->width();
                // The width the spin box needs for its current text, compared below with the width
                // it was given.
                threadsNeeds = threads->sizeHint().width();
                d.reject();
            });
            window()->action("MP3MItem")->trigger();
            QVERIFY2(opened, language);
            QVERIFY2(clashes.isEmpty(), qPrintable(language + QString(": ") + clashes.join("; ")));
            // "One per core" is shown whole in each language.
            QVERIFY2(threadsWidth >= threadsNeeds, qPrintable(QString("%1: \"%2\" in %3 of %4 px")
                                                                  .arg(language, threadsText)
                                                                  .arg(threadsWidth)
                                                                  .arg(threadsNeeds)));
        }
    }

    // A menu opened and closed with Esc leaves the keyboard on the menu bar: the list's
    // keys still work there, and a text field keeps Ctrl+A for its text.
    void theListsKeysWorkAfterAMenuWasClosedWithEsc() {
        // Runs on its own X server, so window activation and keyboard focus are not taken by other
        // windows.
        PS_ON_OWN_X_SERVER();
        window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window()));
        window()->trackList()->setFocus();
        // Alt+F opens the File menu; Esc then closes it, which leaves the keyboard on the menu
        // bar.
        QTest::keyClick(window(), Qt::Key_F, Qt::AltModifier);
        QVERIFY(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
        // Sends Ctrl and a key to the widget that has focus, or to the active window if no widget
        // has it.
        const auto press = [](int key) {
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus != nullptr ? focus : QApplication::activeWindow(),
                            static_cast<Qt::Key>(key), Qt::ControlModifier);
        };
        // Ctrl+N selects no tracks and Ctrl+A selects all five, so the list's shortcuts still work
        // after the menu.
        press(Qt::Key_N);
        QCOMPARE(shell().tracks->selectedCount(), std::size_t{0});
        press(Qt::Key_A);
        QCOMPARE(shell().tracks->selectedCount(), std::size_t{5});

        auto* artist = window()->findChild<QLineEdit*>("ArtistEdit");
        QVERIFY(artist != nullptr);
        artist->setFocus();
        artist->setText("Some Artist");
        // Clears the field's selection, so a selected text afterwards can only come from Ctrl+A.
        artist->deselect();
        press(Qt::Key_N);
        press(Qt::Key_A);
        // In the text field Ctrl+A selects the field's text. Ctrl+N still reaches the list, which
        // had all five tracks selected and now has none, and the field's Ctrl+A does not select
        // them again.
        QCOMPARE(artist->selectedText(), QStringLiteral("Some Artist"));
        QCOMPARE(shell().tracks->selectedCount(), std::size_t{0});
    }

    // With three switches of "Copy status" on, the information column widens to its
    // text instead of cutting it short.
    void theInformationColumnShowsItsWholeText() {
        // Shows a grab result with three extra facts in the information column and checks that the
        // column is wide enough for it.
        Settings& settings = shell().settings;
        settings.ShowChecksum = settings.ShowRipSpeed = settings.ShowLostSynchs = true;
        // Writes the result values straight into the first row's track record.
        TrackRecord& track = shell().disc.trackAtRow(0);
        track.results.copyStatus = 256;
        track.results.checksum = 0xABCDEF01;
        track.results.checksumState = 0;
        track.results.speed = 1234;
        track.results.lostSynchs = 12;
        // What a grab writes into the column.
        track.information = trackInformationText(shell().texts, settings, track.results);
        window()->trackList()->updateRows();
        const QString text = window()->trackList()->topLevelItem(0)->text(3);
        QVERIFY2(text.endsWith("12 Sync lost"), qPrintable(text));
        // The column must be wider than the text's drawn width, so nothing is cut off.
        QVERIFY2(window()->trackList()->columnWidth(3) >
                     window()->trackList()->fontMetrics().horizontalAdvance(text),
                 qPrintable(text));
    }

    // Checks the rows and labels of the System Information window with a disc and without one.
    void systemInformationShowsTheDiscAndTheReadMethod() {
        QVERIFY(window()->action("SystemMItem")->isEnabled());
        QString disc;
        QString cddb;
        QString aspi;
        QString title;
        QStringList labels;
        QString passThrough;
        QString kernel;
        test::whenModal<SystemInfoDialog>([&](SystemInfoDialog& d) {
            title = d.windowTitle();
            disc = d.value("CD#Inf");
            cddb = d.value("CDDBInf");
            aspi = d.value("ASPIInf");
            QVERIFY(d.value("VerInf").startsWith("Platterscoop "));
            QCOMPARE(d.value("MSCDEXInf"), QString("Not loaded"));
            // The rows say what is true here: the system, its kernel, the way the drive
            // is reached and the helper library.
            labels = QStringList{d.label("WinVerInf"), d.label("WinBuildInf"), d.label("SCSI1Inf"),
                                 d.label("MSCDEXInf"), d.label("ASPIInf")};
            passThrough = d.value("SCSI1Inf");
            kernel = d.value("WinBuildInf");
            test::screenshot(d, "system_information.png");
            d.accept();
        });
        window()->action("SystemMItem")->trigger();
        QCOMPARE(title, QString("System Information"));
        // The disc's number is shown in upper-case hexadecimal, as the checksum tool shows it too.
        QCOMPARE(disc, QString::number(shell().disc.cdPlayerNumber, 16).toUpper());
        // The disc's CDDB identifier is 8 characters long.
        QCOMPARE(cddb.size(), 8);
        QVERIFY(!aspi.isEmpty());
        QCOMPARE(labels, (QStringList{"System:", "Kernel:", "Pass-through:", "Helper library:",
                                      "SCSI driver:"}));
        QCOMPARE(passThrough, QStringLiteral("none (virtual drive)"));
        QVERIFY2(kernel.startsWith("Linux "), qPrintable(kernel));

        // Without a disc.
        shell().readMethod->EjectDisc(false);
        window()->action("RefreshMItem")->trigger();
        test::whenModal<SystemInfoDialog>([&](SystemInfoDialog& d) {
            cddb = d.value("CDDBInf");
            d.accept();
        });
        window()->action("SystemMItem")->trigger();
        QCOMPARE(cddb, QString("No disc inserted"));
    }

    // In each language every row speaks it and names nothing of another system.
    void systemInformationSpeaksTheChosenLanguage() {
        app_.installTranslations();
        struct Case {
            const char* language;
            const char* notLoaded;
            const char* virtualDrive;
        };
        for (const Case& c : {Case{"Deutsch", "Nicht geladen", "keiner (virtuelles Laufwerk)"},
                              Case{"Svenska", "Inte laddat", "ingen (virtuell enhet)"}}) {
            QVERIFY2(app_.chooseLanguage(c.language), c.language);
            QStringList shown;
            test::whenModal<SystemInfoDialog>([&](SystemInfoDialog& d) {
                // Joins each row's label and value, so one list covers everything the window
                // shows.
                for (const char* key : {"WinVerInf", "WinBuildInf", "SCSI1Inf", "FramesInf",
                                        "MSCDEXInf", "CD#Inf", "ASPIInf", "CDDBInf"}) {
                    shown << d.label(key) + " " + d.value(key);
                }
                d.accept();
            });
            window()->action("SystemMItem")->trigger();
            QCOMPARE(shown.size(), 8);
            // Row 4 is the helper library row and row 2 the pass-through row, in the order of the
            // keys above.
            QVERIFY2(shown[4].endsWith(c.notLoaded), qPrintable(shown[4]));
            QVERIFY2(shown[2].endsWith(c.virtualDrive), qPrintable(shown[2]));
            const QString all = shown.join("\n");
            // No row may name the foreign system's parts, in any letter case.
            for (const char* foreign : {"Windows", "ASPI", "Scsi1hlp", "MSCDEX", "Build"}) {
                QVERIFY2(!all.contains(foreign, Qt::CaseInsensitive), qPrintable(all));
            }
        }
    }

    void theFileMenuOpensTheToolWindows() {
        QString disc;
        // The checksum tool opens with the disc's number already filled in.
        test::whenModal<ChecksumDialog>([&disc](ChecksumDialog& d) {
            disc = d.discField()->text();
            d.reject();
        });
        window()->action("CalcMItem")->trigger();
        QCOMPARE(disc, QString::number(shell().disc.cdPlayerNumber, 16).toUpper());
        bool compared = false;
        test::whenModal<CompareDialog>([&compared](CompareDialog& d) {
            // The compare tool opens with its Start button disabled.
            compared = !d.startButton()->isEnabled();
            d.reject();
        });
        window()->action("CompareMItem")->trigger();
        QVERIFY(compared);
    }
};

QTEST_MAIN(MainWindowCommandsTest)
#include "main_window_commands_test.moc"
