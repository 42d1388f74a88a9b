// The "MP3 Settings" window with the program's own codecs: the ID3 editor it opens, the
// note about a stored codec that is missing, room for the names and modes, and the file
// dialog of "Create an MP3 now".
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <filesystem>
#include <memory>
#include <tuple>

#include "app/program_shell.h"
#include "encode/encoder_pool.h"
#include "encode/pcm_converter.h"
#include "gui/id3_editor_dialog.h"
#include "gui/main_window.h"
#include "gui/mp3_settings_dialog.h"
#include "platform/linux/mpeg_codec_drivers.h"
#include "platform/linux/wma_writer_ffmpeg.h"
#include "platform/linux/xiph_codec_drivers.h"
#include "support/gui_program_fixture.h"
#include "support/gui_test_support.h"
#include "support/tone_wave.h"
#include "support/x_server_program.h"

using namespace ps;
using namespace ps::gui;

// Each private slot is one Qt Test case run in declaration order, and each one starts its own
// program through the fixture; cleanup then stops it, so no case sees another's settings or open
// windows.
class Mp3SettingsWindowTest : public QObject {
    Q_OBJECT

  private:
    test::GuiProgramFixture app_;
    // The drivers live as members so they outlive each started program: start hands the services
    // only raw pointers from get(), while these unique_ptrs keep the ownership.
    std::unique_ptr<CodecDriver> layer3_ = MakeLameCodecDriver();
    std::unique_ptr<CodecDriver> layer2_ = MakeTwolameCodecDriver();
    std::unique_ptr<CodecDriver> pcm_ = MakePcmConverterDriver();
    std::unique_ptr<CodecDriver> flac_ = MakeFlacCodecDriver();
    std::unique_ptr<CodecDriver> vorbis_ = MakeVorbisCodecDriver();

    ProgramShell& shell() const { return app_.shell(); }
    // Dereferences the main window's settings dialog without a check, so every case calls it only
    // after start has returned true.
    Mp3SettingsDialog& dialog() const { return *app_.window()->mp3Settings(); }

    // Starts the program from settings text of Key=Value lines (empty by default) and installs the
    // five drivers and the WMA writer factory into its services before it runs.
    bool start(const std::string& lines = {}) {
        return app_.start(lines, [this](ProgramServices& services) {
            services.codecs.drivers = {layer3_.get(), layer2_.get(), pcm_.get(), flac_.get(),
                                       vorbis_.get()};
            services.codecs.createWmaWriter = MakeWmaWriterFactory();
        });
    }
    // Matches on a prefix, so a case can name a codec without its full list text; returns the
    // first matching row, or -1 when no item starts with the given text.
    static int rowOf(const QListWidget& list, const QString& start) {
        for (int i = 0; i < list.count(); ++i) {
            if (list.item(i)->text().startsWith(start)) {
                return i;
            }
        }
        return -1;
    }

  private slots:
    void cleanup() { app_.stop(); }

    // Cycles through three codecs and opens the ID3 editor for each; every handler is armed before
    // its click because the editor runs modal and the click returns only once it has been closed.
    void editShowsTheWmaFieldsOnlyForTheWmaWriter() {
        QVERIFY(start("InternalCodec=True\nUseID3Tag=True\n"));
        // The expected middle result of true needs a WMA writer, so a null factory is caught here
        // rather than in the final comparison.
        QVERIFY(MakeWmaWriterFactory() != nullptr);
        std::vector<bool> wmaFieldsShown;
        test::whenModal<Mp3SettingsDialog>([&](Mp3SettingsDialog& d) {
            auto* edit = d.findChild<QPushButton*>("EditButton");
            for (const QString codec : {"MPEG Layer-3", "Microsoft Windows", "MPEG Layer-2"}) {
                d.codecList()->setCurrentRow(rowOf(*d.codecList(), codec));
                test::whenModal<Id3EditorDialog>([&](Id3EditorDialog& editor) {
                    wmaFieldsShown.push_back(editor.wmaGroup()->isVisibleTo(&editor));
                    editor.reject();
                });
                edit->click();
            }
            d.reject();
        });
        dialog().openSettings();
        // One visibility flag per codec, in the order they were chosen: only the second choice
        // shows the WMA group.
        QCOMPARE(wmaFieldsShown, (std::vector<bool>{false, true, false}));
    }

