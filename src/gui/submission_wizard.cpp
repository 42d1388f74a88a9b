/*
 * Runs a four-page wizard that sends the disc's names to the CDDB server: disc artist, album,
 * category and extended data, then a grid of track titles with extended text per track, then the
 * e-mail address and Submit, and last the server's answer. prepare fills the fields from the disc
 * and from a CDDB entry, and the filled* members remember what was last put in each one, so that a
 * reopened wizard keeps the user's edits unless the disc or the source value changed. next and
 * back check the fields before changing page. In different-artists mode the titles are split into
 * an artist column and a title column, and joinArtists joins them again with " / " when the mode
 * is left or the window finishes. sendSubmission takes a revision number and puts the previous one
 * back on every failure.
 */
#include "gui/submission_wizard.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "app/program_shell.h"
#include "cddb/cdplayer_ini.h"
#include "cddb/disc_id.h"
#include "gui/cddb_windows.h"
#include "gui/gui_texts.h"
#include "gui/message_box.h"
#include "i18n/character_set.h"

namespace ps::gui {

namespace {

// c_str() ends the text at its first NUL byte.
QString fromName(const std::string& text) {
    return QString::fromUtf8(text.c_str());
}
std::string bytes(const QString& text) {
    return text.toUtf8().toStdString();
}

// Only ASCII A to Z are lowered ('A' 65 becomes 'a' 97). Other bytes, and so every byte of a UTF-8
// sequence, stay as they are.
std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    return text;
}

// Only spaces and tabs are removed. A text of nothing but these gives an empty string, for example
// "  ab \t" gives "ab".
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

// The combo box puts its "choose" prompt at index 0, so combo index i + 1 is captions[i]. The
// submission sends the caption lowercased, for example "Newage" as "newage".
const std::vector<const char*>& cddbCategoryCaptions() {
    static const std::vector<const char*> captions = {"Blues",  "Classical", "Country",   "Data",
                                                      "Folk",   "Jazz",      "Misc",      "Newage",
                                                      "Reggae", "Rock",      "Soundtrack"};
    return captions;
}

// Compares byte by byte with seven spaces. Empty text, up to six spaces, and text whose first byte
// that differs is below a space (a tab) all count as blank. Exactly seven spaces counts as blank
// only with orEqual. Eight spaces, or "      a", sort above and pass.
bool blankForSubmission(const std::string& text, bool orEqual) {
    const int order = text.compare("       ");
    return orEqual ? order <= 0 : order < 0;
}

// True when the text, ignoring ASCII case, starts with "track" or with the default name, followed
// by any spaces and a positive number. "Track 03" gives value 3 and true, while "Track 0" and
// "Tracking" give false. What follows the digits is not looked at, and at most nine digits are
// read so the value stays within a 32-bit long.
bool defaultTrackName(const std::string& text, const std::string& defaultName) {
    const std::string lower = lowerCase(text);
    for (const std::string& prefix : {std::string("track"), lowerCase(defaultName)}) {
        if (prefix.empty() || lower.rfind(prefix, 0) != 0) {
            continue;
        }
        std::size_t at = prefix.size();
        while (at < lower.size() && lower[at] == ' ') {
            ++at;
        }
        long value = 0;
        std::size_t digits = 0;
        while (at < lower.size() && lower[at] >= '0' && lower[at] <= '9' && digits < 9) {
            value = value * 10 + (lower[at++] - '0');
            ++digits;
        }
        if (digits > 0 && value > 0) {
            return true;
        }
    }
    return false;
}

// The four pages go into pages_ in order, so page n is stack index n - 1 (see showPage).
SubmissionWizard::SubmissionWizard(ProgramShell& shell, NetworkService& network, Clock& clock,
                                   QWidget* parent)
    : QDialog(parent), shell_(shell), network_(network), clock_(clock) {
    setObjectName("SubmissionWizard");
    const TextTable& texts = shell.texts;
    setWindowTitle(uiText(texts, "CaptionSubmit"));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(uiText(texts, "WizSubmit"), this);
    layout->addWidget(heading);
    pages_ = new QStackedWidget(this);
    layout->addWidget(pages_, 1);

    // Page 1: the disc.
    auto* disc = new QWidget(pages_);
    auto* discLayout = new QVBoxLayout(disc);
    auto* introduction = new QLabel(uiText(texts, "Text1Submit"), disc);
    introduction->setWordWrap(true);
    discLayout->addWidget(introduction);
    artist_ = new QLineEdit(disc);
    artist_->setObjectName("SubmissionArtist");
    album_ = new QLineEdit(disc);
    album_->setObjectName("SubmissionAlbum");
    category_ = new QComboBox(disc);
    category_->setObjectName("SubmissionCategory");
    // Index 0 is the prompt, which next() refuses as a category.
    category_->addItem(uiText(texts, "ChooseSubmit"));
    for (const char* caption : cddbCategoryCaptions()) {
        category_->addItem(QString::fromUtf8(caption));
    }
    extendedDisc_ = new QPlainTextEdit(disc);
    const auto labelled = [&](const char* key, QWidget* field) {
        auto* label = new QLabel(uiText(texts, key), disc);
        label->setBuddy(field);
        discLayout->addWidget(label);
        discLayout->addWidget(field);
    };
    labelled("ArtistSubmit", artist_);
    labelled("AlbumSubmit", album_);
    labelled("CatSubmit", category_);
    labelled("AddDiscSubmit", extendedDisc_);
    same_ = new QRadioButton(uiText(texts, "SameSubmit"), disc);
    same_->setObjectName("SubmissionSameArtist");
    different_ = new QRadioButton(uiText(texts, "DiffSubmit"), disc);
    same_->setChecked(true);
    discLayout->addWidget(same_);
    discLayout->addWidget(different_);
    pages_->addWidget(disc);

    // Page 2: the tracks.
    auto* tracks = new QWidget(pages_);
    auto* trackLayout = new QVBoxLayout(tracks);
    trackLayout->addWidget(new QLabel(uiText(texts, "CheckSubmit"), tracks));
    // The grid starts with no rows. fillGrid sizes it when prepare sees a new disc.
    grid_ = new QTableWidget(0, 2, tracks);
    grid_->setObjectName("SubmissionGrid");
    grid_->setHorizontalHeaderLabels({QStringLiteral(" #"), uiText(texts, "Track2Submit")});
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    clear_ = new QToolButton(tracks);
    clear_->setObjectName("SubmissionClear");
    clear_->setToolTip(uiText(texts, "ClearSubmit"));
    clear_->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
    connect(clear_, &QToolButton::clicked, this, &SubmissionWizard::clearList);
    auto* clearRow = new QHBoxLayout();
    clearRow->addStretch(1);
    clearRow->addWidget(clear_);
    trackLayout->addLayout(clearRow);
    trackLayout->addWidget(grid_, 3);
    trackInfoLabel_ = new QLabel(uiText(texts, "AddTrackSubmit"), tracks);
    extendedTrack_ = new QPlainTextEdit(tracks);
    trackInfoLabel_->setBuddy(extendedTrack_);
    trackLayout->addWidget(trackInfoLabel_);
    trackLayout->addWidget(extendedTrack_, 1);
    // Each change of the current cell goes through rowChosen, which stores the extended text of
    // the row being left.
    connect(grid_, &QTableWidget::currentCellChanged, this, &SubmissionWizard::rowChosen);
    pages_->addWidget(tracks);

    // Page 3: ready.
    auto* ready = new QWidget(pages_);
    auto* readyLayout = new QVBoxLayout(ready);
    readyLayout->addWidget(new QLabel(uiText(texts, "ReadySubmit"), ready));
    auto* refusalNote = new QLabel(uiText(texts, "FillInSubmit"), ready);
    refusalNote->setWordWrap(true);
    readyLayout->addWidget(refusalNote);
    // The address comes from the settings, and a successful check in sendSubmission stores it back
    // there.
    email_ = new QLineEdit(fromName(shell.settings.E_MailAdress), ready);
    email_->setObjectName("SubmissionEmail");
    auto* emailLabel = new QLabel(uiText(texts, "EMailCDDBSet"), ready);
    emailLabel->setBuddy(email_);
    readyLayout->addWidget(emailLabel);
    readyLayout->addWidget(email_);
    auto* connectText = new QLabel(uiText(texts, "ConnSubmit"), ready);
    connectText->setWordWrap(true);
    readyLayout->addWidget(connectText);
    submit_ = new QPushButton(uiText(texts, "SubSubmit"), ready);
    submit_->setObjectName("SubmissionSubmit");
    readyLayout->addWidget(submit_);
    readyLayout->addStretch(1);
    connect(submit_, &QPushButton::clicked, this, &SubmissionWizard::sendSubmission);
    pages_->addWidget(ready);

    // Page 4: the answer.
    auto* finished = new QWidget(pages_);
    auto* finishedLayout = new QVBoxLayout(finished);
    finishedLayout->addWidget(new QLabel(uiText(texts, "FinSubmit"), finished));
    auto* answerText = new QLabel(uiText(texts, "AnswerSubmit"), finished);
    answerText->setWordWrap(true);
    finishedLayout->addWidget(answerText);
    answerLabel_ = new QLabel(finished);
    answerLabel_->setObjectName("SubmissionAnswer");
    answerLabel_->setWordWrap(true);
    finishedLayout->addWidget(answerLabel_);
    finishedLayout->addStretch(1);
    pages_->addWidget(finished);

    auto* buttons = new QHBoxLayout();
    export_ = new QPushButton(uiText(texts, "Btn1Submit"), this);
    back_ = new QPushButton(uiText(texts, "Btn2Submit").trimmed(), this);
    back_->setObjectName("SubmissionBack");
    next_ = new QPushButton(uiText(texts, "Btn3Submit").trimmed(), this);
    next_->setObjectName("SubmissionNext");
    cancel_ = new QPushButton(uiText(texts, "CancelBtn").trimmed(), this);
    ok_ = new QPushButton(uiText(texts, "OKBtn").trimmed(), this);
    auto* help = new QPushButton(uiText(texts, "Btn4Submit").trimmed(), this);
    help->setObjectName("SubmissionHelp");
    buttons->addWidget(export_);
    buttons->addStretch(1);
    for (QPushButton* button : {back_, next_, cancel_, ok_, help}) {
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    connect(export_, &QPushButton::clicked, this, &SubmissionWizard::exportToTrackList);
    connect(back_, &QPushButton::clicked, this, &SubmissionWizard::back);
    connect(next_, &QPushButton::clicked, this, &SubmissionWizard::next);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this,
            [this] { openHelpInBrowser(this, shell_.helpPage("naming.html"), shell_.texts); });
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    // Any way of finishing returns the grid to two columns, so that prepare and the next run
    // compare and write whole titles in column 1.
    connect(this, &QDialog::finished, this, [this] { joinArtists(); });
    // Enter moves between the fields instead of pressing a button; where a field leaves
    // it to the window, it goes on to the next page.
    for (QPushButton* button : {export_, back_, next_, cancel_, ok_, submit_, help}) {
        button->setAutoDefault(false);
    }
    next_->setDefault(true);
    resize(520, 420);
}

// Resets the grid to two columns, numbered "01", "02" and so on. The number cells are only
// enabled, so they cannot be selected or edited, and every title starts empty.
void SubmissionWizard::fillGrid() {
    grid_->setColumnCount(2);
    grid_->setHorizontalHeaderLabels({QStringLiteral(" #"), uiText(shell_.texts, "Track2Submit")});
    grid_->setRowCount(trackCount_);
    for (int i = 0; i < trackCount_; ++i) {
        auto* number = new QTableWidgetItem(QString::asprintf("%02d", i + 1));
        number->setFlags(Qt::ItemIsEnabled);
        grid_->setItem(i, 0, number);
        grid_->setItem(i, 1, new QTableWidgetItem());
    }
}

// The disc counts as the same while cdPlayerNumber and lastTrack are unchanged. For a new disc
// everything typed is dropped, and the kept entry of an earlier run is used when no unused entry
// of this run was given.
void SubmissionWizard::prepare(const CddbEntry* lastEntry, int entryNumber) {
    const DiscRecord& disc = shell_.disc;
    if (disc.cdPlayerNumber != filledDisc_ || disc.lastTrack != filledTracks_) {
        // Another disc: nothing typed for the previous one applies.
        filledDisc_ = disc.cdPlayerNumber;
        filledTracks_ = disc.lastTrack;
        // A negative lastTrack gives an empty grid.
        trackCount_ = std::max(disc.lastTrack, 0);
        fillGrid();
        extendedTracks_.assign(static_cast<std::size_t>(trackCount_), std::string());
        extendedDisc_->clear();
        extendedTrack_->clear();
        category_->setCurrentIndex(0);
        shownRow_ = -1;
        filledArtist_.reset();
        filledAlbum_.reset();
        filledTitles_.assign(static_cast<std::size_t>(trackCount_), std::nullopt);
        if (lastEntry == nullptr || entryNumber == filledEntry_) {
            // No entry of this run for the disc: the one a query of an earlier run read.
            const std::uint32_t discId =
                computeCddbDiscId(cddbDiscLayout(*shell_.readMethod), shell_.cddbNumbers);
            if (const std::optional<CddbEntry> kept = shell_.keptCddbEntry(discId, trackCount_)) {
                fillEntryData(*kept);
            }
        }
    } else {
        // Same disc: columns are joined first, so that the titles compared and written below stand
        // in column 1 as whole titles.
        joinArtists();
    }
    // An empty optional never equals a value, so after a reset every field is written once. Later,
    // a field changes only when its source value changed, and the user's edit stays otherwise.
    const auto follow = [](QLineEdit* field, std::optional<std::string>& filled,
                           const std::string& now) {
        if (filled != now) {
            field->setText(fromName(now));
            filled = now;
        }
    };
    follow(artist_, filledArtist_, disc.artist);
    follow(album_, filledAlbum_, disc.album);
    // Only tracks that have a row in the list and fall within the grid get a title from the disc.
    for (std::size_t row = 0; row < disc.rows.size(); ++row) {
        const int track = disc.rows[row];
        if (track < 1 || track > trackCount_) {
            continue;
        }
        const std::string name = disc.submissionTitle(track);
        std::optional<std::string>& filled = filledTitles_[static_cast<std::size_t>(track - 1)];
        if (filled != name) {
            grid_->item(track - 1, 1)->setText(fromName(name));
            filled = name;
        }
    }
    // filledEntry_ keeps the number of the last entry applied, so a later run with the same entry
    // does not overwrite what was typed since.
    if (lastEntry != nullptr && entryNumber != filledEntry_) {
        // A new entry brings the titles as the server wrote them, before the file-name
        // replacement, and its category and extended data.
        filledEntry_ = entryNumber;
        // At most kMaxTitles rows take the server's titles, and longer grids keep their other
        // titles.
        for (int i = 0; i < trackCount_ && i < static_cast<int>(CddbEntry::kMaxTitles); ++i) {
            grid_->item(i, 1)->setText(fromName(lastEntry->titles[static_cast<std::size_t>(i)]));
        }
        fillEntryData(*lastEntry);
    }
    email_->setText(fromName(shell_.settings.E_MailAdress));
    // Each run starts in same-artist mode, which fits the two-column grid prepared above.
    same_->setChecked(true);
}

// MatchFixedString matches without regard to case. A category not in the list gives -1, which
// becomes index 0, the prompt, so the user must choose one again.
void SubmissionWizard::fillEntryData(const CddbEntry& entry) {
    for (int i = 0; i < trackCount_ && i < static_cast<int>(CddbEntry::kMaxTitles); ++i) {
        extendedTracks_[static_cast<std::size_t>(i)] =
            entry.extendedTracks[static_cast<std::size_t>(i)];
    }
    extendedDisc_->setPlainText(fromName(entry.extendedDisc));
    const int found = category_->findText(fromName(entry.category), Qt::MatchFixedString);
    category_->setCurrentIndex(std::max(found, 0));
    // -1 stops the next rowChosen from storing the old editor text over the extended track texts
    // just loaded.
    shownRow_ = -1;
}

// Fills the fields, opens on page 1 with the first title current, places the window below the
// owner's top and blocks in exec() until it is closed.
void SubmissionWizard::run(const CddbEntry* lastEntry, int entryNumber) {
    prepare(lastEntry, entryNumber);
    showPage(1);
    if (trackCount_ > 0) {
        grid_->setCurrentCell(0, 1);
    }
    if (QWidget* owner = parentWidget()) {
        adjustSize();
        const QScreen* screen = owner->screen();
        move(placedBelowOwnerTop(owner->frameGeometry(), frameGeometry().size(),
                                 screen != nullptr ? screen->availableGeometry() : QRect()));
    }
    artist_->setFocus();
    artist_->selectAll();
    // The cell editors come and go, so the keys are watched for the whole application
    // while the wizard is open.
    qApp->installEventFilter(this);
    exec();
    qApp->removeEventFilter(this);
}

// Clears the title and artist columns, and leaves the numbers and the extended track texts.
void SubmissionWizard::clearList() {
    for (int row = 0; row < grid_->rowCount(); ++row) {
        for (int column = 1; column < grid_->columnCount(); ++column) {
            if (QTableWidgetItem* item = grid_->item(row, column)) {
                item->setText(QString());
            }
        }
    }
}

// Moves the current row by `by`, kept within the grid: with 10 tracks and row 9 current, +1 stays
// at 9. The column is at least 1, so the number column never becomes current. With edit, the new
// cell's editor opens.
void SubmissionWizard::moveRow(int by, bool edit) {
    const int row = std::clamp(grid_->currentRow() + by, 0, std::max(trackCount_ - 1, 0));
    const int column = std::max(grid_->currentColumn(), 1);
    grid_->setCurrentCell(row, column);
    if (edit) {
        grid_->editItem(grid_->item(row, column));
    }
}

// Enter goes through the disc fields in order, artist to album to category to extended data.
// Inside the extended data Enter is not caught and stays a line break.
bool SubmissionWizard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return QDialog::eventFilter(watched, event);
    }
    const int key = static_cast<QKeyEvent*>(event)->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (enter && watched == artist_) {
        album_->setFocus();
        album_->selectAll();
        return true;
    }
    if (enter && watched == album_) {
        category_->setFocus();
        return true;
    }
    if (enter && watched == category_) {
        extendedDisc_->setFocus();
        return true;
    }
    // Enter on the grid itself moves one row down without opening an editor.
    if (enter && watched == grid_) {
        moveRow(1, false);
        return true;
    }
    // The line editor of a grid cell: Enter and the cursor keys go to another row.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget != nullptr && widget != grid_ && grid_->isAncestorOf(widget) &&
        (enter || key == Qt::Key_Up || key == Qt::Key_Down)) {
        grid_->setFocus();
        // Up goes one row up. Enter and Down go one row down, and only Up and Down open the editor
        // of the new cell.
        moveRow(key == Qt::Key_Up ? -1 : 1, !enter);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Back works on pages 2 and 3, and Next on pages 1 and 2. Page 3 is left by Submit. Only page 4,
// after a successful submission, shows OK in place of Cancel.
void SubmissionWizard::showPage(int page) {
    pages_->setCurrentIndex(page - 1);
    back_->setEnabled(page == 2 || page == 3);
    next_->setEnabled(page < 3);
    ok_->setVisible(page == 4);
    cancel_->setVisible(page != 4);
    if (page == 3) {
        submit_->setFocus();
        email_->selectAll();
    } else if (page == 4) {
        ok_->setFocus();
    }
}

// A missing item, or a column the grid does not have, gives an empty string, so callers can read
// column 2 in either mode.
std::string SubmissionWizard::cell(int row, int column) const {
    const QTableWidgetItem* item =
        column < grid_->columnCount() ? grid_->item(row, column) : nullptr;
    return item == nullptr ? std::string() : bytes(item->text());
}

// A positive number goes into the message text, and the return value is always false.
bool SubmissionWizard::warn(const char* key, const char* titleKey, int number) {
    if (number > 0) {
        showTextMessage(this, QMessageBox::Warning, shell_.texts, key, titleKey, number);
    } else {
        showTextMessage(this, QMessageBox::Warning, shell_.texts, key, titleKey);
    }
    return false;
}

// Splits each title at its first '/', else at its first '-', else at its first ':', never at the
// first byte, after cutting the title to 250 bytes. "A-B / C" splits at '/' into artist "A-B" and
// title "C". A title with no separator becomes the artist, with an empty title.
void SubmissionWizard::toDifferentArtists() {
    if (grid_->columnCount() == 3) {
        return;
    }
    grid_->setColumnCount(3);
    grid_->setHorizontalHeaderLabels({QStringLiteral(" #"), uiText(shell_.texts, "ArtSubmit"),
                                      uiText(shell_.texts, "Track2Submit")});
    for (int row = 0; row < trackCount_; ++row) {
        const std::string text = cell(row, 1).substr(0, 250);
        std::size_t split = std::string::npos;
        for (char separator : {'/', '-', ':'}) {
            split = text.size() > 1 ? text.find(separator, 1) : std::string::npos;
            if (split != std::string::npos) {
                break;
            }
        }
        const std::string artist =
            split == std::string::npos ? text : trimmed(text.substr(0, split));
        const std::string title = split == std::string::npos ? "" : trimmed(text.substr(split + 1));
        grid_->item(row, 1)->setText(fromName(artist));
        grid_->setItem(row, 2, new QTableWidgetItem(fromName(title)));
    }
}

void SubmissionWizard::joinArtists() {
    if (grid_->columnCount() != 3) {
        return;
    }
    // The reverse of the '/' split. A row with an empty title keeps only its artist text.
    for (int row = 0; row < trackCount_; ++row) {
        const std::string title = cell(row, 2);
        if (!title.empty()) {
            grid_->item(row, 1)->setText(fromName(cell(row, 1) + " / " + title));
        }
    }
    // Dropping the column deletes its items.
    grid_->setColumnCount(2);
    grid_->setHorizontalHeaderLabels({QStringLiteral(" #"), uiText(shell_.texts, "Track2Submit")});
}

// Stores the extended text of the row being left, then shows the new row's text and puts its track
// number, counted from 1, into the label, converted from the language table's character set.
void SubmissionWizard::rowChosen() {
    if (shownRow_ >= 0 && shownRow_ < trackCount_) {
        extendedTracks_[static_cast<std::size_t>(shownRow_)] = bytes(extendedTrack_->toPlainText());
    }
    shownRow_ = grid_->currentRow();
    if (shownRow_ >= 0 && shownRow_ < trackCount_) {
        extendedTrack_->setPlainText(
            fromName(extendedTracks_[static_cast<std::size_t>(shownRow_)]));
        trackInfoLabel_->setText(QString::fromUtf8(textToUtf8(
            shell_.texts.format("Add2Submit", shownRow_ + 1), shell_.texts.characterSet())));
    }
}

void SubmissionWizard::next() {
    if (page() == 1) {
        // The checks run in order and stop at the first one that fails, with focus on that field.
        if (blankForSubmission(bytes(artist_->text()), true)) {
            artist_->setFocus();
            warn("Err1Submit", nullptr);
            return;
        }
        if (blankForSubmission(bytes(album_->text()), true)) {
            album_->setFocus();
            warn("Err2Submit", nullptr);
            return;
        }
        if (category_->currentIndex() <= 0) {
            category_->setFocus();
            warn("Err3Submit", nullptr);
            return;
        }
        if (different_->isChecked()) {
            toDifferentArtists();
        } else {
            joinArtists();
        }
        showPage(2);
        grid_->setCurrentCell(0, 1);
        return;
    }
    if (page() == 2) {
        // The extended text of the current row is stored before the grid is checked and the page
        // left.
        rowChosen();
        const bool differentArtists = grid_->columnCount() == 3;
        const std::string defaultName(shell_.texts.text("DefaultName"));
        // Every cell is checked row by row, and the first blank or default-looking name becomes
        // current and is reported with its track number.
        for (int row = 0; row < trackCount_; ++row) {
            for (int column = 1; column < grid_->columnCount(); ++column) {
                const bool artistColumn = differentArtists && column == 1;
                const std::string text = cell(row, column);
                if (blankForSubmission(text, false)) {
                    grid_->setCurrentCell(row, column);
                    warn(artistColumn ? "Err5Submit" : "Err4Submit", nullptr, row + 1);
                    return;
                }
                if (defaultTrackName(text, defaultName)) {
                    grid_->setCurrentCell(row, column);
                    warn(artistColumn ? "Err7Submit" : "Err6Submit", "Err8Submit", row + 1);
                    return;
                }
            }
        }
        showPage(3);
    }
}

void SubmissionWizard::back() {
    if (page() == 3) {
        showPage(2);
    } else if (page() == 2) {
        // The extended text shown is stored before page 1 comes back.
        rowChosen();
        showPage(1);
        artist_->setFocus();
    }
}

// The address is trimmed in the field itself before it is checked. The disc ID becomes the current
// one and the address goes into the settings before anything is sent, so both stay even when the
// submission later fails.
void SubmissionWizard::sendSubmission() {
    email_->setText(email_->text().trimmed());
    const std::string email = bytes(email_->text());
    if (!validCddbEmail(email)) {
        warn("InvCDDBSet", nullptr);
        email_->setFocus();
        return;
    }
    CddbSubmission submission;
    const CddbDiscLayout layout = cddbDiscLayout(*shell_.readMethod);
    submission.disc.discId = computeCddbDiscId(layout, shell_.cddbNumbers);
    shell_.cddbNumbers.currentDiscId = submission.disc.discId;
    submission.disc.trackCount = layout.lastTrack;
    submission.disc.frameOffsets = trackFrameOffsets(layout);
    submission.disc.lengthSeconds = discLengthSeconds(layout);
    shell_.settings.E_MailAdress = email;
    CddbRevisionPair& revisions = shell_.cddbRevisionFor(submission.disc.discId);
    // Each failure below puts revision.previous back into the pair, so only a submission the
    // server accepted uses up the number.
    const SubmissionRevision revision = takeSubmissionRevision(revisions, submission.disc.discId);
    submission.revision = revision.revision;
    submission.artist = bytes(artist_->text());
    submission.album = bytes(album_->text());
    submission.category = lowerCase(bytes(category_->currentText()));
    submission.email = email;
    const bool differentArtists = grid_->columnCount() == 3;
    // The count comes from the disc layout, not the grid. Rows the grid lacks give empty titles
    // through cell().
    for (int row = 0; row < submission.disc.trackCount; ++row) {
        submission.titles.push_back(differentArtists ? cell(row, 1) + " / " + cell(row, 2)
                                                     : cell(row, 1));
    }
    submission.extendedDisc = bytes(extendedDisc_->toPlainText());
    submission.extendedTracks = extendedTracks_;
    if (!cddbSubmissionFitsLevel(submission)) {
        revisions.revision = revision.previous;
        showTextMessage(this, QMessageBox::Warning, shell_.texts, "Latin1Submit", nullptr,
                        submission.protocolLevel);
        return;
    }
    const std::optional<std::string> text = cddbSubmissionText(submission);
    if (!text) {
        revisions.revision = revision.previous;
        showTextMessage(this, QMessageBox::Warning, shell_.texts, "TooLongSubmit", nullptr,
                        static_cast<int>(kSubmissionLimit));
        return;
    }
    // Submissions go only over HTTP, and the queries follow; a user who chose TCP/IP is
    // told when a failure makes the change matter.
    const bool wasHttp = shell_.settings.cddbViaHttp();
    // The setting stays HTTP after the submission, whether it succeeded or not.
    shell_.settings.CDDBConnectVia = "HTTP";
    CddbDialog dialog(shell_.texts, this);
    CddbClient client(shell_.settings, network_, clock_, shell_.texts, dialog);
    shell_.keepCddbAnswers(client);
    if (!dialog.runSubmission(
            client, *text, cddbSubmissionHeads(submission, text->size()),
            wasHttp ? std::string() : std::string(shell_.texts.text("NowHttpSubmit")))) {
        revisions.revision = revision.previous;
        return;
    }
    answer_ = client.answer();
    answerLabel_->setText(QString::fromUtf8(cddbTextToUtf8(answer_)));
    // Only an accepted submission ties the revision to this disc and stores it.
    revisions.discId = submission.disc.discId;
    shell_.storeCddbRevision();
    showPage(4);
}

// Writes the wizard's artist, album and track names into the list, for tracks that have a row
// there.
void SubmissionWizard::exportToTrackList() {
    // The names go into the list as written; only file names get "-" for the nine
    // characters.
    shell_.tracks->artistChanged(bytes(artist_->text()));
    shell_.tracks->albumChanged(bytes(album_->text()));
    const bool differentArtists = grid_->columnCount() == 3;
    for (std::size_t row = 0; row < shell_.disc.rows.size(); ++row) {
        const int track = shell_.disc.rows[row];
        if (track < 1 || track > trackCount_) {
            continue;
        }
        std::string name = cell(track - 1, 1);
        if (differentArtists) {
            const std::string title = cell(track - 1, 2);
            // Unlike the " / " of the submission, the list joins artist and title with " - ", and
            // an empty part leaves just the other one.
            name = name.empty() ? title : title.empty() ? name : name + " - " + title;
        }
        shell_.disc.trackAtRow(row).name = name;
    }
}

}  // namespace ps::gui
