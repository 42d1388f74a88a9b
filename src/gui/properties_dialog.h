#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "app/program_shell.h"
#include "app/track_properties.h"

namespace ps::gui {

// "Properties" of a list row: its name and range, with a small player of its own to find
// the places by ear. Modal; the player runs on the window's 200 ms timer.
class PropertiesDialog final : public QDialog {
    Q_OBJECT
  public:
    PropertiesDialog(ProgramShell& shell, QWidget* parent);

    // 98 pixels right of and 100 below the main window's corner, or centred on the screen
    // when that leaves less than 100 pixels to the right or 80 below.
    static QPoint placement(const QRect& mainWindow, const QSize& size, const QRect& screen);
    void placeBeside(QWidget* mainWindow);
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
    QLabel* isrcLabel() const { return isrc_; }
    QLabel* catalogueLabel() const { return catalogue_; }
    QLabel* pregapLabel() const { return pregap_; }
    QSlider* positionSlider() const { return slider_; }

    // Stops the window's player, as its Stop button does.
    void stopPlaying();

  signals:
    // The drive is about to play for the window.
    void aboutToPlay();
    // Apply took the edits over into the row and computed the estimates again.
    void rowApplied(int row);

  protected:
    void reject() override;

  private:
    void show();
    void takeTypedTimes();
    void apply();
    QVBoxLayout* secondButtons(QLineEdit* field, bool start);

    ProgramShell& shell_;
    ReadMethodPlayerDrive drive_;
    TrackProperties values_;
    // The analog mode's silent playing is explained once a window.
    bool analogToldOnce_ = false;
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
    QLabel* isrcCaption_ = nullptr;
    QLabel* isrc_ = nullptr;
    QLabel* catalogueCaption_ = nullptr;
    QLabel* catalogue_ = nullptr;
    QLabel* pregapCaption_ = nullptr;
    QLabel* pregap_ = nullptr;
    QSlider* slider_ = nullptr;
    QTimer timer_;
};

}  // namespace ps::gui
