// The checksum and compare windows over their engines: what they show for good, missing
// and shifted files, their texts from the text table, and a stop or a close while the
// work runs.
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/file_tools.h"
#include "gui/file_tool_dialogs.h"
#include "i18n/text_table.h"
#include "support/gui_test_support.h"

using namespace ps;
using namespace ps::gui;

namespace {

// Noise, so that a shifted copy lines up at one offset only.
std::vector<std::int16_t> noise(std::size_t frames, std::uint32_t seed) {
    // Each pass is one linear congruential step on the seed; the top 16 bits modulo 20000, minus
    // 10000, give samples from -10000 to 9999.
    std::vector<std::int16_t> samples;
    // Two samples per frame, one for each stereo channel.
    for (std::size_t i = 0; i < 2 * frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        samples.push_back(static_cast<std::int16_t>((seed >> 16) % 20000) - 10000);
    }
    return samples;
}

// A wave file with `silentFrames` of silence in front of the samples.
void writeWave(const QString& path, const std::vector<std::int16_t>& samples,
               std::size_t silentFrames = 0) {
    // Silence is counted in frames, so two zero samples per frame go in front.
    std::vector<std::int16_t> all(2 * silentFrames, 0);
    all.insert(all.end(), samples.begin(), samples.end());
    // Two bytes per 16-bit sample; for 3000 frames with 600 silent ones this gives 3600 × 4 =
    // 14400 bytes.
    const auto bytes = static_cast<std::uint32_t>(all.size() * 2);
    std::ofstream out(path.toStdString(), std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size counts everything after its own field: the 36 bytes of header left plus the
    // data.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    // Format 1 (PCM), 2 channels, 44100 Hz, 176400 bytes per second and 4-byte frames of 16-bit
    // samples, so each header is 44 bytes.
    u16(1);
    u16(2);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(all.data()), bytes);
}

// Runs `work` once the dialog's work is under way (its pump handles the timer).
void duringWork(FileToolDialog& dialog, std::function<void()> work) {
    // The timer is parented to the dialog, so it is deleted with the dialog even if the work never
    // starts.
    auto* timer = new QTimer(&dialog);
    QObject::connect(timer, &QTimer::timeout, &dialog, [timer, &dialog, work] {
        // Polls every millisecond until the dialog reports running; it stops and deletes itself
        // first so that work runs only once.
        if (dialog.running()) {
            timer->stop();
            timer->deleteLater();
            work();
        }
    });
    timer->start(1);
}

}  // namespace

class FileToolDialogsTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(name); }

  private slots:
    void theChecksumIsTheEnginesAndErrorsComeFromTheTextTable() {
        writeWave(path("song.wav"), noise(3000, 1), 600);
        TextTable texts;
        ChecksumDialog window(texts, nullptr);
        window.setFile(path("song.wav"));
        QVERIFY(window.startButton()->isEnabled());
        // 44 header bytes plus 3600 frames × 4 bytes is 14444, which must end the size line.
        QVERIFY2(window.sizeLine()->text().endsWith(QString::number(44 + 3600 * 4)),
                 qPrintable(window.sizeLine()->text()));
        window.startButton()->click();
        // The expected text is computed by calling the checksum engine directly, so the window
        // must show the engine's result unchanged.
        const std::string expected =
            FileChecksumText(FileChecksum(path("song.wav").toStdString(), nullptr, {}));
        QCOMPARE(window.resultField()->text(), QString::fromStdString(expected));
        QCOMPARE(window.percentLabel()->text(), QString("100%"));
        // When the work ends, the button goes back from its stop text to its start text.
        QCOMPARE(window.startButton()->text(), QString("&Start"));
        test::screenshot(window, "checksum.png");

        // A translated table speaks for the window, numbers and all.
        texts.loadFromData(
            "NFoundCheck=Datei nicht gefunden\r\nUnknownCheck=UNBEKANNT\r\n"
            "CaptionCheck=Pr\xfc"
            "fsumme\r\n");
        window.applyTexts();
        QCOMPARE(window.windowTitle(), QString::fromUtf8("Pr\u00fcfsumme"));
        QCOMPARE(window.discField()->text(), QString("UNBEKANNT"));
        window.setFile(path("missing.wav"));
        // Choosing another file clears the previous result before anything is started.
        QVERIFY(window.resultField()->text().isEmpty());
        window.startButton()->click();
        QCOMPARE(window.resultField()->text(), QString("Datei nicht gefunden"));
    }

    void theLoadedDiscShowsInHexadecimal() {
        TextTable texts;
        ChecksumDialog window(texts, nullptr);
        // The click is queued before openFor, which apparently runs modally, so it fires inside
        // openFor's event loop and ends it.
        QTimer::singleShot(0, &window, [&window] { window.closeButton()->click(); });
        window.openFor(0x2A00F3u, nullptr);
        // A nonzero disc number is shown in uppercase hexadecimal without a prefix; zero shows the
        // UnknownCheck text instead.
        QCOMPARE(window.discField()->text(), QString("2A00F3"));
        QTimer::singleShot(0, &window, [&window] { window.reject(); });
        window.openFor(0, nullptr);
        QCOMPARE(window.discField()->text(), QString("UNKNOWN"));
    }

    void stopAndCloseEndTheWorkWithoutAResult() {
        // Large enough that the calculation reports progress many times.
        writeWave(path("long.wav"), noise(44100 * 60, 2));
        TextTable texts;
        ChecksumDialog window(texts, nullptr);
        window.setFile(path("long.wav"));
        window.show();
        QString during;
        duringWork(window, [&] {
            during = window.startButton()->text();
            window.startButton()->click();
        });
        // This click starts the work; the timer's click from inside the running work is the stop,
        // and the outer click returns only after that.
        window.startButton()->click();
        QCOMPARE(during, QString("&Stop"));
        QVERIFY(!window.running());
        QVERIFY(window.resultField()->text().isEmpty());
        QVERIFY(window.isVisible());

        // Esc while it runs: the work stops first, then the window closes.
        duringWork(window, [&] { QTest::keyClick(&window, Qt::Key_Escape); });
        window.startButton()->click();
        QVERIFY(!window.running());
        QVERIFY(window.resultField()->text().isEmpty());
        QVERIFY(!window.isVisible());
    }

    // Every Alt key of the two tool windows reaches one control, in every shipped language.
    void eachAltKeyReachesOneControlInEveryLanguage() {
        for (const char* language : {"English", "Deutsch", "Svenska"}) {
            TextTable texts;
            if (std::string(language) != "English") {
                // English uses the built-in texts; the other languages are loaded from the
                // language folder and must load.
                QVERIFY(texts.loadTexts(PS_LANGUAGE_DIR, language));
            }
            CompareDialog compare(texts, nullptr);
            ChecksumDialog checksum(texts, nullptr);
            QCOMPARE(test::accessKeyClashes(compare), QStringList{});
            QCOMPARE(test::accessKeyClashes(checksum), QStringList{});
            // The checksum's file field is named, and Alt and its letter reach it.
            auto* label = checksum.findChild<QLabel*>("FileLabel");
            QVERIFY2(
                label != nullptr && label->buddy() == checksum.findChild<QLineEdit*>("FileEdit"),
                language);
            // The label must carry an ampersand and more than a bare letter, so Alt plus that
            // letter selects the file field.
            QVERIFY2(label->text().contains('&') && label->text().size() > 3, language);
        }
    }

    void compareLinesUpAShiftedRipAndListsAFirstDifference() {
        const std::vector<std::int16_t> audio = noise(20000, 3);
        writeWave(path("a.wav"), audio);
        // The same audio, one sector later.
        writeWave(path("b.wav"), audio, 588);
        std::vector<std::int16_t> changed = audio;
        // Changes sample 5000, which starts at byte 44 + 5000 × 2 = 10044 in the file.
        changed[5000] ^= 0x0101;
        writeWave(path("c.wav"), changed);

        TextTable texts;
        CompareDialog window(texts, nullptr);
        window.setFiles(path("a.wav"), path("b.wav"));
        QCOMPARE(window.sizeLine()->text(),
                 QString("File size: %1 / %2 bytes").arg(44 + 80000).arg(44 + 80000 + 2352));
        QVERIFY(window.startButton()->isEnabled());
        QCOMPARE(window.offsetLine()->text(), QString("Offset:"));
        window.startButton()->click();
        // The offset is reported as negative because the audio in the second file starts 2352
        // bytes later.
        QCOMPARE(window.offsetLine()->text(), QString("Offset: -2352    bytes"));
        QCOMPARE(window.lines(), QStringList{"  No differences found."});
        QCOMPARE(window.percentLabel()->text(), QString("100%"));

        window.setFiles(path("a.wav"), path("c.wav"));
        window.startButton()->click();
        const QStringList lines = window.lines();
        QCOMPARE(lines.size(), 100);
        // The tenth line is the first difference, selected; the ones before are equal.
        QCOMPARE(window.list()->currentItem(), window.list()->topLevelItem(10));
        QVERIFY2(lines[10].endsWith('?'), qPrintable(lines[10]));
        QVERIFY2(lines[9].endsWith(' '), qPrintable(lines[9]));
        // 10044 is 273C in hexadecimal, so the line starts with two spaces, "0000273C" and a
        // colon, 11 characters in all.
        QCOMPARE(lines[10].left(11),
                 QString("  %1:").arg(44 + 5000 * 2, 8, 16, QChar('0')).toUpper());
        // Each figure stands under its heading's words, in the headings' own font.
        const QTreeWidgetItem* row = window.list()->topLevelItem(10);
        const QTreeWidgetItem* headings = window.list()->headerItem();
        const QStringList parts = lines[10].split('\t');
        // The tab-separated parts of the line are found at the same columns as the words "#1",
        // "#2" and "Offset 2" in the headings, which only works if both use one font.
        QCOMPARE(row->text(0).lastIndexOf(parts[1]), headings->text(0).indexOf("#1"));
        QCOMPARE(row->text(1).indexOf(parts[2]), headings->text(1).indexOf("#2"));
        QCOMPARE(row->text(1).indexOf(parts[3].mid(1)), headings->text(1).indexOf("Offset 2"));
        QCOMPARE(window.list()->header()->font(), window.list()->font());
        test::screenshot(window, "compare.png");
    }

    void compareStartsOnlyOnTwoFilesThatHoldSomething_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("sizes");
        QTest::addColumn<bool>("startable");
        QTest::newRow("neither") << "none1.wav"
                                 << "none2.wav"
                                 << "File size:" << false;
        QTest::newRow("one missing") << "a.wav"
                                     << "none.wav"
                                     << "File size: 100 / 0 bytes" << false;
        QTest::newRow("one empty") << "a.wav"
                                   << "empty.wav"
                                   << "File size: 100 / 0 bytes" << false;
        // 5 << 30 is 5368709120 bytes; the size must be shown in full rather than cut to 32 bits,
        // and start stays enabled.
        QTest::newRow("beyond 4 GiB") << "huge.wav"
                                      << "a.wav"
                                      << "File size: 5368709120 / 100 bytes" << true;
    }

    void compareStartsOnlyOnTwoFilesThatHoldSomething() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, sizes);
        QFETCH(bool, startable);
        // The files are written again for every data row, so each row sees the same folder
        // contents whichever runs first.
        std::ofstream(path("a.wav").toStdString()) << std::string(100, 'x');
        std::ofstream(path("empty.wav").toStdString());
        // Sparse: it takes no room on the disk.
        std::ofstream(path("huge.wav").toStdString());
        // Resizing an empty file extends it without writing data, so the 5 GiB size costs no disk
        // space.
        std::filesystem::resize_file(path("huge.wav").toStdString(), std::uintmax_t{5} << 30);
        TextTable texts;
        CompareDialog window(texts, nullptr);
        // Names that were never created give the missing cases: "neither" shows no sizes at all,
        // and a single missing file is shown as 0 bytes, like an empty one.
        window.setFiles(dir.filePath(first), dir.filePath(second));
        QCOMPARE(window.sizeLine()->text(), sizes);
        QCOMPARE(window.startButton()->isEnabled(), startable);
    }

    void aStoppedComparisonSaysSo() {
        // Thirty seconds of stereo noise in each file keeps the comparison running long enough for
        // the timer to stop it.
        const std::vector<std::int16_t> audio = noise(44100 * 30, 4);
        writeWave(path("x.wav"), audio);
        writeWave(path("y.wav"), audio);
        TextTable texts;
        // Both the stop button's label and the line that reports a stopped comparison come from
        // this table, which the two checks below confirm.
        texts.loadFromData("CompAbortComp=  Abgebrochen!\r\nStopComp=S&topp\r\n");
        CompareDialog window(texts, nullptr);
        window.setFiles(path("x.wav"), path("y.wav"));
        window.show();
        QString during;
        duringWork(window, [&] {
            during = window.startButton()->text();
            window.startButton()->click();
        });
        window.startButton()->click();
        QCOMPARE(during, QString("S&topp"));
        QCOMPARE(window.lines(), QStringList{"  Abgebrochen!"});
    }
};

QTEST_MAIN(FileToolDialogsTest)
#include "file_tool_dialogs_test.moc"
