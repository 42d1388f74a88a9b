#pragma once

#include <QAction>
#include <QMenu>
#include <QMetaObject>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/program_shell.h"
#include "gui/gui_program.h"
#include "gui/main_window.h"
#include "support/linux_test_services.h"
#include "support/memory_instance_channel.h"

namespace ps::test {

// The window program as a window test starts it: a temporary home holding its settings
// file, the Linux services with the virtual demo drive, a channel to the other copies and
// the program up to its first refresh. One fixture serves the test functions of a test
// program in turn: start() in init(), stop() in cleanup().
class GuiProgramFixture {
  public:
    ~GuiProgramFixture() { stop(); }

    // The home, made by start() when not made before (to build settings lines with it).
    QTemporaryDir& home() const {
        if (!home_) {
            home_ = std::make_unique<QTemporaryDir>();
        }
        return *home_;
    }
    QString path(const QString& name) const { return home().filePath(name); }

    // Writes the settings file, [MAIN] with `lines` (DestinationDirectory the home unless
    // the lines name one), and starts the program; `adjust` may change its services first.
    // False when the program did not come up with its first refresh done.
    bool start(const std::string& lines = {},
               const std::function<void(ProgramServices&)>& adjust = {}) {
        qunsetenv("PLATTERSCOOP_VIRTUAL_FAULTS");
        qputenv("PLATTERSCOOP_VIRTUAL_DRIVE", "demo");
        const std::string folder = home().path().toStdString();
        {
            std::ofstream ini(folder + "/platterscoop.ini");
            ini << "[MAIN]\n";
            if (lines.find("DestinationDirectory=") == std::string::npos) {
                ini << "DestinationDirectory=" << folder << "\n";
            }
            ini << lines;
        }
        platform_ = std::make_unique<LinuxTestServices>();
        channel_ = std::make_unique<MemoryInstanceChannel>(hub_);
        ProgramServices services = platform_->services();
        if (adjust) {
            adjust(services);
        }
        program_ = std::make_unique<gui::GuiProgram>(folder, services, *channel_);
        return program_->start() &&
               QTest::qWaitFor([this] { return program_->firstRefreshDone(); }, 5000);
    }

    // Closes the main window and takes everything down, the home last.
    void stop() {
        stopProgram();
        home_.reset();
    }
    // The same, keeping the home for the next start(), as a restart of the program.
    void stopProgram() {
        if (program_ && program_->mainWindow() != nullptr) {
            program_->mainWindow()->closeWithoutQuestions();
        }
        program_.reset();
        channel_.reset();
        platform_.reset();
    }

    // Installs the shipped translations beside the program.
    void installTranslations() const {
        for (const char* language : {"Deutsch", "Svenska"}) {
            std::filesystem::copy_file(std::string(PS_LANGUAGE_DIR) + "/" + language + ".lng",
                                       path(QString(language) + ".lng").toStdString(),
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
    // Chooses a language from the main window's menu as the user would; false when it is
    // not listed.
    bool chooseLanguage(const QString& language) const {
        if (language == "English") {
            window()->action("DefLangMitem")->trigger();
            return true;
        }
        QMenu* menu = window()->action("LangMitem")->menu();
        QMetaObject::invokeMethod(menu, "aboutToShow");
        for (QAction* entry : menu->actions()) {
            if (entry->text() == language) {
                entry->trigger();
                return true;
            }
        }
        return false;
    }

    gui::GuiProgram& program() const { return *program_; }
    gui::MainWindow* window() const { return program_->mainWindow(); }
    ProgramShell& shell() const { return program_->shell(); }
    LinuxTestServices& platform() const { return *platform_; }
    // The other copies' side, for tests that play a second copy.
    const std::shared_ptr<InstanceHub>& hub() const { return hub_; }

  private:
    mutable std::unique_ptr<QTemporaryDir> home_;
    std::unique_ptr<LinuxTestServices> platform_;
    std::shared_ptr<InstanceHub> hub_ = std::make_shared<InstanceHub>();
    std::unique_ptr<MemoryInstanceChannel> channel_;
    std::unique_ptr<gui::GuiProgram> program_;
};

}  // namespace ps::test
