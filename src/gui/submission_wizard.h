#pragma once

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cddb/cddb_submission.h"

namespace ps {
class ProgramShell;
class Clock;
class NetworkService;
}  // namespace ps

namespace ps::gui {

// The CDDB categories the wizard offers; each lower-cases to the protocol's name.
const std::vector<const char*>& cddbCategoryCaptions();

// Whether a text counts as blank: compared with seven spaces by unsigned character code,
// equal or less on the first page (`orEqual`), only less on the track page.
bool blankForSubmission(const std::string& text, bool orEqual);
// "Track 3", "track03" or the default name followed by a number above 0.
bool defaultTrackName(const std::string& text, const std::string& defaultName);

// "CDDB Disc Submit": four pages that check the disc's names, build the entry and send it.
// The window lives for the whole run, so what the user typed stays for the next opening;
// names changed in the main window since the last opening, a new CDDB entry and another
// disc replace it.
class SubmissionWizard final : public QDialog {
    Q_OBJECT
  public:
    SubmissionWizard(ProgramShell& shell, NetworkService& network, Clock& clock, QWidget* parent);
    // Opens the wizard at page 1. `lastEntry` is the CDDB entry last applied, with a number
    // that changes with every new entry.
    void run(const CddbEntry* lastEntry, int entryNumber);

    QLineEdit* artistEdit() const { return artist_; }
    QLineEdit* albumEdit() const { return album_; }
    QComboBox* categoryList() const { return category_; }
    QTableWidget* grid() const { return grid_; }
    QLineEdit* emailEdit() const { return email_; }
    QPushButton* nextButton() const { return next_; }
    QPushButton* submitButton() const { return submit_; }
    QToolButton* clearButton() const { return clear_; }
    QPlainTextEdit* extendedDiscEdit() const { return extendedDisc_; }
    int page() const { return pages_->currentIndex() + 1; }
    const std::string& answer() const { return answer_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Brings the fields up to date with the disc before an opening.
    void prepare(const CddbEntry* lastEntry, int entryNumber);
    void fillGrid();
    // The entry's category and extended data into their fields.
    void fillEntryData(const CddbEntry& entry);
    void clearList();
    // Moves the grid's current cell `by` rows, editing the new cell when `edit` is set.
    void moveRow(int by, bool edit);
    void showPage(int page);
    void next();
    void back();
    void sendSubmission();
    void exportToTrackList();
    void toDifferentArtists();
    void joinArtists();
    void rowChosen();
    std::string cell(int row, int column) const;
    bool warn(const char* key, const char* titleKey, int number = 0);

    ProgramShell& shell_;
    NetworkService& network_;
    Clock& clock_;
    int trackCount_ = 0;
    QStackedWidget* pages_ = nullptr;
    QLineEdit* artist_ = nullptr;
    QLineEdit* album_ = nullptr;
    QComboBox* category_ = nullptr;
    QPlainTextEdit* extendedDisc_ = nullptr;
    QRadioButton* same_ = nullptr;
    QRadioButton* different_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QToolButton* clear_ = nullptr;
    QLabel* trackInfoLabel_ = nullptr;
    QPlainTextEdit* extendedTrack_ = nullptr;
    std::vector<std::string> extendedTracks_;
    int shownRow_ = -1;
    QLineEdit* email_ = nullptr;
    QLabel* answerLabel_ = nullptr;
    QPushButton* export_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* submit_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* ok_ = nullptr;
    std::string answer_;
    // What the fields were last filled from, to tell the user's typing from changes
    // made elsewhere.
    std::uint32_t filledDisc_ = 0;
    int filledTracks_ = -1;
    int filledEntry_ = -1;
    std::optional<std::string> filledArtist_;
    std::optional<std::string> filledAlbum_;
    std::vector<std::optional<std::string>> filledTitles_;
};

}  // namespace ps::gui
