// The normalization settings window over the settings record and the engines: OK stores
// what is shown, Cancel nothing; the batch list's Test and Modify use the values shown,
// only on checked rows, and stop on Esc; "Normalize a wave file right now" lends the
// window's values to one run.
#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "app/program_shell.h"
#include "audio/normalizer.h"
#include "gui/general_settings_dialog.h"
#include "gui/gui_program.h"
#include "gui/main_window.h"
#include "gui/normalize_settings_dialog.h"
#include "support/gui_program_fixture.h"
#include "support/gui_test_support.h"
#include "support/linux_test_services.h"
#include "support/memory_instance_channel.h"
#include "support/tone_wave.h"

using namespace ps;
using namespace ps::gui;

namespace {

// Focus arrives before the text changes and leaves after it, as when a user tabs through the
// field; the tests rely on the field applying its limits on leaving, so 150 typed into SimpleHigh
// reads back as 100 and -5 in AvgLow as 0.
void typeAndLeave(UpDownField* field, const QString& text) {
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(field->edit(), &in);
    field->edit()->setText(text);
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(field->edit(), &out);
}

}  // namespace

// Each test function gets a freshly started program through init and stops it in cleanup, so every
// test opens the window over default settings unless it restarts the program itself.
class NormalizeSettingsTest : public QObject {
    Q_OBJECT

  private:
    test::GuiProgramFixture app_;

    MainWindow* window() const { return app_.window(); }
    Settings& settings() const { return app_.shell().settings; }
    // The window under test is the one the main window holds, reached anew on each call rather
    // than kept in the test.
    NormalizeSettingsDialog* dialog() const { return window()->normalizeSettings(); }
    QString song(const char* name) const { return app_.home().filePath(name); }

    // The work is queued before the trigger because the trigger returns only once the modal window
    // has closed, so the work must close it itself; the check afterwards confirms it did, and
    // values captured by the work can be read right after this call.
    void openAndDo(std::function<void(NormalizeSettingsDialog&)> work) {
        test::whenModal<NormalizeSettingsDialog>(std::move(work));
        window()->action("NormSettingsMItem")->trigger();
        QVERIFY(!dialog()->isVisible());
    }

  private slots:
    // A failed start ends the test function before it runs.
    void init() { QVERIFY(app_.start()); }

    void cleanup() { app_.stop(); }

    // Defaults first: SimpleTo shows 98 and stays disabled until UseSimple is ticked.
    void okStoresWhatIsShownAndTheMarkFollows() {
        QVERIFY(window()->action("NormBut")->isEnabled());
        openAndDo([](NormalizeSettingsDialog& d) {
            QCOMPARE(d.windowTitle(), QString("Normalizing"));
            QCOMPARE(d.layoutButton()->text(), QString("&Advanced"));
            QCOMPARE(d.number("SimpleTo")->text(), QString("98"));
            QVERIFY(!d.number("SimpleTo")->isEnabled());
            d.box("UseSimple")->setChecked(true);
            QVERIFY(d.number("SimpleTo")->isEnabled());
            // 150 is above the field's top, so leaving the field sets it to 100.
            typeAndLeave(d.number("SimpleHigh"), "150");
            QCOMPARE(d.number("SimpleHigh")->text(), QString("100"));
            test::screenshot(d, "normalize_simple.png");

            // Switching layout carries the simple values over: UseAdvanced follows UseSimple and
            // PeakHigh gets the 100 just set in SimpleHigh.
            d.layoutButton()->click();
            QCOMPARE(d.windowTitle(), QString("Normalize/Compression advanced settings"));
            QCOMPARE(d.layoutButton()->text(), QString("&Simple    "));
            // The simple values went to their twins.
            QVERIFY(d.box("UseAdvanced")->isChecked());
            QCOMPARE(d.number("PeakHigh")->text(), QString("100"));
            // An average target enables its own field and disables the peak one; only "only when
            // needed" enables the compression slider.
            d.radio("AvgToNorm")->setChecked(true);
            QVERIFY(d.number("AvgTo")->isEnabled());
            QVERIFY(!d.number("PeakTo")->isEnabled());
            d.radio("WhenNeededNorm")->setChecked(true);
            QVERIFY(d.slider()->isEnabled());
            d.slider()->setValue(40);
            QCOMPARE(d.sliderValue()->text(), QString("40%"));
            // Below the bottom of the range, -5 becomes 0.
            typeAndLeave(d.number("AvgLow"), "-5");
            QCOMPARE(d.number("AvgLow")->text(), QString("0"));
            // With no files in the batch list, the preview button stays disabled.
            QVERIFY(!d.button("PreviewNorm")->isEnabled());
            test::screenshot(d, "normalize_advanced.png");
            d.okButton()->click();
        });
        // OK maps the shown choices to the record: the average radio to "AVERAGE", when-needed to
        // "ONLY WHEN NEEDED", the slider's 40 to MaximumCompressWith.
        const Settings& s = settings();
        QVERIFY(s.UseNormalizing);
        QVERIFY(s.AdvancedNormalizing);
        QCOMPARE(QString::fromStdString(s.PeakOrAverage), QString("AVERAGE"));
        QCOMPARE(QString::fromStdString(s.CompressionWhen), QString("ONLY WHEN NEEDED"));
        QCOMPARE(s.MaximumCompressWith, 40);
        QCOMPARE(s.NormalizeHigh, std::int16_t{100});
        QCOMPARE(s.AverageLow, std::int16_t{0});
        // Both the menu item and the toolbar toggle carry the mark of normalizing being on.
        QVERIFY(window()->action("NormSettingsMItem")->isChecked());
        QVERIFY(window()->action("NormToggle")->isChecked());
    }

