// The track list view over a scripted disc: check boxes by click and space bar, Shift
// ranges, Ctrl+A and Ctrl+N, renaming in place, moving by drop, the grey message row, the
// pop-up menu and the detailed status window.
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <vector>

#include "cdaccess/read_method.h"
#include "gui/track_list_view.h"
#include "gui/track_status_popup.h"
#include "i18n/text_table.h"
#include "settings/settings.h"
#include "support/gui_test_support.h"

using namespace ps;
using namespace ps::gui;

namespace {

// A scripted four-track disc. getTrackInfo maps a 1-based track number to starts[track - 1], and
// total closes the last track. Track 1 spans 33750 units; at 75 a second, as on audio CDs, that is
// 450 s, the 07:30 expected below, and 33750 × 2352 bytes ÷ 2^20 gives the expected 75.70 Mb.
struct ScriptedSource : TrackListSource {
    // This value alone decides whether a refresh succeeds in these tests. init sets it to 256 for
    // success, and greyRowsRefuseEverything sets it to 0 for failure.
    int diskInfo = 256;
    std::vector<std::int32_t> starts{0, 33750, 37500, 60000};
    std::int32_t total = 90000;

    int accessMode() const override { return access_mode::kAspi; }
    bool helperStartupFailed() const override { return false; }
    int getDiskInfo() override { return diskInfo; }
    int getLowest() override { return 1; }
    // The highest track is the number of starts, so adding a start adds a track.
    int getHighest() override { return static_cast<int>(starts.size()); }
    std::int32_t getTrackInfo(int track) override {
        return starts[static_cast<std::size_t>(track - 1)];
    }
    std::int32_t getTotalTime() override { return total; }
    // Track 4 is the only data track, so it never gets a check.
    bool isDataTrack(int track) override { return track == 4; }
    std::uint32_t identifyAndStore() override { return 0x2A; }
    bool discUnchanged() override { return true; }
    CdplayerRead readCdplayer(std::uint32_t, bool, int, int, const std::function<bool(int)>&,
                              const DefaultTrackNames&) override {
        return {};
    }
};

// Keeps each notice's text and counts beeps. askYesNo answers yes every time, so no test waits on
// a question.
struct RecordingUi : TrackListUi {
    std::vector<std::string> notices;
    void showNotice(const std::string& text, const std::string&) override {
        notices.push_back(text);
    }
    bool askYesNo(const std::string&, const std::string&) override { return true; }
    void beep() override { ++beeps; }
    int beeps = 0;
};

// Reports 2^36 bytes free for any path, so free space never limits the selection.
struct PlentyFree : FreeSpace {
    std::optional<std::uint64_t> freeBytes(const std::string&) const override { return 1ull << 36; }
};

}  // namespace

class TrackListViewTest : public QObject {
    Q_OBJECT

  private:
    // The model works on this record, so tests read its rows and tracks directly to see what the
    // view did.
    DiscRecord disc;
    Settings settings;
    TextTable texts;
    ScriptedSource source;
    RecordingUi ui;
    PlentyFree freeSpace;
    std::unique_ptr<TrackListModel> model;
    std::unique_ptr<TrackListView> view;

    // Gives each row's selected flag in displayed order. It looks up the row's track number in
    // disc.tracks, so it follows moves: once rows are {2,1,3,4}, the first entry is track 2's
    // flag.
    std::vector<bool> selection() const {
        std::vector<bool> result;
        for (int track : disc.rows) {
            result.push_back(disc.tracks[static_cast<std::size_t>(track)].selected);
        }
        return result;
    }

    // A point 6 px inside the row's left edge, on the check-box icon, at the row's vertical
    // middle.
    QPoint iconPoint(int row) const {
        const QRect rect = view->visualItemRect(view->topLevelItem(row));
        return QPoint(rect.left() + 6, rect.center().y());
    }

    // A point 20 px into the given column's section, at the row's vertical middle. It relies on
    // the 250 px first column set in init.
    QPoint columnPoint(int row, int column) const {
        const QRect rect = view->visualItemRect(view->topLevelItem(row));
        return QPoint(view->header()->sectionViewportPosition(column) + 20, rect.center().y());
    }

