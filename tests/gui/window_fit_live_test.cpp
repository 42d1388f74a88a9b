// Every window on a small screen, as the X server gives it: at 1280x720, at 640x450 and at
// scale factor 2 on 1280x900, in each language, the window lies on the screen and its
// buttons can be pressed (those of a scrolled part are reached by scrolling it).
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "cdaccess/copying_window.h"
#include "encode/encoder_wait_texts.h"
#include "grab/grab_job.h"
#include "gui/copying_dialog.h"
#include "gui/gui_grab_ui.h"
#include "gui/gui_texts.h"
#include "gui/main_window.h"
#include "gui/shutdown_dialog.h"
#include "support/gui_program_fixture.h"
#include "support/gui_test_support.h"
#include "support/x_server_program.h"

using namespace ps;
using namespace ps::gui;

namespace {

// What of the window lies off the screen: the window itself, a button outside a scrolled
// part, or one of the closing buttons (`closing`) anywhere, which must show whole
// without scrolling.
QStringList offScreen(QWidget& window, const QStringList& closing) {
    const QRect area = window.screen()->availableGeometry();
    QStringList found;
    const QRect frame = window.frameGeometry();
    if (!area.contains(frame)) {
        found << QString("the window at %1,%2 %3x%4")
                     .arg(frame.x())
                     .arg(frame.y())
                     .arg(frame.width())
                     .arg(frame.height());
    }
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (button->window() != &window || !button->isVisibleTo(&window)) {
            continue;
        }
        bool scrolled = false;
        for (QWidget* up = button->parentWidget(); up != &window; up = up->parentWidget()) {
            scrolled = scrolled || qobject_cast<QAbstractScrollArea*>(up) != nullptr;
        }
        const QRect place(button->mapToGlobal(QPoint(0, 0)), button->size());
        const QRect inside(window.mapToGlobal(QPoint(0, 0)), window.size());
        const bool whole = button->visibleRegion().boundingRect() == button->rect();
        if ((!scrolled || closing.contains(button->text())) &&
            !(area.contains(place) && inside.contains(place) && whole)) {
            found << QString("\"%1\" at %2,%3").arg(button->text()).arg(place.x()).arg(place.y());
        }
    }
    return found;
}

}  // namespace

class WindowFitLiveTest : public QObject {
    Q_OBJECT

  private:
    test::GuiProgramFixture app_;

    // Runs `open`, waits for the window it shows, notes what of it lies off the screen
    // and closes it again.
    QStringList check(const QString& name, const std::function<void()>& open) {
        // Windows left open (the tip of the day at start) close first, so that each
        // opens anew.
        QSet<QWidget*> before;
        for (QWidget* shown : QApplication::topLevelWidgets()) {
            if (shown->isVisible() && shown != app_.window()) {
                shown->close();
            }
            if (shown->isVisible()) {
                before.insert(shown);
            }
        }
        QStringList problems;
        bool done = false;
        QWidget* seen = nullptr;
        int ticks = 0;
        QTimer watch;
        watch.setInterval(50);
        connect(&watch, &QTimer::timeout, [&] {
            if (seen == nullptr) {
                QWidget* modal = QApplication::activeModalWidget();
                if (modal != nullptr && modal->isVisible() && !before.contains(modal)) {
                    seen = modal;
                }
                for (QWidget* shown : QApplication::topLevelWidgets()) {
                    if (seen == nullptr && shown->isVisible() && !before.contains(shown)) {
                        seen = shown;
                    }
                }
                return;
            }
            // Once the window had its first turns of the event loop (where it finally
            // places itself).
            if (++ticks < 6) {
                return;
            }
            watch.stop();
            const TextTable& texts = app_.shell().texts;
            const QStringList closing{
                uiText(texts, "OKBtn").trimmed(), uiText(texts, "CancelBtn").trimmed(),
                uiText(texts, "AbortBtn").trimmed(), uiText(texts, "CloseBtn").trimmed()};
            for (const QString& part : offScreen(*seen, closing)) {
                problems << name + " (" + seen->windowTitle() + "): " + part;
            }
            test::screenshot(*seen, qPrintable(name + ".png"));
            if (auto* dialog = qobject_cast<QDialog*>(seen)) {
                dialog->reject();
            }
            seen->close();
            done = true;
        });
        watch.start();
        open();
        if (!QTest::qWaitFor([&] { return done; }, 10000)) {
            problems << name + ": no window";
        }
        watch.stop();
        QTest::qWait(50);
        return problems;
    }

  private slots:
    void cleanup() { app_.stop(); }

    void everyWindowKeepsItsButtonsOnTheScreen_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QByteArray>("scale");
        QTest::newRow("1280x720") << "1280x720x24" << QByteArray("1");
        QTest::newRow("640x450") << "640x450x24" << QByteArray("1");
        QTest::newRow("1280x900 at scale 2") << "1280x900x24" << QByteArray("2");
    }
    void everyWindowKeepsItsButtonsOnTheScreen() {
        QFETCH(QString, screen);
        QFETCH(QByteArray, scale);
        if (QGuiApplication::platformName() == "offscreen") {
            qputenv("QT_SCALE_FACTOR", scale);
            test::rerunOnXServer(screen, 180000);
            qunsetenv("QT_SCALE_FACTOR");
            return;
        }
        // A player that exists, so that the playback window does not lead to "Browse".
        QVERIFY(app_.start("InternalCodec=True\nMP3Player=/bin/true\n"));
        app_.installTranslations();
        QStringList problems;
        for (const QString language : {"English", "Deutsch", "Svenska"}) {
            QVERIFY(app_.chooseLanguage(language));
            for (const char* key : {"GeneralMItem", "MP3MItem", "NormSettingsMItem", "CDDBMItem",
                                    "PlaybackMItem", "ID3MItem", "LineInMItem", "CompareMItem",
                                    "CalcMItem", "SystemMItem", "TipMItem"}) {
                problems << check(language + "-" + key,
                                  [&] { app_.window()->action(key)->trigger(); });
            }
            AbortFlags flags;
            CopyingWindow copying(app_.shell().texts, flags);
            GuiGrabUi ui(*app_.window(), app_.shell().texts, copying);
            problems << check(language + "-copying", [&] {
                CopyingTrackInfo info;
                info.caption = "Copying Artist with a long name - A track with a long title";
                info.normalizationLine = "Normalize to 98% when the volume is below 98%";
                info.encoderLine = "Internal encoder: MP3, 192 kbps, joint stereo";
                ui.showCopying(info);
            });
            problems << check(language + "-encoder wait", [&] {
                EncoderWaitTexts lines;
                lines.processing = "Processing file 1 of 1";
                lines.originalName =
                    "Original filename: /home/user/music/Artist/Album/01 A track with a long "
                    "title.wav";
                ui.showEncoderWait();
                ui.setEncoderWaitTexts(lines);
            });
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }
};

QTEST_MAIN(WindowFitLiveTest)
#include "window_fit_live_test.moc"
