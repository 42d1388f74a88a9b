#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <array>

#include "app/access_settings.h"

namespace ps {
class ProgramShell;
}

namespace ps::gui {

// "CD-ROM access method:": the pages of the three ways of reading a disc, each with the
// box that chooses it on its tab, and "Info" when none can be used. The unit and the
// speed list act on the drive at once; everything else waits for OK.
class AccessPanel final : public QGroupBox {
    Q_OBJECT
  public:
    enum Page { AspiPage, MscdexPage, AnalogPage, InfoPage };

    AccessPanel(ProgramShell& shell, QWidget* parent);
    void applyTexts();
    // Each opening: the read method's state and the settings record.
    void fill();
    // The values shown.
    AccessSettingsForm form() const;
    // OK: into the record and the read method; true when the track list must be
    // refreshed.
    bool apply();
    // Cancel: the unit shown at the opening becomes the drive again.
    void cancel();
    // After the window has closed, OK or not: the speed shown goes to the drive.
    void afterClose();

    QTabWidget* pages() const { return pages_; }
    QCheckBox* markBox(Page page) const { return marks_[page]; }
    QComboBox* aspiUnits() const { return aspiUnit_; }
    QComboBox* ripMethods() const { return ripMethod_; }
    QComboBox* speeds() const { return speed_; }
    QComboBox* driveTypes() const { return driveType_; }
    QRadioButton* detectedSpeeds() const { return detected_; }
    QRadioButton* allSpeeds() const { return all_; }
    QComboBox* blocks() const { return frames_; }
    QComboBox* overlap() const { return overlap_; }
    QComboBox* analogUnits() const { return analogUnit_; }
    QComboBox* inputCards() const { return inputCard_; }
    QSlider* volume() const { return volume_; }
    QCheckBox* mute() const { return mute_; }
    QLineEdit* readOffset() const { return readOffset_; }
    QLabel* readOffsetLabel() const { return readOffsetLabel_; }
    QPushButton* findOffset() const { return findOffset_; }
    // The read offset typed is a whole number of samples within the range; otherwise a box
    // says so, the field gets the focus and the window must stay open.
    bool checkReadOffset();

  private:
    void choose(int mode);
    void rebuildSpeeds();
    void followShowChoice();
    // "Find read offset...": the search with a progress window, then the offer to take it.
    void findReadOffset();

    ProgramShell& shell_;
    AccessSituation situation_;
    int chosenMode_ = -1;
    int openedUnit_ = -1;
    // The drive rows shown at the opening; a drive not set yet shows as the first one.
    int openedMscdexRow_ = 0;
    int openedAnalogRow_ = 0;
    // The speed list and choice at the opening, which Cancel puts back.
    SpeedList openedSpeeds_;
    int openedSpeed_ = 0;
    SpeedList speedList_;
    bool filling_ = false;

    QTabWidget* pages_ = nullptr;
    std::array<QCheckBox*, 3> marks_{};
    std::array<QLabel*, 3> unitLabels_{};
    QComboBox* aspiUnit_ = nullptr;
    QLabel* ripMethodLabel_ = nullptr;
    QComboBox* ripMethod_ = nullptr;
    QLabel* speedLabel_ = nullptr;
    QComboBox* speed_ = nullptr;
    QLabel* showLabel_ = nullptr;
    QRadioButton* detected_ = nullptr;
    QRadioButton* all_ = nullptr;
    QLabel* typeLabel_ = nullptr;
    QComboBox* driveType_ = nullptr;
    QPushButton* detect_ = nullptr;
    QComboBox* mscdexUnit_ = nullptr;
    QLabel* framesLabel_ = nullptr;
    QComboBox* frames_ = nullptr;
    QLabel* overlapLabel_ = nullptr;
    QComboBox* overlap_ = nullptr;
    QComboBox* analogUnit_ = nullptr;
    QLabel* inputCardLabel_ = nullptr;
    QComboBox* inputCard_ = nullptr;
    QGroupBox* volumeGroup_ = nullptr;
    QRadioButton* setTo_ = nullptr;
    QRadioButton* dontChange_ = nullptr;
    QSlider* volume_ = nullptr;
    QLabel* volumeValue_ = nullptr;
    QCheckBox* mute_ = nullptr;
    QPushButton* help_ = nullptr;
    QLabel* unreachable_ = nullptr;  // why a drive the system shows is not listed
    QLabel* readOffsetLabel_ = nullptr;
    QLineEdit* readOffset_ = nullptr;
    QPushButton* findOffset_ = nullptr;
};

}  // namespace ps::gui