    // Saves a grab only when PS_SCREENSHOT_DIR is set; a failed save fails the test.
    void screenshot(const QString& name) {
        const QByteArray dir = qgetenv("PS_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            QVERIFY(view->grab().save(QString::fromLocal8Bit(dir) + "/" + name));
        }
    }

    // Sends the event straight to the viewport with both the local and the global point. The menu
    // opens as it would for a right click or the menu key, without real input.
    void openPopup(QContextMenuEvent::Reason reason, const QPoint& at) {
        QContextMenuEvent open(reason, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &open);
    }

  private slots:
    // Each test starts with a fresh model over an empty disc and default settings. refresh must
    // succeed, with diskInfo back at 256, before a view is built on it.
    void init() {
        disc = DiscRecord{};
        settings = Settings{};
        ui.notices.clear();
        ui.beeps = 0;
        source.diskInfo = 256;
        model = std::make_unique<TrackListModel>(disc, settings, texts, source, ui, freeSpace);
        QVERIFY(model->refresh());
        view = std::make_unique<TrackListView>(*model, texts);
        // The fixed size and first-column width keep the helper points on the intended cells.
        // Waiting for exposure makes visualItemRect meaningful.
        view->resize(640, 260);
        view->setColumnWidth(0, 250);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }

    // The view is destroyed after each test, so it never outlives the model that init replaces
    // next.
    void cleanup() { view.reset(); }

    void showsTheDiscInNavy() {
        QCOMPARE(view->topLevelItemCount(), 4);
        QCOMPARE(view->headerItem()->text(0), QString("Track name"));
        QCOMPARE(view->headerItem()->text(3), QString("Information"));
        QTreeWidgetItem* first = view->topLevelItem(0);
        QCOMPARE(first->text(0), QString("Track  1"));
        QCOMPARE(first->text(1), QString("07:30"));
        QCOMPARE(first->text(2), QString("75.70 Mb"));
        // Track 2 spans 3750 units: 3750 × 2352 ÷ 2^20 is 8.41, padded to the width of the wider
        // figures.
        QCOMPARE(view->topLevelItem(1)->text(2), QString("  8.41 Mb"));
        QCOMPARE(view->topLevelItem(3)->text(0), QString("Data Track"));
        QCOMPARE(first->foreground(0).color(), QColor(0, 0, 0x80));
        QVERIFY(first->flags() & Qt::ItemIsEditable);
        QVERIFY(!first->icon(0).isNull());
        // Every audio track starts checked; the data track does not.
        QCOMPARE(selection(), (std::vector<bool>{true, true, true, false}));
        screenshot("track_list_view.png");
    }

    void clickInTheIconAreaToggles() {
        QSignalSpy changed(view.get(), &TrackListView::selectionChanged);
        // Row 1 holds track 2, whose box turns off with exactly one selectionChanged.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, iconPoint(1));
        QCOMPARE(selection(), (std::vector<bool>{true, false, true, false}));
        QCOMPARE(changed.count(), 1);
        // A click on the name only focuses the row.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, columnPoint(0, 0) + QPoint(60, 0));
        QCOMPARE(selection(), (std::vector<bool>{true, false, true, false}));
        // Shift: the rows from the previous clicked one (row 0) to this one follow this one.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, iconPoint(2));
        QCOMPARE(selection(), (std::vector<bool>{false, false, false, false}));
        QCOMPARE(model->statusTimeLeft(), std::string("Total time left: 00:00:00"));
    }

