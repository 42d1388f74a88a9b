// The built program's CD player on its own X server, driven from the keyboard as a user
// drives it, and heard through an ALSA file device that stands in for the sound card:
// the buttons act while the disc plays, the position moves, and the Properties window's
// own player plays the track.
#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/live_program.h"
#include "support/x_server_program.h"
#include "virtual/disc_image.h"

using namespace ps;

namespace {

std::uintmax_t SizeOf(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

std::vector<std::uint8_t> Contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The first `sectors` sectors of a track of the demo disc, as the card hears them.
std::vector<std::uint8_t> TrackOpening(int track, int sectors) {
    const auto disc = demoDisc();
    std::vector<std::uint8_t> audio(static_cast<std::size_t>(sectors) * 2352);
    disc->read(std::int64_t{disc->track(track)->start} * 2352, audio.size(), audio.data());
    return audio;
}

bool Contains(const std::vector<std::uint8_t>& heard, const std::vector<std::uint8_t>& part) {
    return std::search(heard.begin(), heard.end(), part.begin(), part.end()) != heard.end();
}

}  // namespace

class PlayerLiveTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<test::LiveProgram> program_;

    std::filesystem::path heard() const { return program_->path("heard.raw").toStdString(); }

    // The program over the demo disc, its default sound card an ALSA file device.
    WId start() {
        program_ = std::make_unique<test::LiveProgram>();
        std::ofstream(program_->path("asound.conf").toStdString())
            << "</usr/share/alsa/alsa.conf>\n"
            << "pcm.!default { type file slave.pcm \"null\" file \"" << heard().string()
            << "\" format \"raw\" }\n";
        return program_->start("DisplayTipOfTheDay=False\nShowPlayButtons=True\n",
                               {{"ALSA_CONFIG_PATH", program_->path("asound.conf")}});
    }

    // The keyboard's media keys work the player of the window in front, whatever the
    // fonts and the screen make of its layout.
    static void press(WId window, const char* mediaKey) {
        test::typeInto(window, {mediaKey});
        QThread::msleep(150);
    }

    template <typename Condition>
    static bool waitFor(Condition condition, int ms) {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > ms) {
                return false;
            }
            QThread::msleep(50);
        }
        return true;
    }

    // The card took these samples within `ms`. A virtual drive hands its range to the
    // card as fast as the card takes it, and the file device takes everything at once
    // (and writes its file afresh each time the sound starts again).
    bool hears(const std::vector<std::uint8_t>& part, int ms) {
        return waitFor([&] { return Contains(Contents(heard()), part); }, ms);
    }

    // The window shows something new within `ms`: the time and the slider move.
    static bool moves(WId window, int ms) {
        const QImage first = test::windowPixels(window);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            QThread::msleep(100);
            if (test::windowPixels(window) != first) {
                return true;
            }
        }
        return false;
    }

    // Nothing on the window changes for a second once the last step has been drawn, but
    // for the blinking cursor of a text field that keeps the keyboard.
    static bool standsStill(WId window) {
        QThread::msleep(400);
        QList<QImage> seen;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 1200) {
            const QImage now = test::windowPixels(window);
            if (!seen.contains(now)) {
                seen << now;
            }
            QThread::msleep(100);
        }
        return seen.size() <= 2;
    }

    void exitProgram(WId mainWindow) {
        QVERIFY2(program_->exitFromMenu(mainWindow), "the program did not end after E&xit");
    }

  private slots:
    void cleanup() { program_.reset(); }

    void theDiscPlaysPausesSkipsAndStopsFromTheStatusBar() {
        PS_ON_OWN_X_SERVER();
        const WId mainWindow = start();
        QVERIFY2(mainWindow != 0, "no main window");
        QThread::msleep(500);
        test::screenshotOf(mainWindow, "live_player_idle.png");
        QCOMPARE(SizeOf(heard()), std::uintmax_t{0});
        QVERIFY2(standsStill(mainWindow), "the idle window keeps changing");

        press(mainWindow, "XF86AudioPlay");
        QVERIFY2(hears(TrackOpening(1, 4), 5000),
                 "play selected tracks: the card did not hear the first track from its start");
        QVERIFY2(moves(mainWindow, 1500), "the time and the slider stand still while playing");
        test::screenshotOf(mainWindow, "live_player_playing.png");

        press(mainWindow, "XF86AudioPause");
        QVERIFY2(standsStill(mainWindow), "the position moves on after pause");
        test::screenshotOf(mainWindow, "live_player_paused.png");
        // The card takes the rest of the track from where it stopped: the file device
        // starts its file afresh, which then ends where the first track ends.
        const std::vector<std::uint8_t> first = Contents(heard());
        press(mainWindow, "XF86AudioPause");
        QVERIFY2(waitFor(
                     [&] {
                         const std::vector<std::uint8_t> now = Contents(heard());
                         return now != first && now.size() >= 2352 &&
                                std::equal(now.rbegin(), now.rbegin() + 2352, first.rbegin());
                     },
                     5000),
                 "the sound does not come back after a second pause");
        QVERIFY2(moves(mainWindow, 1500), "the position stands still after a second pause");

        press(mainWindow, "XF86AudioNext");
        QVERIFY2(hears(TrackOpening(2, 4), 5000), "skip forward did not play the second track");
        test::screenshotOf(mainWindow, "live_player_second_track.png");

        press(mainWindow, "XF86AudioStop");
        QVERIFY2(standsStill(mainWindow), "the position moves on after stop");
        test::screenshotOf(mainWindow, "live_player_stopped.png");
        exitProgram(mainWindow);
    }

    void thePropertiesWindowPlaysItsTrack() {
        PS_ON_OWN_X_SERVER();
        const WId mainWindow = start();
        QVERIFY2(mainWindow != 0, "no main window");
        // Enter on the second row opens its properties. The track list takes the window's
        // spare room, so its middle is the list's at any font and screen size.
        const QImage shown = test::windowPixels(mainWindow);
        test::xdotool({"mousemove", "--window", QString::number(mainWindow),
                       QString::number(shown.width() / 2), QString::number(shown.height() / 2),
                       "sleep", "0.2", "click", "1"});
        test::typeInto(mainWindow, {"Home", "Down", "Return"});
        const WId properties = test::waitForWindow("^Properties$", 5000);
        QVERIFY2(properties != 0, "no Properties window");
        QThread::msleep(300);
        test::screenshotOf(properties, "live_properties.png");

        press(properties, "XF86AudioPlay");
        QVERIFY2(hears(TrackOpening(2, 4), 5000),
                 "the Properties window's Play: the card did not hear the track");
        QVERIFY2(moves(properties, 1500), "the position stands still while playing");
        test::screenshotOf(properties, "live_properties_playing.png");
        press(properties, "XF86AudioStop");
        QVERIFY2(standsStill(properties), "the position moves on after Stop");

        test::typeInto(properties, {"Escape"});
        QVERIFY2(test::waitUntilGone("^Properties$", 3000) >= 0, "Escape left the window open");
        exitProgram(mainWindow);
    }
};

QTEST_MAIN(PlayerLiveTest)
#include "player_live_test.moc"
