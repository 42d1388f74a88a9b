#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "audio/file_tools.h"
#include "i18n/text_table.h"

namespace ps::gui {

// What the two tool windows share: a progress bar with its "%d%%", a start button that
// stops while the work runs, and a close that stops the work first. The work runs inside
// the button's click with the window's pump, so the window stays usable meanwhile.
class FileToolDialog : public QDialog, public FileToolProgress {
    Q_OBJECT
  public:
    FileToolDialog(const TextTable& texts, QWidget* parent);

    bool running() const { return running_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* closeButton() const { return close_; }
    QProgressBar* progressBar() const { return progressBar_; }
    QLabel* percentLabel() const { return percent_; }

    // Stops the work first when it runs; the window closes when it has ended.
    void reject() override;

    // FileToolProgress
    void progress(int percent) override;
    bool stopRequested() override { return stop_; }

  protected:
    const TextTable& texts_;
    QPushButton* start_ = nullptr;
    QPushButton* close_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QLabel* percent_ = nullptr;

    // The window's start and close buttons and its progress row (made by the window's
    // layout, so each window orders them its own way).
    void makeCommonControls();
    void applyCommonTexts();
    // Runs `work` with the start button as its stop button.
    void run(const std::function<void()>& work);
    // Whether the start button may start, when nothing runs.
    virtual bool canStart() const = 0;
    virtual void startClicked() = 0;
    void updateStartButton();
    void closeEvent(QCloseEvent* event) override;

  private:
    bool running_ = false;
    bool stop_ = false;
    bool closeAfterRun_ = false;
};

// "Calculate checksum": the audio checksum of a wave file, as a rip computes it.
class ChecksumDialog final : public FileToolDialog {
    Q_OBJECT
  public:
    ChecksumDialog(const TextTable& texts, QWidget* parent);
    void applyTexts();
    // Shows the window modally, 20 pixels right and 140 below the main window's corner,
    // with the CD player number of the loaded disc (0: none known).
    void openFor(std::uint32_t discNumber, QWidget* mainWindow);
    // Shows the file's size and clears the result, as choosing a file does.
    void setFile(const QString& path);

    QLineEdit* fileField() const { return file_; }
    QPushButton* browseButton() const { return browse_; }
    QLabel* sizeLine() const { return size_; }
    QLineEdit* resultField() const { return result_; }
    QLineEdit* discField() const { return disc_; }

  protected:
    bool canStart() const override;
    void startClicked() override;

  private:
    void browse();

    QLineEdit* file_ = nullptr;
    QPushButton* browse_ = nullptr;
    QLabel* size_ = nullptr;
    QLabel* fileLabel_ = nullptr;
    QLabel* resultLabel_ = nullptr;
    QLineEdit* result_ = nullptr;
    QLabel* discLabel_ = nullptr;
    QLineEdit* disc_ = nullptr;
    std::uint32_t discNumber_ = 0;
};

// "Compare two files": lines two rips up and lists the bytes around the first
// difference.
class CompareDialog final : public FileToolDialog {
    Q_OBJECT
  public:
    CompareDialog(const TextTable& texts, QWidget* parent);
    void applyTexts();
    // Shows the window modally, 25 pixels right and 100 below the main window's corner.
    void openFrom(QWidget* mainWindow);
    void setFiles(const QString& first, const QString& second);

    QLineEdit* firstField() const { return first_; }
    QLineEdit* secondField() const { return second_; }
    QPushButton* firstBrowseButton() const { return browseFirst_; }
    QPushButton* secondBrowseButton() const { return browseSecond_; }
    QLabel* sizeLine() const { return size_; }
    QLabel* offsetLine() const { return offset_; }
    QTreeWidget* list() const { return list_; }
    // The list's lines as the comparison gave them.
    QStringList lines() const;

  protected:
    bool canStart() const override;
    void startClicked() override;
    void offsetFound(std::int64_t offset) override;

  private:
    void browse(QLineEdit* field);
    void showSizes();
    void showOffsetCaption();
    void showLines(const std::vector<std::string>& lines, int selected);

    QLabel* firstLabel_ = nullptr;
    QLabel* secondLabel_ = nullptr;
    QLineEdit* first_ = nullptr;
    QLineEdit* second_ = nullptr;
    QPushButton* browseFirst_ = nullptr;
    QPushButton* browseSecond_ = nullptr;
    QLabel* size_ = nullptr;
    QLabel* offset_ = nullptr;
    QTreeWidget* list_ = nullptr;
};

}  // namespace ps::gui