    void cancelKeepsTheLayoutAndTheValues() {
        // A full copy of the record, compared as a whole after Cancel, so any field written by the
        // window would fail the test.
        const Settings before = settings();
        openAndDo([](NormalizeSettingsDialog& d) {
            d.layoutButton()->click();
            QVERIFY(d.advancedShown());
            d.box("UseAdvanced")->setChecked(true);
            typeAndLeave(d.number("PeakTo"), "50");
            d.box("ToNew")->setChecked(true);
            d.cancelButton()->click();
        });
        QVERIFY(settings() == before);
        // The defaults have normalizing off, so the mark stays unchecked.
        QVERIFY(!window()->action("NormSettingsMItem")->isChecked());
    }

    // Going back to a peak target makes "only when needed" unusable, so the choice falls back to
    // Never and the slider and DontCompress are disabled with it.
    void onlyWhenNeededGoesBackToNeverWithThePeakTarget() {
        openAndDo([](NormalizeSettingsDialog& d) {
            d.layoutButton()->click();
            d.box("UseAdvanced")->setChecked(true);
            d.radio("AvgToNorm")->setChecked(true);
            d.radio("WhenNeededNorm")->setChecked(true);
            d.radio("PeakToNorm")->setChecked(true);
            QVERIFY(!d.radio("WhenNeededNorm")->isEnabled());
            QVERIFY(d.radio("NeverNorm")->isChecked());
            QVERIFY(!d.slider()->isEnabled());
            QVERIFY(!d.box("DontCompress")->isEnabled());
            d.reject();
        });
    }

    // "&Advanced" then Esc: the next opening shows the simple layout at its own size and
    // place, not at the advanced layout's.
    void theSimpleLayoutOpensAtItsOwnSizeAfterTheAdvancedOne() {
        // The simple layout's frame is taken before the switch, so it can be compared with the
        // next opening.
        QRect simple;
        QSize advanced;
        openAndDo([&](NormalizeSettingsDialog& d) {
            simple = d.frameGeometry();
            d.layoutButton()->click();
            advanced = d.size();
            QTest::keyClick(&d, Qt::Key_Escape);
        });
        QVERIFY(advanced != simple.size());
        // The simple layout opens 16 pixels left of and 100 below the main window's top-left
        // corner.
        QCOMPARE(simple.topLeft(), window()->frameGeometry().topLeft() + QPoint(-16, 100));
        QRect again;
        bool advancedAgain = true;
        openAndDo([&](NormalizeSettingsDialog& d) {
            again = d.frameGeometry();
            advancedAgain = d.advancedShown();
            d.reject();
        });
        QVERIFY(!advancedAgain);
        QCOMPARE(again, simple);
    }

    // Beside a main window at the screen's left edge the window opens 10 pixels in.
    void besideAMainWindowAtTheLeftEdgeTheWindowOpensTenPixelsIn() {
        // At x 0 the offset of -16 would put the window off screen; the test expects it at 10
        // instead, and moves the main window back afterwards.
        const QPoint before = window()->pos();
        window()->move(0, before.y());
        QPoint opened;
        openAndDo([&](NormalizeSettingsDialog& d) {
            opened = d.frameGeometry().topLeft();
            d.reject();
        });
        window()->move(before);
        QCOMPARE(opened.x(), 10);
    }

