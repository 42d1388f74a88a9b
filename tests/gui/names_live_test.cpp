// The built program on its own X server: a track renamed in Japanese through the
// clipboard keeps its name in the list, in cdplayer.ini and in the grabbed file's name.
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "support/live_program.h"
#include "support/x_server_program.h"

using namespace ps;

class NamesLiveTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<test::LiveProgram> program_;

    QStringList musicFiles() const {
        QStringList found;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(program_->music().toStdString())) {
            if (entry.is_regular_file()) {
                found << QString::fromStdString(entry.path().filename().string());
            }
        }
        return found;
    }

  private slots:
    void cleanup() { program_.reset(); }

    void aJapaneseRenameThroughTheClipboardNamesTheFile() {
        PS_ON_OWN_X_SERVER();
        const QString name =
            QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\xad\x8c");
        program_ = std::make_unique<test::LiveProgram>();
        // Only the renamed track is ticked, so the grab stays short.
        const WId mainWindow = program_->start("DisplayTipOfTheDay=False\nSelectAllTrack=False\n");
        QVERIFY2(mainWindow != 0, "no main window");
        // This test program owns the clipboard and serves the paste from its event loop.
        QGuiApplication::clipboard()->setText(name);
        QTest::qWait(300);
        // A click on the first row's name makes it the current row of the list.
        test::xdotool({"windowfocus", "--sync", QString::number(mainWindow)});
        test::xdotool({"mousemove", "--window", QString::number(mainWindow), "80", "122"});
        test::xdotool({"click", "1"});
        QTest::qWait(300);
        test::typeInto(mainWindow, {"space", "F2", "ctrl+a", "ctrl+v"});
        QTest::qWait(500);
        test::typeInto(mainWindow, {"Return"});
        QTest::qWait(500);
        // "Store in cd&player.ini now" from the File menu.
        test::typeInto(mainWindow, {"alt+f", "p"});
        QTest::qWait(300);
        // "&Grab!" from the CD menu.
        test::typeInto(mainWindow, {"alt+c", "g"});
        // The virtual drive reads fast: the grab may end before its window is seen.
        QStringList files;
        for (int i = 0; i < 120 && !files.join("").contains(".wav"); ++i) {
            QTest::qWait(250);
            files = musicFiles();
        }
        QVERIFY2(test::waitUntilGone("^Copying", 60000) >= 0, "the grab did not end");
        files = musicFiles();
        // The grab's rip log lies beside the wave.
        files.removeIf([](const QString& file) { return file.endsWith(".log"); });
        QVERIFY2(files.size() == 1 && files[0].contains(name) && files[0].endsWith(".wav"),
                 qPrintable(files.join(", ")));
        QVERIFY2(program_->exitFromMenu(mainWindow), "the program did not end after E&xit");
        std::ifstream in(program_->path("cdplayer.ini").toStdString(), std::ios::binary);
        std::stringstream database;
        database << in.rdbuf();
        QVERIFY2(database.str().find("0=" + name.toStdString() + "\n") != std::string::npos ||
                     database.str().find("0=" + name.toStdString() + "\r\n") != std::string::npos,
                 database.str().c_str());
    }
};

QTEST_MAIN(NamesLiveTest)
#include "names_live_test.moc"