    // With FLAC or Vorbis chosen the words speak of the encoder rather than of MP3, the
    // FLAC verification can be switched there, and the mode names are in the user's
    // language; the settings keep the names the command line chooses by.
    void theOwnFormatsGetWordsOfTheirOwn() {
        // FlacVerify=True makes the verification box start checked, which the handler asserts
        // before changing any codec.
        QVERIFY(start("InternalCodec=True\nUseL3enc=True\nFlacVerify=True\n"));
        struct Seen {
            QString send, remove, create, mode;
            bool verifyEnabled;
        };
        std::vector<Seen> seen;
        test::whenModal<Mp3SettingsDialog>([&](Mp3SettingsDialog& d) {
            auto* verify = d.findChild<QCheckBox*>("FlacVerifyBox");
            QVERIFY(verify != nullptr);
            QVERIFY(verify->isChecked());
            for (const QString codec : {"MPEG Layer-3", "FLAC", "Ogg Vorbis"}) {
                d.codecList()->setCurrentRow(rowOf(*d.codecList(), codec));
                // The texts are read right after each row change, so they show what the dialog put
                // up for that codec.
                seen.push_back({d.findChild<QCheckBox*>("SendBox")->text(),
                                d.findChild<QCheckBox*>("DeleteWaveBox")->text(),
                                d.findChild<QLabel*>("CreateNowLabel")->text(),
                                d.modeList()->currentItem()->text(), verify->isEnabled()});
            }
            // Ends on FLAC with verification switched off and accepts, so the stored settings are
            // those of FLAC: verify false and mode "Level 5".
            d.codecList()->setCurrentRow(rowOf(*d.codecList(), "FLAC"));
            verify->setChecked(false);
            d.accept();
        });
        QVERIFY(dialog().openSettings());
        QCOMPARE(seen.size(), std::size_t{3});
        QCOMPARE(seen[0].send, QString("&Send Wavefile to MP3 CODEC"));
        QCOMPARE(seen[0].create, QString("Create an MP3 now"));
        // For the MP3 codec the verification box is present but disabled; only FLAC enables it.
        QVERIFY(!seen[0].verifyEnabled);
        for (const Seen& own : {seen[1], seen[2]}) {
            QVERIFY2(!own.send.contains("MP3"), qPrintable(own.send));
            QVERIFY2(!own.remove.contains("MP3"), qPrintable(own.remove));
            QVERIFY2(!own.create.contains("MP3"), qPrintable(own.create));
        }
        QVERIFY(seen[1].verifyEnabled);
        QVERIFY(!seen[2].verifyEnabled);
        QCOMPARE(seen[1].mode, QString("Level 5"));
        QCOMPARE(seen[2].mode, QString("Quality 5"));
        QVERIFY(!shell().settings.FlacVerify);
        QCOMPARE(shell().settings.CodecMode, std::string("Level 5"));

        const std::filesystem::path languages(PS_LANGUAGE_DIR);
        for (const auto& [language, level, quality] :
             {std::tuple{"Deutsch", "Stufe 5", "Qualit\u00e4t 5"},
              std::tuple{"Svenska", "Niv\u00e5 5", "Kvalitet 5"}}) {
            const std::string file = std::string(language) + ".lng";
            // The language file is copied into the fixture's folder, and overwrite_existing keeps
            // copy_file from throwing when that file is already there.
            std::filesystem::copy_file(languages / file, app_.path(file.c_str()).toStdString(),
                                       std::filesystem::copy_options::overwrite_existing);
            // Each language opens the dialog afresh after the change, so the mode names come from
            // that language's texts.
            shell().changeLanguage(language);
            QStringList modes;
            test::whenModal<Mp3SettingsDialog>([&](Mp3SettingsDialog& d) {
                for (const QString codec : {"FLAC", "Ogg Vorbis"}) {
                    d.codecList()->setCurrentRow(rowOf(*d.codecList(), codec));
                    modes.push_back(d.modeList()->currentItem()->text());
                }
                d.reject();
            });
            dialog().openSettings();
            QCOMPARE(modes, (QStringList{QString::fromUtf8(level), QString::fromUtf8(quality)}));
        }
    }

