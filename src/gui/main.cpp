/*
 * Starts the Qt window front end. It fills the hooks the core calls to let window events run, to
 * beep, to show a non-modal warning and to learn the primary screen's size, then passes them to
 * ProgramRoot. The GuiProgram is built on the shell the root makes. Termination signals are hooked
 * before the start. Variables are written when the application is about to quit. A std::exception
 * thrown inside the try block ends in a critical message box and exit code 0.
 */
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <exception>

#include "gui/gui_program.h"
#include "gui/message_box.h"
#include "gui/player_icons.h"
#include "platform/linux/termination_signals.h"
#include "root/program_root.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Platterscoop");
    try {
        ps::FrontEndHooks hooks;
        // The core calls this from its own long loops so that pending window events can run
        // meanwhile.
        hooks.pump = [] { QCoreApplication::processEvents(); };
        hooks.beep = [] { QApplication::beep(); };
        // Not modal: the drive's commands go on (a rip retries by itself) while it shows.
        hooks.diagnostic = [](const std::string& text) {
            QMessageBox* box = ps::gui::plainMessageBox(
                QMessageBox::Warning, "Platterscoop", QString::fromStdString(text), QMessageBox::Ok,
                QApplication::activeWindow());
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->show();
        };
        // Without a primary screen the hooks keep their default size.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            hooks.screenWidth = screen->size().width();
            hooks.screenHeight = screen->size().height();
        }
        ps::ProgramRoot root(QCoreApplication::applicationFilePath().toStdString(),
                             ps::FrontEnd::Window, std::move(hooks));
        ps::ProgramServices services = root.services();
        services.playerIconCount = ps::gui::playerIconCount;
        ps::gui::GuiProgram program(root.programDirectory(), root.makeShell(std::move(services)),
                                    *root.instanceChannel());
        // Captures root by reference: root is declared before program in the same scope, so it is
        // destroyed after program.
        program.virtualDrives = [&root] { return root.virtualDrives().drives(); };
        // Listening before the start, which sets the crash marker: a logout during the
        // start-up still ends the program as a normal exit would.
        ps::TerminationSignals termination([&program] { program.terminate(); });
        // A failed start returns 0 without entering the event loop.
        if (!program.start()) {
            return 0;
        }
        QObject::connect(&application, &QApplication::aboutToQuit,
                         [&program] { program.shell().writeVariables(); });
        return QApplication::exec();
    } catch (const std::exception& error) {
        // what() is read in the locale's encoding.
        ps::gui::showMessage(nullptr, QMessageBox::Critical, QString::fromLocal8Bit(error.what()),
                             ps::TextTable());
        return 0;
    }
}
