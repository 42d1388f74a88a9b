// The "ID3 Tag Editor": its labels and field limits, the genre list, and that OK stores
// what was entered while Cancel and Esc leave everything as it was.
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>

#include "gui/id3_editor_dialog.h"
#include "i18n/text_table.h"
#include "settings/settings.h"
#include "support/gui_test_support.h"
#include "tags/id3_editor.h"

using namespace ps;
using namespace ps::gui;

namespace {

// A known set of tag fields, settings and WMA attributes. Each test builds its own, so one test's
// edits never reach another. cancelAndEscChangeNothing builds a second one as its picture of
// "unchanged".
struct EditorState {
    TagFields fields;
    Settings settings;
    WmaAttributes wma;

    EditorState() {
        fields.editorTitle = "Intro";
        fields.track.artist = "Band";
        fields.track.album = "Live";
        fields.track.year = "1999";
        fields.track.comment = "Great song";
        fields.track.genre = 140;
        // The track genre and the stored genre agree on 140, the value for which the genre list is
        // expected to open on "Contemporary Christian".
        settings.ID3Genre = 140;
        // Starts checked, so the OK test can see that unchecking is stored and the Cancel test can
        // see that it survives.
        settings.ID3AppendChecksum = true;
        wma.description = "A concert";
    }
};

}  // namespace

class Id3EditorTest : public QObject {
    Q_OBJECT

  private:
    // A default-built text table that every dialog here reads its strings from; the English texts
    // compared below come through it.
    TextTable texts;

  private slots:
    void theEditorShowsItsLabelsLimitsAndGenres() {
        // The dialog is built and filled through load(OpenId3Editor(...)) instead of edit(), so no
        // modal loop blocks and its widgets can be read directly.
        Id3EditorDialog dialog(texts, nullptr);
        EditorState state;
        dialog.load(OpenId3Editor(state.fields, state.settings, state.wma));
        dialog.show();

        QCOMPARE(dialog.windowTitle(), QString("ID3 Tag Editor"));
        QCOMPARE(dialog.wmaGroup()->title(), QString("Additional WMA info"));
        QCOMPARE(dialog.checksumBox()->text(), QString("Append checksum to comment field"));
        // The trailing spaces belong to the expected button text, and QCOMPARE is exact, so
        // trimming them in the dialog fails this test.
        QCOMPARE(dialog.okButton()->text(), QString("&OK            "));
        QCOMPARE(dialog.cancelButton()->text(), QString("&Cancel      "));
        struct FieldCase {
            QLineEdit* edit;
            int limit;
            const char* text;
        };
        for (const FieldCase& c :
             {FieldCase{dialog.titleEdit(), 250, "Intro"},
              FieldCase{dialog.artistEdit(), 250, "Band"},
              FieldCase{dialog.albumEdit(), 250, "Live"},
              FieldCase{dialog.albumArtistEdit(), 250, ""}, FieldCase{dialog.yearEdit(), 4, "1999"},
              FieldCase{dialog.commentEdit(), 250, "Great song"},
              FieldCase{dialog.descriptionEdit(), 200, "A concert"},
              FieldCase{dialog.copyrightEdit(), 200, ""}, FieldCase{dialog.coverUrlEdit(), 200, ""},
              FieldCase{dialog.promotionUrlEdit(), 200, ""}}) {
            QCOMPARE(c.edit->maxLength(), c.limit);
            QCOMPARE(c.edit->text(), QString(c.text));
        }
        QVERIFY(dialog.checksumBox()->isChecked());
        QVERIFY(!dialog.genreList()->isEditable());
        // 149 entries with an empty first item. Selecting that item is how the OK test stores
        // genre 255.
        QCOMPARE(dialog.genreList()->count(), 149);
        QCOMPARE(dialog.genreList()->itemText(0), QString());
        QCOMPARE(dialog.genreList()->currentText(), QString("Contemporary Christian"));
        // After show() the focus is expected in the album field, not the title field above it.
        QCOMPARE(dialog.focusWidget(), dialog.albumEdit());
        for (const char* label :
             {"Title:", "Artist:", "Album:", "Year:", "Comment:", "Genre:", "Description:",
              "Copyright message:", "Album cover URL:", "Promotion URL:"}) {
            bool found = false;
            // Every QLabel in the dialog is searched, so a label passes wherever it sits in the
            // layout.
            for (const QLabel* l : dialog.findChildren<QLabel*>()) {
                found = found || l->text() == label;
            }
            QVERIFY2(found, label);
        }
        test::screenshot(dialog, "id3_editor.png");

        // Typing past a limit keeps the first characters.
        dialog.yearEdit()->clear();
        // The field is cleared first, so all five keys land in an empty field. The limit of 4
        // drops the fifth key, and "19995" reads back as "1999".
        QTest::keyClicks(dialog.yearEdit(), "19995");
        QCOMPARE(dialog.values().year, std::string("1999"));
    }