    void theMissingCodecNoteGoesOnceTheUserChoosesOne() {
        // The stored codec here is one the dialog reports as missing, which the first opening's
        // description must show.
        QVERIFY(
            start("InternalCodec=True\nWhatCodec=BladeEnc DLL Version 4.1, (1/1/2000) Engine "
                  "0.94\n"));
        const QString note = "the stored codec is not available";
        QString atOpening;
        QString afterChoosing;
        test::whenModal<Mp3SettingsDialog>([&](Mp3SettingsDialog& d) {
            atOpening = d.description()->text();
            d.codecList()->setCurrentRow(rowOf(*d.codecList(), "MPEG Layer-2"));
            afterChoosing = d.description()->text();
            d.accept();
        });
        QVERIFY(dialog().openSettings());
        QVERIFY2(atOpening.contains(note), qPrintable(atOpening));
        QVERIFY2(!afterChoosing.contains(note), qPrintable(afterChoosing));
        QVERIFY2(afterChoosing.startsWith("MP2 Compression:"), qPrintable(afterChoosing));
        // A second opening after OK: the choice of MPEG Layer-2 was stored, so the note does not
        // come back.
        test::whenModal<Mp3SettingsDialog>([&](Mp3SettingsDialog& d) {
            atOpening = d.description()->text();
            d.reject();
        });
        dialog().openSettings();
        QVERIFY2(!atOpening.contains(note), qPrintable(atOpening));
    }

    // The description line follows the chosen way: the external program with its
    // bitrate or its own arguments, the codec again once the codecs are chosen.
    void theDescriptionFollowsTheExternalProgram() {
        PS_ON_OWN_X_SERVER();
        QVERIFY(start("InternalCodec=True\nL3encFilename=/usr/bin/lame\nUseL3enc=True\n"));
        QStringList seen;
        test::whenModal<Mp3SettingsDialog>([&](Mp3SettingsDialog& d) {
            d.codecList()->setCurrentRow(rowOf(*d.codecList(), "MPEG Layer-2"));
            // Switching to the external program shows its radio buttons; every one whose text
            // holds "192 000" is clicked, and that rate goes into the first description.
            d.externalButton()->click();
            for (QRadioButton* rate : d.findChildren<QRadioButton*>()) {
                if (rate->text().contains("192 000")) {
                    rate->click();
                }
            }
            seen << d.description()->text();
            // Own arguments replace the bitrate in the description, giving "lame, -V2".
            d.findChild<QCheckBox*>("OwnArgumentsBox")->setChecked(true);
            d.findChild<QLineEdit*>("ArgumentsText")->setText("-V2");
            seen << d.description()->text();
            // Back to the program's codecs the description returns to the codec chosen before,
            // MPEG Layer-2.
            d.internalButton()->click();
            seen << d.description()->text();
            d.reject();
        });
        dialog().openSettings();
        QCOMPARE(seen.size(), 3);
        QCOMPARE(seen[0], QStringLiteral("External encoder: lame, 192 000 bps"));
        QCOMPARE(seen[1], QStringLiteral("External encoder: lame, -V2"));
        QVERIFY2(seen[2].startsWith("MP2 Compression:"), qPrintable(seen[2]));
    }

    // The first opening knows the window's size before it places it: with the main
    // window low on the screen it moves up instead of putting OK below the screen.
    void theFirstOpeningStaysOnTheScreen() {
        PS_ON_OWN_X_SERVER();
        QVERIFY(start("InternalCodec=True\n"));
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // Puts the main window's top 560 pixels above the bottom of the available area, so a
        // dialog placed under or beside it would reach past the screen's lower edge.
        app_.window()->move(319, area.bottom() - 560);
        QRect shown;
        test::whenModal<Mp3SettingsDialog>([&](Mp3SettingsDialog& d) {
            shown = d.frameGeometry();
            d.reject();
        });
        dialog().openSettings();
        // On failure the message gives the frame's position and size and the size of the available
        // area.
        QVERIFY2(area.contains(shown), qPrintable(QString("%1,%2 %3x%4 on %5x%6")
                                                      .arg(shown.x())
                                                      .arg(shown.y())
                                                      .arg(shown.width())
                                                      .arg(shown.height())
                                                      .arg(area.width())
                                                      .arg(area.height())));
    }

