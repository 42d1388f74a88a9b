#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <map>
#include <string>

namespace ps {
class ProgramShell;
}

namespace ps::gui {

// "System Information": the program's version, the system, the read method's back-ends
// and the numbers of the inserted disc, read only and filled anew at each opening.
class SystemInfoDialog final : public QDialog {
    Q_OBJECT
  public:
    SystemInfoDialog(ProgramShell& shell, QWidget* parent);
    void applyTexts();
    // Fills the rows and shows the window modally, 49 right and 118 below the main
    // window's corner.
    void openFrom(QWidget* mainWindow);
    void fill();
    // The value of a row by its text key; the program line is "VerInf".
    QString value(const char* key) const;
    // The label of a row, by the row's key.
    QString label(const char* key) const;

  private:
    ProgramShell& shell_;
    std::map<std::string, QLabel*> labels_;
    std::map<std::string, QLineEdit*> values_;
    QPushButton* close_ = nullptr;
};

}  // namespace ps::gui