    // The WMA texts are offered only when the chosen codec is the internal WMA writer.
    void theWmaFieldsBelongToTheWmaCodecOnly() {
        // One ordinary codec and the WMA entry. storedCodecIsWma is true only when InternalCodec
        // is set and WhatCodec names the WMA entry; "None" matches no entry and gives false.
        CodecCatalogue catalogue;
        CodecEntry mp3;
        mp3.name = "MPEG Layer-3";
        mp3.kind = CodecEntryKind::Codec;
        CodecEntry wma;
        wma.name = kWmaEntryName;
        wma.kind = CodecEntryKind::Wma;
        catalogue.entries = {mp3, wma};
        const struct {
            bool internal;
            const char* codec;
            bool shown;
        } cases[] = {{true, kWmaEntryName, true},
                     {true, "MPEG Layer-3", false},
                     {false, kWmaEntryName, false},
                     {true, "None", false}};
        for (const auto& c : cases) {
            Settings settings;
            settings.InternalCodec = c.internal;
            settings.WhatCodec = c.codec;
            QCOMPARE(storedCodecIsWma(settings, catalogue), c.shown);
        }
        // Default settings with an empty catalogue must also give false.
        QVERIFY(!storedCodecIsWma(Settings{}, CodecCatalogue{}));
    }

    void okStoresTheEnteredValues() {
        EditorState state;
        QWidget mainWindow;
        // The dialog's position is checked against this window's frame, so the window is shown at
        // a fixed place first.
        mainWindow.setGeometry(100, 100, 600, 400);
        mainWindow.show();
        QPoint shownAt;
        // The callback is registered before edit() because edit() blocks in the dialog's modal
        // loop until the click on OK inside the callback ends it.
        test::whenModal<Id3EditorDialog>([&](Id3EditorDialog& editor) {
            shownAt = editor.pos();
            // 31 characters, one more than the 30 that ID3v1 holds, to prove the other tags keep
            // the whole name.
            editor.artistEdit()->setText(QString(31, QLatin1Char('x')));
            // Arabic text checks that non-Latin input reaches the std::string fields as UTF-8
            // unchanged.
            editor.albumArtistEdit()->setText(QString::fromUtf8("أم كلثوم"));
            editor.titleEdit()->setText(QString::fromUtf8("Caf\xc3\xa9"));
            editor.checksumBox()->setChecked(false);
            // Index 0 is the empty genre item; it is expected to store 255 in both the track and
            // the settings.
            editor.genreList()->setCurrentIndex(0);
            editor.promotionUrlEdit()->setText("http://example.org/");
            QTest::mouseClick(editor.okButton(), Qt::LeftButton);
        });
        QVERIFY(Id3EditorDialog::edit(state.fields, state.settings, state.wma, texts, &mainWindow,
                                      true));
        // The editor opens 200 pixels right of and 100 pixels below the main window's frame
        // corner.
        QCOMPARE(shownAt, mainWindow.frameGeometry().topLeft() + QPoint(200, 100));
        // Whole names: ID3v1's 30 characters no longer cut what the other tags keep.
        QCOMPARE(state.fields.track.artist, std::string(31, 'x'));
        QCOMPARE(state.fields.albumArtist, std::string("أم كلثوم"));
        QCOMPARE(state.fields.editorTitle, std::string("Caf\xc3\xa9"));
        // Fields left alone keep their loaded values through OK.
        QCOMPARE(state.fields.track.album, std::string("Live"));
        QCOMPARE(int(state.fields.track.genre), 255);
        QCOMPARE(state.settings.ID3Genre, 255);
        QVERIFY(!state.settings.ID3AppendChecksum);
        QCOMPARE(state.wma.promotionUrl, std::string("http://example.org/"));
        QCOMPARE(state.wma.description, std::string("A concert"));
    }

