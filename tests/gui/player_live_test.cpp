// The built program's CD player on its own X server, driven with the mouse as a user
// drives it, and heard through an ALSA file device that stands in for the sound card:
// the buttons act while the disc plays, the position moves, and the Properties window's
// own player plays the track.
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/x_server_program.h"
#include "virtual/disc_image.h"

using namespace ps;

namespace {

// Where the controls are, in the window's own pixels: the main window keeps its designed
// size at the first start, so its status bar and the Properties window lay out alike.
struct Spot {
    int x;
    int y;
};
// On the player row of the status bar, counted from the window's bottom edge.
constexpr int kPlayerRowFromBottom = 12;
constexpr Spot kPause{44, 0};
constexpr Spot kStop{74, 0};
constexpr Spot kPlaySelected{107, 0};
constexpr Spot kSkipForward{250, 0};
// The second row of the track list, and the Properties window's player buttons.
constexpr Spot kSecondRow{70, 140};
constexpr Spot kPropertiesPlay{66, 264};
constexpr Spot kPropertiesStop{158, 264};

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
    std::unique_ptr<QTemporaryDir> home_;
    std::unique_ptr<QProcess> program_;

    std::filesystem::path heard() const { return home_->filePath("heard.raw").toStdString(); }

    // The program over the demo disc, its default sound card an ALSA file device.
    WId start() {
        home_ = std::make_unique<QTemporaryDir>();
        QDir(home_->path()).mkpath("music");
        std::ofstream(home_->filePath("platterscoop.ini").toStdString())
            << "[MAIN]\nDestinationDirectory=" << home_->filePath("music").toStdString()
            << "\nDisplayTipOfTheDay=False\nShowPlayButtons=True\n";
        std::ofstream(home_->filePath("asound.conf").toStdString())
            << "</usr/share/alsa/alsa.conf>\n"
            << "pcm.!default { type file slave.pcm \"null\" file \"" << heard().string()
            << "\" format \"raw\" }\n";
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PLATTERSCOOP_HOME", home_->path());
        environment.insert("XDG_CONFIG_HOME", home_->filePath("config"));
        environment.insert("PLATTERSCOOP_VIRTUAL_DRIVE", "demo");
        environment.insert("ALSA_CONFIG_PATH", home_->filePath("asound.conf"));
        program_ = std::make_unique<QProcess>();
        program_->setProcessEnvironment(environment);
        program_->setProcessChannelMode(QProcess::ForwardedChannels);
        program_->start(PS_GUI_PATH, {});
        if (!program_->waitForStarted()) {
            return 0;
        }
        return test::waitForOnlyWindow("^Platterscoop$", 15000);
    }

    void shot(WId window, const char* name) {
        const QByteArray dir = qgetenv("PS_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            test::windowPixels(window).save(QString::fromLocal8Bit(dir) + "/" + name);
        }
    }

    static void click(WId window, Spot spot) {
        // The pointer rests on the spot first, as a hand's does, so the button under it
        // has seen it enter before the press.
        test::xdotool({"mousemove", "--window", QString::number(window), QString::number(spot.x),
                       QString::number(spot.y), "sleep", "0.2", "click", "1"});
        QThread::msleep(150);
    }

    // A spot on the player row, which lies a fixed distance above the bottom edge.
    static Spot onPlayerRow(WId window, Spot spot) {
        const int height = test::windowPixels(window).height();
        return {spot.x, height - kPlayerRowFromBottom + spot.y};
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

    // Nothing on the window changes for a second once the last step has been drawn.
    static bool standsStill(WId window) {
        QThread::msleep(400);
        return !moves(window, 1200);
    }

    void exitProgram(WId mainWindow) {
        test::typeInto(mainWindow, {"alt+f", "x"});
        QVERIFY2(program_->waitForFinished(10000), "the program did not end after E&xit");
    }

  private slots:
    void cleanup() {
        if (program_ && program_->state() != QProcess::NotRunning) {
            program_->kill();
            program_->waitForFinished(5000);
        }
        program_.reset();
        home_.reset();
    }

    void theDiscPlaysPausesSkipsAndStopsFromTheStatusBar() {
        PS_ON_OWN_X_SERVER();
        const WId mainWindow = start();
        QVERIFY2(mainWindow != 0, "no main window");
        QThread::msleep(500);
        shot(mainWindow, "live_player_idle.png");
        QCOMPARE(SizeOf(heard()), std::uintmax_t{0});
        QVERIFY2(standsStill(mainWindow), "the idle window keeps changing");

        click(mainWindow, onPlayerRow(mainWindow, kPlaySelected));
        QVERIFY2(hears(TrackOpening(1, 4), 5000),
                 "play selected tracks: the card did not hear the first track from its start");
        QVERIFY2(moves(mainWindow, 1500), "the time and the slider stand still while playing");
        shot(mainWindow, "live_player_playing.png");

        click(mainWindow, onPlayerRow(mainWindow, kPause));
        QVERIFY2(standsStill(mainWindow), "the position moves on after pause");
        shot(mainWindow, "live_player_paused.png");
        // The card takes the rest of the track from where it stopped: the file device
        // starts its file afresh, which then ends where the first track ends.
        const std::vector<std::uint8_t> first = Contents(heard());
        click(mainWindow, onPlayerRow(mainWindow, kPause));
        QVERIFY2(waitFor(
                     [&] {
                         const std::vector<std::uint8_t> now = Contents(heard());
                         return now != first && now.size() >= 2352 &&
                                std::equal(now.rbegin(), now.rbegin() + 2352, first.rbegin());
                     },
                     5000),
                 "the sound does not come back after a second pause");
        QVERIFY2(moves(mainWindow, 1500), "the position stands still after a second pause");

        click(mainWindow, onPlayerRow(mainWindow, kSkipForward));
        QVERIFY2(hears(TrackOpening(2, 4), 5000), "skip forward did not play the second track");
        shot(mainWindow, "live_player_second_track.png");

        click(mainWindow, onPlayerRow(mainWindow, kStop));
        QVERIFY2(standsStill(mainWindow), "the position moves on after stop");
        shot(mainWindow, "live_player_stopped.png");
        exitProgram(mainWindow);
    }

    void thePropertiesWindowPlaysItsTrack() {
        PS_ON_OWN_X_SERVER();
        const WId mainWindow = start();
        QVERIFY2(mainWindow != 0, "no main window");
        // A double click on a row opens its properties.
        test::xdotool({"mousemove", "--window", QString::number(mainWindow),
                       QString::number(kSecondRow.x), QString::number(kSecondRow.y), "sleep", "0.2",
                       "click", "--repeat", "2", "--delay", "80", "1"});
        const WId properties = test::waitForWindow("^Properties$", 5000);
        QVERIFY2(properties != 0, "no Properties window");
        QThread::msleep(300);
        shot(properties, "live_properties.png");

        click(properties, kPropertiesPlay);
        QVERIFY2(hears(TrackOpening(2, 4), 5000),
                 "the Properties window's Play: the card did not hear the track");
        QVERIFY2(moves(properties, 1500), "the position stands still while playing");
        shot(properties, "live_properties_playing.png");
        click(properties, kPropertiesStop);
        QVERIFY2(standsStill(properties), "the position moves on after Stop");

        test::typeInto(properties, {"Escape"});
        QVERIFY2(test::waitUntilGone("^Properties$", 3000) >= 0, "Escape left the window open");
        exitProgram(mainWindow);
    }
};

QTEST_MAIN(PlayerLiveTest)
#include "player_live_test.moc"
