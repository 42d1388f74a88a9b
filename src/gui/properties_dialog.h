#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include "app/program_shell.h"
#include "app/track_properties.h"

namespace ps::gui {

// "Properties" of a list row: its name and range, with a small player of its own to find
// the places by ear. Modal; the player runs on the window's 200 ms timer.
class PropertiesDialog final : public QDialog {
    Q_OBJECT
  public:
    PropertiesDialog(ProgramShell& shell, QWidget* parent);

    // Shows the row's track; true when its range or name was applied.
    bool openFor(int row);
    void load(int row);

    TrackProperties& values() { return values_; }
    QPushButton* button(const char* key) const { return findChild<QPushButton*>(key); }
    QSpinBox* firstField() const { return first_; }
    QSpinBox* lastField() const { return last_; }
    QLineEdit* startField() const { return start_; }
    QLineEdit* nameField() const { return name_; }
    QLabel* totalLabel() const { return total_; }
    QLabel* inTrackLabel() const { return inTrack_; }
    QSlider* positionSlider() const { return slider_; }

  protected:
    void reject() override;

  private:
    void show();
    void takeTypedTimes();
    void apply();

    ProgramShell& shell_;
    ReadMethodPlayerDrive drive_;
    TrackProperties values_;
    int row_ = -1;
    bool applied_ = false;
    bool filling_ = false;
    QLineEdit* name_ = nullptr;
    QSpinBox* first_ = nullptr;
    QSpinBox* last_ = nullptr;
    QLineEdit* start_ = nullptr;
    QLineEdit* end_ = nullptr;
    QLabel* total_ = nullptr;
    QLabel* length_ = nullptr;
    QLabel* size_ = nullptr;
    QLabel* trackLength_ = nullptr;
    QLabel* inTrack_ = nullptr;
    QLabel* onDisc_ = nullptr;
    QSlider* slider_ = nullptr;
    QTimer timer_;
};

}  // namespace ps::gui