    // The note on ID3v1's limit is there only while ID3v1 tags are written.
    // OK refuses a year that is not four digits and a disc beyond the set, saying why and
    // keeping the window open on the field; a corrected value is taken.
    void okRefusesAYearOrADiscTheTagsCannotHold() {
        // `told` is the expected start of the message box text. nullptr means no box may appear
        // and the dialog must be accepted.
        struct Case {
            const char* name;
            QString year;
            QString number;
            QString count;
            const char* told;
        };
        const Case cases[] = {
            {"year with a letter", "20x4", "", "", "The year must be four digits"},
            {"short year", "199", "", "", "The year must be four digits"},
            {"disc beyond the set", "2004", "3", "2", "The disc number cannot be larger"},
            {"empty year, disc of an unknown set", "", "3", "", nullptr},
            {"year and disc in the set", "2004", "2", "2", nullptr},
        };
        for (const Case& c : cases) {
            Id3EditorDialog dialog(texts, nullptr);
            EditorState state;
            dialog.load(OpenId3Editor(state.fields, state.settings, state.wma));
            dialog.show();
            dialog.yearEdit()->setText(c.year);
            dialog.discNumberEdit()->setText(c.number);
            dialog.discCountEdit()->setText(c.count);
            QString told;
            // Registered before the click, because a refused value opens a modal box that would
            // otherwise block the test. The callback records the box's text and closes it.
            test::whenModal<QMessageBox>([&](QMessageBox& box) {
                told = box.text();
                box.accept();
            });
            dialog.okButton()->click();
            // The watch for a box that never came goes while `told` still exists.
            QCoreApplication::processEvents();
            if (c.told == nullptr) {
                QVERIFY2(told.isEmpty(), c.name);
                QVERIFY2(dialog.result() == QDialog::Accepted, c.name);
                continue;
            }
            QVERIFY2(told.startsWith(c.told), qPrintable(QString(c.name) + ": " + told));
            // A refusal must leave the dialog open and not accepted.
            QVERIFY2(dialog.isVisible() && dialog.result() != QDialog::Accepted, c.name);
            // The field that must hold the focus is picked from the message: a year message means
            // the year field, any other the disc number field.
            QLineEdit* field = told.contains("year") ? dialog.yearEdit() : dialog.discNumberEdit();
            QVERIFY2(dialog.focusWidget() == field, c.name);
        }
    }