    // In every language each layout gives each access key to one control only, so that
    // Alt and the letter press that control instead of moving between two.
    void everyLayoutHasItsAccessKeysOnceInEveryLanguage() {
        // This file's path is absolute, or relative to the build tree above the program.
        const std::filesystem::path languages =
            (std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / ".." /
             __FILE__)
                .parent_path()
                .parent_path()
                .parent_path() /
            "data" / "languages";
        // The empty name is the built-in language, for which no file is copied.
        for (const QString language : {"", "Deutsch", "Svenska"}) {
            // The program is stopped first so the language file is in place before the restart
            // reads it.
            app_.stop();
            if (!language.isEmpty()) {
                std::filesystem::copy_file(languages / (language.toStdString() + ".lng"),
                                           app_.path(language + ".lng").toStdString());
            }
            QVERIFY(app_.start("Language=" + language.toStdString() + "\n"));
            QStringList clashes;
            openAndDo([&](NormalizeSettingsDialog& d) {
                // Two clicks check both layouts and leave the window in the simple one.
                for (int layout = 0; layout < 2; ++layout) {
                    clashes << test::accessKeyClashes(d);
                    d.layoutButton()->click();
                }
                d.reject();
            });
            // Each clash is prefixed with its language, so a failure tells which translation
            // clashes.
            clashes.replaceInStrings(QRegularExpression("^"), language + ": ");
            QVERIFY2(clashes.isEmpty(), qPrintable(clashes.join("; ")));
        }
    }

    // A click on "Lower than", "Or" or "Higher than" toggles the condition's box while
    // the box can be used; the labels are greyed out with their fields.
    void clickingAConditionsLabelTogglesItsBox() {
        struct Case {
            const char* key;
            // Picks which of the same-named labels to take, as the comment lists.
            int which;  // 0 the simple layout's, 1 "Peak level is", 2 "Average output is"
            const char* box;
        };
        const Case cases[] = {{"LowerNorm", 0, "OnlyIfSimple"},
                              {"OrNorm", 0, "OnlyIfSimple"},
                              {"HigherNorm", 0, "OnlyIfSimple"},
                              {"OrNorm", 1, "PeakIs"},
                              {"HigherNorm", 2, "AvgIs"}};
        // Per case: toggled while unusable, label enabled then; toggled, label enabled after.
        QList<std::array<bool, 4>> seen;
        // Starts at a mode other than the expected one, so a window that is never shown fails the
        // comparison.
        Qt::TextElideMode elide = Qt::ElideRight;
        openAndDo([&](NormalizeSettingsDialog& d) {
            // The first pass with UseSimple off gives entries 0 to 4, the second with it on gives
            // entries 5 to 9.
            for (const bool use : {false, true}) {
                d.box("UseSimple")->setChecked(use);
                for (const Case& c : cases) {
                    QLabel* label = d.label(c.key, c.which);
                    const bool before = d.box(c.box)->isChecked();
                    const bool enabledBefore = label->isEnabled();
                    QTest::mouseClick(label, Qt::LeftButton);
                    // Per entry: whether the box flipped, whether the label was enabled before,
                    // whether after, and the box's state before the click.
                    seen.append({d.box(c.box)->isChecked() != before, enabledBefore,
                                 label->isEnabled(), before});
                }
            }
            elide = d.batchList()->textElideMode();
            d.reject();
        });
        // Two passes over five cases make 10 entries.
        QCOMPARE(seen.size(), 10);
        for (int i = 0; i < 5; ++i) {
            // Without normalizing, the click does nothing and the labels stay grey.
            QCOMPARE(seen[i][0], false);
            QCOMPARE(seen[i][1], false);
            // With it, the click toggles the box, and the labels follow their fields.
            QCOMPARE(seen[5 + i][0], true);
            // After the click the label's enabled state matches the box's new state, the opposite
            // of its state before.
            QCOMPARE(seen[5 + i][2], !seen[5 + i][3]);
        }
        // A long path keeps its file name in view.
        QCOMPARE(elide, Qt::ElideMiddle);
    }

