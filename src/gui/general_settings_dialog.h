#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <map>
#include <optional>
#include <string>

#include "app/general_settings.h"

namespace ps {
class ProgramShell;
}

namespace ps::gui {

class AccessPanel;

// A number field with its up-down: the arrows (and the Up and Down keys) step the number,
// leaving the field applies the field's rule to what was typed.
class UpDownField final : public QWidget {
    Q_OBJECT
  public:
    UpDownField(NumberField::Kind kind, QWidget* parent);
    QLineEdit* edit() const { return edit_; }
    QString text() const { return edit_->text(); }
    void setText(const QString& text) { edit_->setText(text); }
    void step(int direction);
    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    NumberField::Kind kind_;
    QLineEdit* edit_ = nullptr;
    QToolButton* up_ = nullptr;
    QToolButton* down_ = nullptr;
    QString entered_;
};

// "Select Directory": a path field over a tree of the directories. OK takes a directory
// the program can enter, or creates it when the user agrees.
class SelectDirectoryDialog final : public QDialog {
    Q_OBJECT
  public:
    SelectDirectoryDialog(ProgramShell& shell, QWidget* parent);
    void applyTexts();
    // Shows `directory` and runs modally, 9 pixels right and 100 below the settings
    // window's corner. The accepted directory as a full path, or nothing.
    std::optional<QString> choose(const QString& directory, QWidget* settingsWindow);

    QLineEdit* pathField() const { return path_; }
    QTreeView* tree() const { return tree_; }
    QPushButton* okButton() const { return ok_; }

  private:
    void okClicked();

    ProgramShell& shell_;
    QLineEdit* path_ = nullptr;
    QTreeView* tree_ = nullptr;
    QFileSystemModel* model_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QString accepted_;
};

// "General Settings": the destination directory and the six pages over the settings
// record. Each opening fills the controls from the record; only OK writes them back.
class GeneralSettingsDialog final : public QDialog {
    Q_OBJECT
  public:
    GeneralSettingsDialog(ProgramShell& shell, QWidget* parent);
    void applyTexts();
    // Fills, places at the main window (68 right, 80 down) and runs modally; true when
    // OK applied the values.
    bool openSettings(QWidget* mainWindow);
    // OK changed the access method or its drive: the track list must be refreshed.
    bool refreshNeeded() const { return refreshNeeded_; }
    AccessPanel* accessPanel() const { return access_; }
    // The values the controls hold.
    GeneralSettingsForm form() const;

    QTabWidget* pages() const { return pages_; }
    QLineEdit* directoryField() const { return directory_; }
    QListWidget* namingList() const { return naming_; }
    QLineEdit* patternField() const { return pattern_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* infoButton() const { return info_; }
    QDialog* infoWindow() const { return infoWindow_; }
    SelectDirectoryDialog* selectDirectory() const { return selectDirectory_; }
    // The check boxes and number fields by their text keys ("LeadSilGen", "StartOffGen").
    QCheckBox* box(const char* key) const;
    UpDownField* number(const char* key) const;
    QComboBox* soundCardList() const { return soundCard_; }
    QComboBox* ripModeList() const { return ripMode_; }
    QComboBox* gapList() const { return gaps_; }
    QToolButton* namingUpButton() const { return namingUp_; }
    QToolButton* namingDownButton() const { return namingDown_; }

  protected:
    void done(int result) override;

  private:
    QCheckBox* addBox(const char* key, QWidget* page);
    UpDownField* addNumber(const char* key, NumberField::Kind kind, QWidget* page);
    QWidget* makeNamingPage();
    QWidget* makeSilencePage();
    QWidget* makeOffsetPage();
    QWidget* makeTimePage();
    QWidget* makeMiscPage();
    QWidget* makeMoreMiscPage();
    void fill(const GeneralSettingsForm& form);
    // The playback cards, the current one chosen; "None", disabled, without any.
    void fillPlaybackCards();
    void showNaming(const NamingList& list, int selected);
    NamingList naming() const;
    void moveNaming(int step);
    // The rules that enable one control by another.
    void followSwitches();
    void okClicked();
    void showInfo();
    void browse();

    ProgramShell& shell_;
    QLabel* directoryLabel_ = nullptr;
    QLineEdit* directory_ = nullptr;
    QPushButton* browse_ = nullptr;
    QTabWidget* pages_ = nullptr;
    QLabel* namingLabel_ = nullptr;
    QListWidget* naming_ = nullptr;
    QToolButton* namingUp_ = nullptr;
    QToolButton* namingDown_ = nullptr;
    QLineEdit* pattern_ = nullptr;
    QPushButton* info_ = nullptr;
    QLabel* subDirsLabel_ = nullptr;
    QLabel* silenceHeading_ = nullptr;
    QLabel* soundCardLabel_ = nullptr;
    QComboBox* soundCard_ = nullptr;
    QComboBox* ripMode_ = nullptr;
    QComboBox* gaps_ = nullptr;
    int openedCard_ = -1;  // the card chosen when the window opened
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPointer<QDialog> infoWindow_;
    QLabel* infoText_ = nullptr;
    QPushButton* infoOk_ = nullptr;
    SelectDirectoryDialog* selectDirectory_ = nullptr;
    AccessPanel* access_ = nullptr;
    bool refreshNeeded_ = false;
    std::map<std::string, QCheckBox*> boxes_;
    std::map<std::string, UpDownField*> numbers_;
    // Labels beside the fields, by text key (several keys show twice).
    std::multimap<std::string, QLabel*> labels_;
    // SendStartUnit has no control of its own; it passes through unchanged.
    bool sendStartUnit_ = false;
};

}  // namespace ps::gui
