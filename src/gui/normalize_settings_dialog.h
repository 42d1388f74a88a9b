#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTreeWidget>
#include <map>
#include <string>
#include <vector>

#include "app/normalize_settings.h"
#include "audio/normalizer.h"
#include "gui/preview_dialog.h"

namespace ps {
class ProgramShell;
}

namespace ps::gui {

class GuiChosenFilesUi;
class UpDownField;

// The normalization settings: a simple layout for the simple engine with "Normalize a
// wave file right now", and an advanced one with the batch list whose "&Test" and
// "&Modify" use the values shown before they are stored. Only OK stores them.
class NormalizeSettingsDialog final : public QDialog, public NormalizeProgress {
    Q_OBJECT
  public:
    NormalizeSettingsDialog(ProgramShell& shell, GuiChosenFilesUi& chosenFiles, QWidget* parent);
    void applyTexts();
    // Fills from the record, places at the main window and runs modally; true after OK.
    bool openSettings(QWidget* mainWindow);
    // The values the controls hold.
    NormalizeSettingsForm form() const;

    // Adds files to the top of the batch list, checked, as "&Add..." does.
    void addFiles(const QStringList& paths);
    // "Normalize a wave file right now" after its file dialog.
    void normalizeNow(const QStringList& paths);
    bool running() const { return running_; }

    bool advancedShown() const;
    QPushButton* layoutButton() const { return layout_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* button(const char* key) const;
    // The `which`-th label of a text key, in the order the window made them.
    QLabel* label(const char* key, int which = 0) const;
    QCheckBox* box(const char* key) const;
    QRadioButton* radio(const char* key) const;
    UpDownField* number(const char* name) const;
    QSlider* slider() const { return slider_; }
    QLabel* sliderValue() const { return sliderValue_; }
    QTreeWidget* batchList() const { return list_; }
    QProgressBar* progressBar() const { return progress_; }

    // NormalizeProgress
    void stage(Stage stage, const std::string& fileName, int index, int count) override;
    void progress(int percent, std::int64_t elapsedMs) override;
    bool stopRequested() override { return abort_; }

    // Cancel; while a batch runs it stops the batch first and closes when it has ended.
    void reject() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    // A click on a condition's "Lower than", "Or" or "Higher than" toggles its box.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* makeSimplePage();
    QWidget* makeAdvancedPage();
    QCheckBox* addBox(const char* key, const char* name, QWidget* parent);
    QRadioButton* addRadio(const char* key, QWidget* parent);
    UpDownField* addNumber(const char* name, QWidget* parent);
    QLabel* addLabel(const char* key, QWidget* parent);
    void toggleOnClick(QLabel* label, QCheckBox* box);
    QPushButton* addButton(const char* key, QWidget* parent);
    // Fields and boxes shown in both layouts hold the same value.
    void twin(UpDownField* a, UpDownField* b);
    void twin(QCheckBox* a, QCheckBox* b);
    void fill(const NormalizeSettingsForm& form);
    void showLayout(bool advanced);
    void followRules();
    void followList();
    void chooseFiles(bool forBatch);
    void runBatch(bool apply);
    void lockForBatch(bool locked);

    ProgramShell& shell_;
    GuiChosenFilesUi& chosenFiles_;
    QStackedWidget* pages_ = nullptr;
    QWidget* simplePage_ = nullptr;
    QWidget* advancedPage_ = nullptr;
    QWidget* advancedSettings_ = nullptr;
    QGroupBox* compressionGroup_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* sliderValue_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* percent_ = nullptr;
    QPushButton* layout_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    std::map<std::string, QCheckBox*> boxes_;
    std::map<std::string, QRadioButton*> radios_;
    std::map<std::string, UpDownField*> numbers_;
    std::map<std::string, QPushButton*> buttons_;
    std::multimap<std::string, QLabel*> labels_;
    std::map<QObject*, QCheckBox*> conditionLabels_;
    bool advanced_ = false;
    bool running_ = false;
    bool abort_ = false;
    // The last file the batch analysed, for "&Preview".
    std::string previewPath_;
    AdvancedParameters previewParameters_;
    PreviewDialog::Choices previewChoices_;
    bool closeAfterRun_ = false;
    bool filling_ = false;
    QString lastDirectory_;
};

}  // namespace ps::gui