    // Checks that every codec's names and modes fit their lists without clipping, and that the
    // priority slider keeps one width at each of its values.
    void namesModesAndThePrioritySliderKeepTheirRoom() {
        QVERIFY(start("InternalCodec=True\n"));
        test::whenModal<Mp3SettingsDialog>([&](Mp3SettingsDialog& d) {
            QListWidget* codecs = d.codecList();
            QListWidget* modes = d.modeList();
            // At least four codecs, so several rows with different mode lists are checked.
            QVERIFY(codecs->count() >= 4);
            for (int row = 0; row < codecs->count(); ++row) {
                codecs->setCurrentRow(row);
                // Activating the layout after each row change lets the viewports take their new
                // widths before they are compared with sizeHintForColumn(0), the width the widest
                // item asks for.
                d.layout()->activate();
                QVERIFY2(codecs->sizeHintForColumn(0) <= codecs->viewport()->width(),
                         qPrintable(codecs->item(row)->text()));
                QVERIFY2(modes->sizeHintForColumn(0) <= modes->viewport()->width(),
                         qPrintable(codecs->item(row)->text()));
            }
            auto* slider = d.findChild<QSlider*>("PrioritySlider");
            std::vector<int> lengths;
            // Each value may change the text beside the slider; the widths must all equal the
            // first, taken at value 2.
            for (const int value : {2, 1, 0}) {
                slider->setValue(value);
                d.layout()->activate();
                lengths.push_back(slider->width());
            }
            QCOMPARE(lengths[1], lengths[0]);
            QCOMPARE(lengths[2], lengths[0]);
            d.reject();
        });
        dialog().openSettings();
    }

    // The number of encoders at once: 0 shows as one per core with the count, OK stores the
    // number and Cancel leaves the setting as it was.
    void theEncoderCountIsShownAndStored() {
        // Starts at 3; the first round cancels and the second accepts, both after setting the box
        // to 0.
        QVERIFY(start("EncoderThreads=3\n"));
        QStringList shown;
        for (const bool accept : {false, true}) {
            test::whenModal<Mp3SettingsDialog>([&](Mp3SettingsDialog& d) {
                auto* threads = d.findChild<QSpinBox*>("EncoderThreadsBox");
                shown << threads->text();
                threads->setValue(0);
                shown << threads->text();
                // Cancel leaves EncoderThreads at 3, OK stores 0.
                accept ? d.accept() : d.reject();
            });
            dialog().openSettings();
            QCOMPARE(shell().settings.EncoderThreads, accept ? 0 : 3);
        }
        // The count in the per-core text is computed from a default Settings, so the expectation
        // holds on any machine; both rounds show "3" first because Cancel kept the old value.
        const QString perCore = QString("One per core (%1)").arg(EncoderThreadCount(Settings{}));
        QCOMPARE(shown, (QStringList{"3", perCore, "3", perCore}));
    }

    void createNowStartsInTheFolderTheLastFileCameFrom() {
        // A fresh home: the destination folder does not exist yet.
        const QString music = app_.path("Music");
        // The destination is a folder under the fixture that does not exist yet, and the stored
        // codec is the PCM converter.
        QVERIFY(start(
            "InternalCodec=True\nWhatCodec=Platterscoop PCM Converter\nDestinationDirectory=" +
            music.toStdString() + "\n"));
        QVERIFY(QDir().mkpath(app_.path("waves")));
        const QString wave = app_.path("waves/song.wav");
        // The wave file is placed in a folder apart from the destination, so the second opening
        // can show that the last file's folder is remembered.
        test::writeToneWave(wave.toStdString(), 4410, 8000, 0.05);
        std::vector<QString> startedIn;
        test::whenModal<Mp3SettingsDialog>([&](Mp3SettingsDialog& d) {
            // The first time: the full path typed into the name field.
            test::whenModal<QFileDialog>([&](QFileDialog& files) {
                startedIn.push_back(files.directory().absolutePath());
                auto* name = files.findChild<QLineEdit*>("fileNameEdit");
                QVERIFY(name != nullptr);
                name->setText(wave);
                // Enter in the name field: the dialog reads what was typed.
                static_cast<QDialog&>(files).accept();
            });
            // Each createNow call opens the file dialog modally, which is why its handler is armed
            // just before it.
            d.createNow();
            test::whenModal<QFileDialog>([&](QFileDialog& files) {
                startedIn.push_back(files.directory().absolutePath());
                files.reject();
            });
            d.createNow();
            d.reject();
        });
        dialog().openSettings();
        // The first dialog starts in the destination folder even though it does not exist yet; the
        // second starts in the folder of the chosen wave.
        QCOMPARE(startedIn, (std::vector<QString>{music, app_.path("waves")}));
        // The converted file lands in the destination folder, which must therefore have been
        // created along the way.
        QVERIFY(QFileInfo::exists(app_.path("Music/song.wav")));
    }
};

// QTEST_MAIN builds the main function that creates the application and runs every slot; the moc
// include is needed because Q_OBJECT sits in a .cpp file.
QTEST_MAIN(Mp3SettingsWindowTest)
#include "mp3_settings_window_test.moc"