    void testAnalysesOnlyTheCheckedRowsWithTheValuesShown() {
        // Each wave is one second of 44100 frames with a tone peaking at 8000.
        test::writeToneWave(song("a.wav").toStdString(), 44100, 8000.0, 0.05);
        test::writeToneWave(song("b.wav").toStdString(), 44100, 8000.0, 0.05);
        openAndDo([this](NormalizeSettingsDialog& d) {
            d.layoutButton()->click();
            QVERIFY(!d.button("TestNorm")->isEnabled());
            // Added in the order a then b; b ends up on top because new rows go first.
            d.addFiles({song("a.wav"), song("b.wav")});
            QTreeWidget* list = d.batchList();
            // New rows come first, checked, with unknown results.
            QCOMPARE(list->topLevelItem(0)->text(0), song("b.wav"));
            QCOMPARE(list->topLevelItem(0)->checkState(0), Qt::Checked);
            QCOMPARE(list->topLevelItem(1)->text(2), QString("unknown"));
            // With b unchecked, Test analyses only a, so b's result stays unknown.
            list->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
            d.box("UseAdvanced")->setChecked(true);
            d.button("TestNorm")->click();
            QCOMPARE(list->topLevelItem(0)->text(1), QString("unknown"));
            // A peak of 8000 against 32767 is 24.41 percent, shown with two decimals.
            QCOMPARE(list->topLevelItem(1)->text(1), QString::number(8000.0 / 32767 * 100, 'f', 2));
            QCOMPARE(d.windowTitle(), QString("Normalize/Compression advanced settings"));
            QVERIFY(d.button("TestNorm")->isEnabled());
            QVERIFY(!d.button("AbortNorm")->isEnabled());
            test::screenshot(d, "normalize_batch.png");
            d.reject();
        });
        // Testing changed nothing; the list is empty at the next opening.
        QCOMPARE(QFileInfo(song("a.wav")).size(), qint64{44 + 44100 * 4});
        openAndDo([](NormalizeSettingsDialog& d) {
            QCOMPARE(d.batchList()->topLevelItemCount(), 0);
            d.reject();
        });
    }

    void escStopsAModifyAndTheFileStaysAsItWas() {
        // 120 seconds of sound keep the run going long enough for Esc to arrive during it.
        test::writeToneWave(song("long.wav").toStdString(), 44100 * 120, 8000.0, 0.05);
        const QDateTime before = QFileInfo(song("long.wav")).lastModified();
        openAndDo([this](NormalizeSettingsDialog& d) {
            d.layoutButton()->click();
            d.box("UseAdvanced")->setChecked(true);
            d.addFiles({song("long.wav")});
            bool abortUsable = false;
            // The timer is owned by the dialog and polls every millisecond; it can fire during the
            // Modify click only because the run keeps processing events.
            auto* timer = new QTimer(&d);
            connect(timer, &QTimer::timeout, &d, [&d, timer, &abortUsable] {
                // Nothing is pressed until the run has begun; the timer then stops so Esc is sent
                // once.
                if (d.running()) {
                    timer->stop();
                    abortUsable = d.button("AbortNorm")->isEnabled();
                    QTest::keyClick(&d, Qt::Key_Escape);
                }
            });
            timer->start(1);
            // The click returns only after the run has ended or been stopped.
            d.button("ModifyNorm")->click();
            QVERIFY(abortUsable);
            QVERIFY(!d.running());
            // Esc stopped the run, not the window.
            QVERIFY(d.isVisible());
            d.reject();
        });
        // An unchanged modification time shows the stopped run did not write the file.
        QCOMPARE(QFileInfo(song("long.wav")).lastModified(), before);
    }

    void normalizeNowUsesTheShownTargetOnlyForTheRun() {
        test::writeToneWave(song("now.wav").toStdString(), 44100, 8000.0, 0.05);
        openAndDo([this](NormalizeSettingsDialog& d) {
            d.box("UseSimple")->setChecked(true);
            // 120 is clamped to 100 on leaving, and that shown value is what the run uses.
            typeAndLeave(d.number("SimpleTo"), "120");
            QCOMPARE(d.number("SimpleTo")->text(), QString("100"));
            d.normalizeNow({song("now.wav")});
            d.reject();
        });
        // The window is rejected afterwards, so the stored target stays at its default 98 and
        // normalizing stays off.
        QCOMPARE(settings().NormalizeTo, std::int16_t{98});
        QVERIFY(!settings().UseNormalizing);
        const ScanPeakResult peak = ScanPeak(song("now.wav").toStdString());
        QCOMPARE(peak.code, 1);
        // The tone peaked at 8000 before; a peak of at least 32000 shows the file was raised to
        // about the full scale the shown target asked for.
        QVERIFY2(peak.peak.largest >= 32000, qPrintable(QString::number(peak.peak.largest)));
    }
};

// Runs every private slot as a test function inside a QApplication.
QTEST_MAIN(NormalizeSettingsTest)
#include "normalize_settings_test.moc"