    void spaceAndShortcutsChangeTheSelection() {
        view->setFocus();
        view->setCurrentItem(view->topLevelItem(2));
        // Space toggles the focused row, track 3.
        QTest::keyClick(view.get(), Qt::Key_Space);
        QCOMPARE(selection(), (std::vector<bool>{true, true, false, false}));
        // Ctrl+N clears every box, which disables grabbing. Ctrl+A then checks every audio track
        // and enables it again.
        QTest::keyClick(view.get(), Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(selection(), (std::vector<bool>{false, false, false, false}));
        QVERIFY(!model->grabEnabled());
        QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(selection(), (std::vector<bool>{true, true, true, false}));
        QVERIFY(model->grabEnabled());
        // The data track's box stays empty whatever is pressed on it.
        view->setCurrentItem(view->topLevelItem(3));
        QTest::keyClick(view.get(), Qt::Key_Space);
        QCOMPARE(selection(), (std::vector<bool>{true, true, true, false}));
    }

    void renamesInPlace() {
        QSignalSpy renamed(view.get(), &TrackListView::trackRenamed);
        view->setFocus();
        view->setCurrentItem(view->topLevelItem(1));
        QTest::keyClick(view.get(), Qt::Key_F2);
        QVERIFY(view->editing());
        // The in-place editor takes the focus, so it is found as the focus widget.
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor != nullptr);
        editor->setText("a/b");
        QTest::keyClick(editor, Qt::Key_Return);
        // The editor commits from the event loop.
        QTRY_VERIFY(!view->editing());
        // The name stays as typed; the notice tells that a file name gets "-" instead.
        QCOMPARE(disc.tracks[2].name, std::string("a/b"));
        QCOMPARE(view->topLevelItem(1)->text(0), QString("a/b"));
        QCOMPARE(ui.notices.size(), std::size_t{1});
        QCOMPARE(renamed.count(), 1);
        // The second argument of trackRenamed carries the new name.
        QCOMPARE(renamed.at(0).at(1).toString(), QString("a/b"));

        // The pop-up menu's Rename edits the focused row as well; an empty name is dashes.
        view->setCurrentItem(view->topLevelItem(0));
        view->popupAction("RenamePopup")->trigger();
        editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor != nullptr);
        editor->clear();
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(!view->editing());
        // An empty name is shown as six dashes.
        QCOMPARE(view->topLevelItem(0)->text(0), QString("------"));
    }

    void movesARowByDrop() {
        QSignalSpy moved(view.get(), &TrackListView::rowMoved);
        // Track 1 dropped on the top of the row of track 3 goes before it.
        const QRect target = view->visualItemRect(view->topLevelItem(2));
        // dropRow takes a source row and a viewport point. A point 2 px below the target's top
        // edge inserts before it, so {1,2,3,4} becomes {2,1,3,4}, and focus moves with the row.
        QVERIFY(view->dropRow(0, QPoint(40, target.top() + 2)));
        QCOMPARE(disc.rows, (std::vector<int>{2, 1, 3, 4}));
        QCOMPARE(view->topLevelItem(1)->text(0), QString("Track  1"));
        QCOMPARE(view->currentItem(), view->topLevelItem(1));
        // Below the last row: to the end, with its time and name.
        const QRect last = view->visualItemRect(view->topLevelItem(3));
        // A point below the last row appends. Row 1, track 1, goes to the end, giving {2,3,4,1},
        // and its time moves with it.
        QVERIFY(view->dropRow(1, QPoint(40, last.bottom() + 10)));
        QCOMPARE(disc.rows, (std::vector<int>{2, 3, 4, 1}));
        QCOMPARE(view->topLevelItem(3)->text(0), QString("Track  1"));
        QCOMPARE(view->topLevelItem(3)->text(1), QString("07:30"));
        QCOMPARE(moved.count(), 2);
        // Onto its own top: nothing moves.
        QVERIFY(!view->dropRow(3, view->visualItemRect(view->topLevelItem(3)).topLeft()));
        QCOMPARE(moved.count(), 2);
    }

    void numberedIconsAndThePopupMenu() {
        // Numbered icons are 32 px wide; plain check boxes are 16 px.
        view->setTrackNumberIcons(true);
        QCOMPARE(view->iconSize().width(), 32);
        view->setTrackNumberIcons(false);
        QCOMPARE(view->iconSize().width(), 16);
        view->setTrackNumberIcons(true);

        // The same event is sent twice, and the menu's enabling is worked out on each opening. M3U
        // needs at least one checked track, while select-all stays available with none checked.
        QContextMenuEvent open(QContextMenuEvent::Mouse, iconPoint(0),
                               view->viewport()->mapToGlobal(iconPoint(0)));
        QApplication::sendEvent(view->viewport(), &open);
        QVERIFY(view->popupAction("M3UPopup")->isEnabled());
        QCOMPARE(view->popupAction("StatPopup")->text(), QString("Copy status..."));
        view->popupMenu()->hide();
        QTest::keyClick(view.get(), Qt::Key_N, Qt::ControlModifier);
        QApplication::sendEvent(view->viewport(), &open);
        QVERIFY(!view->popupAction("M3UPopup")->isEnabled());
        QVERIFY(view->popupAction("AllPopup")->isEnabled());
        view->popupMenu()->hide();
        // Ctrl+A restores the checks before the screenshot.
        QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
        screenshot("track_list_view_numbers.png");
    }

    // The header stands for the disc: its menu, like the list's, asks for the cover.
    void theHeaderAndTheListOfferTheCoverPicture() {
        QSignalSpy cover(view.get(), &TrackListView::coverPictureRequested);
        // Emitting the header's signal stands in for a right click on it. The menu is found by its
        // object name and may show from the event loop, hence the polling.
        emit view->header()->customContextMenuRequested(QPoint(10, 5));
        auto* headerMenu = view->findChild<QMenu*>("TrackListHeaderPopup");
        QVERIFY(headerMenu != nullptr);
        QTRY_VERIFY(headerMenu->isVisible());
        QCOMPARE(headerMenu->actions().size(), 1);
        QCOMPARE(headerMenu->actions().front()->text(), QString("Cover &picture..."));
        headerMenu->actions().front()->trigger();
        headerMenu->hide();
        QCOMPARE(cover.count(), 1);
        // The list's own pop-up menu offers the same cover command.
        QVERIFY(view->popupMenu()->actions().contains(view->popupAction("CoverPopup")));
    }

    void popupRowCommandsActOnTheRowTheMenuWasOpenedOn() {
        QSignalSpy status(view.get(), &TrackListView::copyStatusRequested);
        // A right click alone, on a row other than the one clicked before.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, columnPoint(0, 1));
        openPopup(QContextMenuEvent::Mouse, columnPoint(2, 1));
        QVERIFY(view->popupAction("StatPopup")->isEnabled());
        view->popupAction("StatPopup")->trigger();
        view->popupMenu()->hide();
        QCOMPARE(status.count(), 1);
        QCOMPARE(status.last().at(0).toInt(), 2);
        QCOMPARE(view->currentIndex().row(), 2);
        // The keyboard's menu key: the focused row.
        view->setCurrentItem(view->topLevelItem(1));
        // For the keyboard reason the position is ignored and the focused row, 1, is used.
        openPopup(QContextMenuEvent::Keyboard, QPoint(5, 5));
        view->popupAction("StatPopup")->trigger();
        view->popupMenu()->hide();
        QCOMPARE(status.last().at(0).toInt(), 1);
        // Below the rows there is no row to show.
        openPopup(QContextMenuEvent::Mouse, QPoint(40, 250));
        QVERIFY(!view->popupAction("StatPopup")->isEnabled());
        QVERIFY(!view->popupAction("RenamePopup")->isEnabled());
        QVERIFY(view->popupAction("AllPopup")->isEnabled());
        view->popupMenu()->hide();
        // Each command the list answers from the keyboard shows its key in the menu.
        QCOMPARE(view->popupAction("RenamePopup")->shortcut(), QKeySequence(Qt::Key_F2));
        QCOMPARE(view->popupAction("AllPopup")->shortcut(), QKeySequence("Ctrl+A"));
        QCOMPARE(view->popupAction("NonePopup")->shortcut(), QKeySequence("Ctrl+N"));
        QCOMPARE(view->popupAction("StatPopup")->shortcut(), QKeySequence("Ctrl+S"));
        view->setFocus();
        view->setCurrentItem(view->topLevelItem(0));
        // Ctrl+S works from the list itself and reports the focused row, 0.
        QTest::keyClick(view.get(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(status.last().at(0).toInt(), 0);
    }

    void keyboardMovesRowsAndShowsTheStatus() {
        view->setFocus();
        view->setCurrentItem(view->topLevelItem(0));
        // Ctrl+Down swaps the focused row with the next one, and focus follows. Three more presses
        // take track 1 to the end, where a further press leaves it in place.
        QTest::keyClick(view.get(), Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(disc.rows, (std::vector<int>{2, 1, 3, 4}));
        QCOMPARE(view->currentIndex().row(), 1);
        QTest::keyClick(view.get(), Qt::Key_Down, Qt::ControlModifier);
        QTest::keyClick(view.get(), Qt::Key_Down, Qt::ControlModifier);
        QTest::keyClick(view.get(), Qt::Key_Down, Qt::ControlModifier);  // the last row stays
        QCOMPARE(disc.rows, (std::vector<int>{2, 3, 4, 1}));
        // Ctrl+Up moves track 1 back one place, giving {2,3,1,4}.
        QTest::keyClick(view.get(), Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(disc.rows, (std::vector<int>{2, 3, 1, 4}));
        QCOMPARE(view->topLevelItem(2)->text(0), QString("Track  1"));
        QCOMPARE(view->topLevelItem(2)->text(1), QString("07:30"));
        QTest::keyClick(view.get(), Qt::Key_I, Qt::ControlModifier);
        QVERIFY(view->statusPopup()->isVisible());
        QCOMPARE(view->statusPopup()->caption(), QString("Copy status Track  1"));
        view->statusPopup()->hide();
    }

    // Every character a name can hold is kept: Latin-1 accents, symbols, Japanese.
    void charactersOutsideLatin1AreKept() {
        QTreeWidgetItem* item = view->topLevelItem(0);
        // Changing the item's text writes through to the track as the UTF-8 form of the same text.
        // Row 0 is track 1, and no character draws a notice.
        item->setText(0, QString::fromUtf8("Caf\u00e9 \u2603 \u65e5\u672c"));
        QCOMPARE(disc.tracks[1].name,
                 std::string("Caf\xc3\xa9 \xe2\x98\x83 \xe6\x97\xa5\xe6\x9c\xac"));
        QCOMPARE(item->text(0), QString::fromUtf8("Caf\u00e9 \u2603 \u65e5\u672c"));
        QVERIFY(ui.notices.empty());
    }

    void checkBoxesAreDrawnForEveryScale() {
        const QIcon icon = view->topLevelItem(0)->icon(0);
        for (const qreal ratio : {1.0, 2.0, 3.0}) {
            // For ratios 1, 2 and 3 the icon must hold pixmaps of 16, 32 and 48 px. A failure
            // prints the ratio.
            const QSize pixels = (QSizeF(16, 16) * ratio).toSize();
            QVERIFY2(icon.availableSizes().contains(pixels), qPrintable(QString::number(ratio)));
        }
    }

    void clickInTheInformationColumnShowsTheStatus() {
        TrackRecord& track = disc.tracks[1];
        // The results are set by hand, then updateRows redraws the rows, showing track.information
        // in the information column.
        track.results.copyStatus = 256;
        track.results.checksum = 0xABCDEF01;
        track.results.checksumState = 0;
        track.results.speed = 850;
        track.information = "Copied OK ,Checksum: ABCDEF01";
        view->updateRows();
        QCOMPARE(view->topLevelItem(0)->text(3), QString("Copied OK ,Checksum: ABCDEF01"));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, columnPoint(0, 3));
        TrackStatusPopup* popup = view->statusPopup();
        QVERIFY(popup->isVisible());
        QCOMPARE(popup->caption(), QString("Copy status Track  1"));
        QCOMPARE(popup->lines().value(0), QString("Checksum: ABCDEF01"));
        QCOMPARE(popup->lines().value(1), QString("Copy Result: OK"));
        // A speed of 850 shows as 8.50x.
        QCOMPARE(popup->lines().value(2), QString("Rip speed: 8.50x"));
        // While the status window shows, an override cursor blanks the pointer. Hiding the window
        // must remove it, and the click must leave every box unchanged.
        QCOMPARE(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape()
                                                : Qt::ArrowCursor,
                 Qt::BlankCursor);
        const QByteArray dir = qgetenv("PS_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            QVERIFY(popup->grab().save(QString::fromLocal8Bit(dir) + "/track_status_popup.png"));
        }
        popup->hide();
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QCOMPARE(selection(), (std::vector<bool>{true, true, true, false}));
    }

    void greyRowsRefuseEverything() {
        // diskInfo 0 makes refresh report failure. showModel then draws one grey message row with
        // no icon that can be neither edited nor selected.
        source.diskInfo = 0;
        QVERIFY(!model->refresh());
        view->showModel();
        QCOMPARE(view->topLevelItemCount(), 1);
        QTreeWidgetItem* row = view->topLevelItem(0);
        QCOMPARE(row->text(0), QString("The CD drive is not ready."));
        QCOMPARE(row->foreground(0).color(), QColor(0x80, 0x80, 0x80));
        QVERIFY(!(row->flags() & Qt::ItemIsEditable));
        QVERIFY(!(row->flags() & Qt::ItemIsSelectable));
        QVERIFY(row->icon(0).isNull());

        // A click, a double click, F2, beginRename, Ctrl+A, Space and a drop on the message row
        // must each do nothing and emit nothing.
        QSignalSpy changed(view.get(), &TrackListView::selectionChanged);
        QSignalSpy opened(view.get(), &TrackListView::propertiesRequested);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, iconPoint(0));
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, columnPoint(0, 0));
        view->setFocus();
        view->setCurrentItem(row);
        QTest::keyClick(view.get(), Qt::Key_F2);
        QVERIFY(!view->editing());
        QVERIFY(!view->beginRename());
        QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(view.get(), Qt::Key_Space);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(opened.count(), 0);
        QVERIFY(!view->dropRow(0, QPoint(40, 200)));
        QCOMPARE(view->topLevelItem(0)->text(0), QString("The CD drive is not ready."));

        QContextMenuEvent open(QContextMenuEvent::Mouse, iconPoint(0),
                               view->viewport()->mapToGlobal(iconPoint(0)));
        QApplication::sendEvent(view->viewport(), &open);
        QVERIFY(!view->popupAction("RenamePopup")->isEnabled());
        QVERIFY(!view->popupAction("ProperPopup")->isEnabled());
        view->popupMenu()->hide();
        screenshot("track_list_view_grey.png");
    }

    void artistAndAlbumFieldsKeepWhatIsTyped() {
        QLineEdit artist;
        QLineEdit album;
        disc.artist = "Before";
        // attachDiscFields ties the two edits to disc.artist and disc.album, and showModel copies
        // the disc's values into them.
        view->attachDiscFields(&artist, &album);
        view->showModel();
        QCOMPARE(artist.text(), QString("Before"));
        QSignalSpy changed(view.get(), &TrackListView::artistChanged);
        artist.clear();
        // Each keystroke is stored as typed. The slash costs one beep, because a file name gets
        // "-" there.
        QTest::keyClicks(&artist, "AC/DC");
        QCOMPARE(artist.text(), QString("AC/DC"));
        QCOMPARE(disc.artist, std::string("AC/DC"));
        QCOMPARE(ui.beeps, 1);  // a file named after it gets "-"
        QCOMPARE(changed.last().at(1).toString(), QString("AC/DC"));
        // A 40-character album is kept whole and adds no beep.
        album.setText(QString(40, QLatin1Char('x')));
        QCOMPARE(disc.album.size(), std::size_t{40});
        QCOMPARE(ui.beeps, 1);
    }

    void doubleClickOpensTheProperties() {
        QSignalSpy opened(view.get(), &TrackListView::propertiesRequested);
        // Until a window shows the properties, the command is off everywhere.
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, columnPoint(2, 1));
        QCOMPARE(opened.count(), 0);
        openPopup(QContextMenuEvent::Mouse, columnPoint(2, 1));
        QVERIFY(!view->popupAction("ProperPopup")->isEnabled());
        view->popupMenu()->hide();
        view->setPropertiesAvailable(true);
        // Once properties are enabled, a double click on a row's text emits propertiesRequested
        // with that row, 2.
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, columnPoint(2, 1));
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.at(0).at(0).toInt(), 2);
        // On the check box both clicks toggle and nothing opens.
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, iconPoint(0));
        QCOMPARE(selection(), (std::vector<bool>{true, true, true, false}));
        QCOMPARE(opened.count(), 1);
    }
};

QTEST_MAIN(TrackListViewTest)
#include "track_list_view_test.moc"