    // Each case gives UseID3Tag, ID3v1Tag, the WMA flag passed to edit(), and whether the note is
    // shown. Only the first case, with both tags on and no WMA, shows it.
    void theId3v1NoteShowsOnlyWhereId3v1IsWritten() {
        const struct {
            bool useTag;
            bool id3v1;
            bool wma;
            bool shown;
        } cases[] = {{true, true, false, true},
                     {true, false, false, false},
                     {false, true, false, false},
                     {true, true, true, false}};
        for (const auto& c : cases) {
            EditorState state;
            state.settings.UseID3Tag = c.useTag;
            state.settings.ID3v1Tag = c.id3v1;
            // Starts as the opposite of the expected result, so a callback that never runs makes
            // the comparison fail.
            bool shown = !c.shown;
            test::whenModal<Id3EditorDialog>([&shown](Id3EditorDialog& editor) {
                shown = editor.id3v1Note()->isVisible() && !editor.id3v1Note()->text().isEmpty();
                // Esc ends the modal loop so edit() returns; its result does not matter here.
                QTest::keyClick(&editor, Qt::Key_Escape);
            });
            Id3EditorDialog::edit(state.fields, state.settings, state.wma, texts, nullptr, c.wma);
            QCOMPARE(shown, c.shown);
        }
    }

    void cancelAndEscChangeNothing() {
        // Both ways of leaving are run, each on a fresh EditorState.
        for (const bool useEsc : {false, true}) {
            EditorState state;
            bool shown = false;
            // The album, genre and description are changed before leaving, so a dialog that wrote
            // back on Cancel or Esc would be caught.
            test::whenModal<Id3EditorDialog>([useEsc, &shown](Id3EditorDialog& editor) {
                shown = true;
                editor.albumEdit()->setText("Other");
                editor.genreList()->setCurrentIndex(5);
                editor.descriptionEdit()->setText("changed");
                if (useEsc) {
                    QTest::keyClick(&editor, Qt::Key_Escape);
                } else {
                    QTest::mouseClick(editor.cancelButton(), Qt::LeftButton);
                }
            });
            // edit() returns false when the dialog is left without OK.
            QVERIFY(!Id3EditorDialog::edit(state.fields, state.settings, state.wma, texts, nullptr,
                                           true));
            // Guards against passing only because the dialog never opened.
            QVERIFY(shown);
            const EditorState before;
            QCOMPARE(state.fields.track.album, before.fields.track.album);
            QCOMPARE(int(state.fields.track.genre), 140);
            QCOMPARE(state.settings.ID3Genre, 140);
            QVERIFY(state.settings.ID3AppendChecksum);
            QCOMPARE(state.wma.description, before.wma.description);
        }
    }

    // Genre 200 has no item in the list. The dialog opens on "Pop", and accepting without a change
    // stores 13 in place of 200.
    void aNamelessGenreOpensAsPop() {
        EditorState state;
        state.fields.track.genre = 200;
        state.settings.ID3Genre = 200;
        Id3EditorDialog dialog(texts, nullptr);
        dialog.load(OpenId3Editor(state.fields, state.settings, state.wma));
        QCOMPARE(dialog.genreList()->currentText(), QString("Pop"));
        // Applies the dialog's values to the three structures as they stand, without any user
        // edit.
        AcceptId3Editor(dialog.values(), state.fields, state.settings, state.wma);
        QCOMPARE(state.settings.ID3Genre, 13);
    }

    void theEditorIsCentredWhenItWouldNotFit() {
        QWidget mainWindow;
        mainWindow.setGeometry(100, 100, 600, 400);
        mainWindow.show();
        const QRect area = mainWindow.screen()->availableGeometry();
        Id3EditorDialog dialog(texts, nullptr);
        // adjustSize fixes the dialog's real frame height, which the move below relies on.
        dialog.adjustSize();
        // The main window is moved low on the available area, by an amount that depends on the
        // dialog's own height, so the spot beside it leaves no room for the dialog.
        mainWindow.move(100, area.bottom() - 100 - dialog.frameGeometry().height() - 60);
        dialog.placeBeside(&mainWindow);
        // The dialog must end up centred on the screen's available area. A 2-pixel allowance
        // absorbs rounding from odd sizes.
        QVERIFY((dialog.frameGeometry().center() - area.center()).manhattanLength() <= 2);
    }
};

QTEST_MAIN(Id3EditorTest)
#include "id3_editor_test.moc"
