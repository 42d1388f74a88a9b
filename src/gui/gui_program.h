#pragma once

#include <QApplication>
#include <functional>
#include <memory>
#include <string>

#include "app/program_shell.h"
#include "gui/main_window.h"
#include "gui/splash_window.h"
#include "gui/window_behaviour.h"
#include "platform/instance_channel.h"

namespace ps::gui {

// Start-up of the windowed program, from the single-copy check to the first refresh,
// over services that the caller provides (the Linux ones, or doubles in tests).
class GuiProgram {
  public:
    GuiProgram(std::string programDirectory, ProgramServices services, InstanceChannel& channel);
    // Over a shell made by the composition root, whose hooks must know the shell.
    GuiProgram(std::string programDirectory, std::unique_ptr<ProgramShell> shell,
               InstanceChannel& channel);
    ~GuiProgram();

    // False when another copy runs and was asked to come forward: this copy then ends
    // with exit status 0 without creating any window.
    bool start();

    // The window-creation steps, the message loop's first refresh on the splash timer.
    ProgramShell& shell() { return *shell_; }
    MainWindow* mainWindow() { return mainWindow_.get(); }
    SplashWindow* splashWindow() { return splash_.get(); }
    bool firstRefreshDone() const { return firstRefreshDone_; }

    // A termination signal: a running grab is aborted first (abort all) and waited for,
    // so that it ends as the user's abort would and leaves no temp.wav; then the main
    // window closes and the program ends through its close handler.
    void terminate();

    // The virtual drives, whose sound the main window's player feeds to the sound card.
    std::function<std::vector<std::shared_ptr<VirtualDrive>>()> virtualDrives;

  private:
    void firstRefresh();
    void comeToFront();

    std::string programDirectory_;
    InstanceChannel& channel_;
    std::unique_ptr<ProgramShell> shell_;
    std::unique_ptr<FocusReturn> focusReturn_;
    std::unique_ptr<ScreenFit> screenFit_;
    std::unique_ptr<SplashWindow> splash_;
    std::unique_ptr<MainWindow> mainWindow_;
    bool formsReady_ = false;
    bool firstRefreshDone_ = false;
};

}  // namespace ps::gui
