/*
 * Runs the windowed program's start-up and shutdown. start() allows only one running copy, unless
 * the settings allow several. It then wires the instance channel's messages, installs
 * application-wide event filters, shows the splash and builds the shell and main window. The
 * splash timer calls firstRefresh, which shows the main window and runs the start-up actions the
 * settings ask for. terminate() retries itself every 50 ms until the windows exist, a running grab
 * has wound down after abort all, and a visible line-in window has closed; it then closes the main
 * window and quits.
 */
#include "gui/gui_program.h"

#include "app/program_directory.h"
#include "gui/copying_dialog.h"
#include "gui/gui_grab_ui.h"
#include "gui/line_in_window.h"
#include "gui/message_box.h"
#include "gui/shutdown_dialog.h"
#include "gui/window_behaviour.h"

#include <QTimer>

namespace ps::gui {

GuiProgram::GuiProgram(std::string programDirectory, ProgramServices services,
                       InstanceChannel& channel)
    : programDirectory_(std::move(programDirectory)),
      channel_(channel),
      shell_(std::make_unique<ProgramShell>(programDirectory_, std::move(services))) {}

GuiProgram::GuiProgram(std::string programDirectory, std::unique_ptr<ProgramShell> shell,
                       InstanceChannel& channel)
    : programDirectory_(std::move(programDirectory)), channel_(channel), shell_(std::move(shell)) {}

GuiProgram::~GuiProgram() = default;

bool GuiProgram::start() {
    ensureDirectory(programDirectory_);
    // The channel is claimed only when several copies are not allowed; otherwise the check is
    // skipped by short-circuit.
    if (!multipleInstancesAllowed(shell_->settingsPath()) &&
        channel_.claim() == InstanceChannel::Role::Secondary) {
        // A second copy asks the first to come forward, beeps and returns without creating any
        // window.
        channel_.sendToPrimary(instance_message::kComeToFront);
        QApplication::beep();
        return false;
    }
    channel_.setMessageHandler([this](const std::string& message) {
        if (message == instance_message::kComeToFront) {
            comeToFront();
        } else if (message == instance_message::kStartGrab && mainWindow_) {
            mainWindow_->continuousRipping();
        }
    });
    channel_.listenAsCopy();

    // The filters go on the application object before any window exists, so they see every
    // window's events.
    keepLabelsPlain(*qApp);
    focusReturn_ = std::make_unique<FocusReturn>();
    qApp->installEventFilter(focusReturn_.get());
    screenFit_ = std::make_unique<ScreenFit>();
    qApp->installEventFilter(screenFit_.get());
    splash_ = std::make_unique<SplashWindow>();
    splash_->show();
    shell_->loadTexts();

    shell_->create();
    mainWindow_ = std::make_unique<MainWindow>(*shell_);
    // Passed only when the caller has set the function.
    if (virtualDrives) {
        mainWindow_->setVirtualDrives(virtualDrives);
    }
    // terminate() and the splash timer's ready check both read this flag.
    formsReady_ = true;
    splash_->startFirstRefreshTimer([this] { return formsReady_; }, [this] { firstRefresh(); });
    return true;
}

void GuiProgram::firstRefresh() {
    // The shell is refreshed before the rows are shown, so the window opens already filled.
    shell_->refresh();
    mainWindow_->showTrackRows();
    mainWindow_->placeFromSettings();
    mainWindow_->show();
    splash_->close();
    // The tip is skipped when starting in line-in mode, which opens the line-in window instead.
    if (shell_->settings.DisplayTipOfTheDay && !shell_->settings.StartInLineInMode) {
        mainWindow_->showTipOfTheDay(false);
    }
    mainWindow_->showDriveError();
    if (shell_->settings.StartInLineInMode) {
        mainWindow_->openLineIn();
    }
    // Set before the warning box, so firstRefreshDone() already reads true while that modal box is
    // open.
    firstRefreshDone_ = true;
    if (shell_->settingsFileUnreadable) {
        // Told once: the file is left as it is, and this run's settings are not saved.
        showTextMessage(mainWindow_.get(), QMessageBox::Warning, shell_->texts, "CouldNotOpen",
                        "ErrorTitle", shell_->settingsPath().c_str());
    }
}

void GuiProgram::terminate() {
    if (!formsReady_) {
        // The start-up pumps events: the request waits until the windows exist.
        QTimer::singleShot(50, [this] { terminate(); });
        return;
    }
    // Null when no grab has run.
    const GrabJob* job = shell_->lastGrab();
    if (job != nullptr && job->running()) {
        if (mainWindow_ && mainWindow_->grabUi() != nullptr) {
            // Aborts as the "Abort all" button does.
            mainWindow_->grabUi()->abortAll();
        }
        // The job's loop pumps events, so this runs again while it winds down.
        QTimer::singleShot(50, [this] { terminate(); });
        return;
    }
    if (LineInWindow* lineIn = mainWindow_ ? mainWindow_->lineInWindow() : nullptr;
        lineIn != nullptr && lineIn->isVisible()) {
        // A take ends as Stop ends it; a post-processing batch is aborted first, and this
        // runs again until the window has closed.
        lineIn->endForTermination();
        if (lineIn->isVisible()) {
            QTimer::singleShot(50, [this] { terminate(); });
            return;
        }
    }
    if (mainWindow_) {
        // Closes without the usual questions, since the program is ending.
        mainWindow_->closeWithoutQuestions();
    }
    QApplication::quit();
}

void GuiProgram::comeToFront() {
    if (!mainWindow_) {
        return;
    }
    // A minimised window is restored before it is raised and activated.
    if (mainWindow_->isMinimized()) {
        mainWindow_->showNormal();
    }
    mainWindow_->raise();
    mainWindow_->activateWindow();
}

}  // namespace ps::gui
