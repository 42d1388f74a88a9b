/*
 * Implements the two modal file tools, which share one base: a start button that turns into a stop
 * button, a close that waits for the work, and a progress row. `run` executes the work
 * synchronously inside the start button's click. The work calls `pump` to process events, so
 * clicks on Stop or Close re-enter the window while the work is still on the stack, and they only
 * set the `stop_` and `closeAfterRun_` flags that `run` and the work read. `ChecksumDialog`
 * checksums one file and shows the result beside the loaded disc's number. `CompareDialog`
 * compares two files and fills a two-column fixed-width list around the first difference.
 */
#include "gui/file_tool_dialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/copying_dialog.h"
#include "gui/gui_texts.h"
#include "gui/local_path.h"
#include "gui/message_box.h"
#include "gui/window_behaviour.h"
#include "gui/window_contents.h"

namespace ps::gui {

namespace {

// Texts of the windows that the text table has no slot for.
constexpr const char* kChecksumOpenTitle = "Select a file for checksum calculation";
// The two list headings: `showLines` pads each line's parts to the positions of these words, so
// the two strings and the column constants below must change together.
constexpr const char* kFirstHeading = "  Offset 1          #1  ";
constexpr const char* kSecondHeading = "#2         Offset 2";

// Where the figures start under the headings: "#1" at 20 in the first, "Offset 2" at 11
// in the second (the second offset's own colon is left out).
constexpr int kFirstByteColumn = 20;
constexpr int kSecondOffsetColumn = 11;

// Shared by both browse dialogs; the second entry lets any file be chosen, not only wave files.
const QString kWaveFilter = QStringLiteral("Wave files (*.wav);;All files (*)");

// Handed to the checksum and compare work as its callback: it processes all pending events, so the
// window repaints and a click on Stop or Close reaches the slots below while the work is still
// running.
void pump() {
    QApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace

// Only stores the text table, which must outlive the window; each derived constructor must call
// makeCommonControls before anything touches `start_`, `close_` or the progress row.
FileToolDialog::FileToolDialog(const TextTable& texts, QWidget* parent)
    : QDialog(parent), texts_(texts) {}

// Creates the shared controls with this window as their parent but puts them in no layout; each
// derived window places them in its own layout.
void FileToolDialog::makeCommonControls() {
    start_ = new QPushButton(this);
    start_->setObjectName("StartButton");
    close_ = new QPushButton(this);
    close_->setObjectName("CloseButton");
    progressBar_ = new QProgressBar(this);
    progressBar_->setRange(0, 100);
    progressBar_->setTextVisible(false);
    percent_ = new QLabel(QStringLiteral("0%"), this);
    // As wide as "100%" from the start, so the label does not grow and shift the bar while the
    // figure gains digits.
    percent_->setMinimumWidth(percent_->fontMetrics().horizontalAdvance(QStringLiteral("100%")));
    // One button for both roles: a click that arrives through `pump` while `running_` is true only
    // asks the work to stop, and never starts a second run inside the first.
    connect(start_, &QPushButton::clicked, this, [this] {
        if (running_) {
            stop_ = true;
        } else {
            startClicked();
        }
    });
    // Goes through the overridden reject, so Close during work also waits for the work to end.
    connect(close_, &QPushButton::clicked, this, &FileToolDialog::reject);
}

// The start button's caption follows `running_`, so this is called again each time `run` sets or
// clears it.
void FileToolDialog::applyCommonTexts() {
    start_->setText(uiText(texts_, running_ ? "StopComp" : "StartComp"));
    close_->setText(uiText(texts_, "CloseBtn"));
}

void FileToolDialog::progress(int percent) {
    progressBar_->setValue(percent);
    percent_->setText(QStringLiteral("%1%").arg(percent));
}

// The flags are set before the texts and the button state so the button already reads Stop and
// stays enabled when the work begins. `closeAfterRun_` is cleared here so a close asked for during
// an earlier run is not carried over. The work runs synchronously; once it returns, the window
// closes only if Close or the window frame was used meanwhile. It calls the base reject directly
// because the close was already decided.
void FileToolDialog::run(const std::function<void()>& work) {
    running_ = true;
    stop_ = false;
    closeAfterRun_ = false;
    applyCommonTexts();
    updateStartButton();
    progress(0);
    work();
    running_ = false;
    applyCommonTexts();
    updateStartButton();
    if (closeAfterRun_) {
        QDialog::reject();
    }
}

// While work runs the button is the stop button, so it stays enabled whatever `canStart` says;
// otherwise the derived window decides.
void FileToolDialog::updateStartButton() {
    start_->setEnabled(running_ || canStart());
}

// Reached by Esc and by the Close button. During work it only asks the work to stop, and `run`
// closes the window after the work returns.
void FileToolDialog::reject() {
    if (running_) {
        // The work ends first; the window closes when it has.
        stop_ = true;
        closeAfterRun_ = true;
        return;
    }
    QDialog::reject();
}

// The window frame's close button: during work the event is ignored and handled the same way as
// reject; otherwise the window closes normally.
void FileToolDialog::closeEvent(QCloseEvent* event) {
    if (running_) {
        stop_ = true;
        closeAfterRun_ = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Layout from top to bottom: the file row, the size line, start with the progress bar, the result
// and disc fields, and Close at the right.
ChecksumDialog::ChecksumDialog(const TextTable& texts, QWidget* parent)
    : FileToolDialog(texts, parent) {
    setObjectName("ChecksumDialog");
    setModal(true);
    makeCommonControls();
    file_ = new QLineEdit(this);
    file_->setObjectName("FileEdit");
    // Room for about 40 average characters of path.
    file_->setMinimumWidth(file_->fontMetrics().averageCharWidth() * 40);
    browse_ = new QPushButton(this);
    browse_->setObjectName("BrowseButton");
    fileLabel_ = new QLabel(this);
    fileLabel_->setObjectName("FileLabel");
    fileLabel_->setBuddy(file_);
    size_ = new QLabel(this);
    resultLabel_ = new QLabel(this);
    result_ = new QLineEdit(this);
    result_->setObjectName("ResultEdit");
    result_->setReadOnly(true);
    discLabel_ = new QLabel(this);
    disc_ = new QLineEdit(this);
    disc_->setObjectName("DiscEdit");
    disc_->setReadOnly(true);
    resultLabel_->setBuddy(result_);
    discLabel_->setBuddy(disc_);

    auto* layout = new QVBoxLayout(this);
    auto* fileRow = new QHBoxLayout();
    fileRow->addWidget(fileLabel_);
    fileRow->addWidget(file_, 1);
    fileRow->addWidget(browse_);
    layout->addLayout(fileRow);
    layout->addWidget(size_);
    auto* progressRow = new QHBoxLayout();
    progressRow->addWidget(start_);
    progressRow->addWidget(progressBar_, 1);
    progressRow->addWidget(percent_);
    layout->addLayout(progressRow);
    auto* fields = new QGridLayout();
    fields->addWidget(resultLabel_, 0, 0);
    fields->addWidget(result_, 0, 1);
    fields->addWidget(discLabel_, 1, 0);
    fields->addWidget(disc_, 1, 1);
    layout->addLayout(fields);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(close_);
    layout->addLayout(buttons);

    connect(browse_, &QPushButton::clicked, this, &ChecksumDialog::browse);
    connect(file_, &QLineEdit::textEdited, this, &ChecksumDialog::setFile);
    // Keyboard order through the controls: the file field, Browse, Start, the two read-only result
    // fields, then Close.
    setTabChain({file_, browse_, start_, result_, disc_, close_});
    keepDefaultButton(*this, start_);
    applyTexts();
    // Starts with no file: the size line shows its caption alone, the result is empty and Start is
    // disabled.
    setFile(QString());
    // 420 pixels wide, with the height the layout asks for.
    resize(420, sizeHint().height());
}

void ChecksumDialog::applyTexts() {
    setWindowTitle(uiText(texts_, "CaptionCheck"));
    browse_->setText(uiText(texts_, "BrowseBtn"));
    fileLabel_->setText(uiText(texts_, "FileLabelCheck"));
    resultLabel_->setText(uiText(texts_, "CheckIsCheck"));
    discLabel_->setText(uiText(texts_, "CDNumCheck"));
    // Rebuilt on each language change, because the disc text comes from the text table;
    // `discNumber_` is 0 until openFor sets it.
    disc_->setText(decodedText(texts_, LoadedDiscText(discNumber_, texts_)));
    applyCommonTexts();
}

// The window is hidden when the texts or the disc change, so relayout and adjustSize must run
// before it is placed. exec blocks until the window closes.
void ChecksumDialog::openFor(std::uint32_t discNumber, QWidget* mainWindow) {
    discNumber_ = discNumber;
    disc_->setText(decodedText(texts_, LoadedDiscText(discNumber_, texts_)));
    updateStartButton();
    relayout(*this);
    adjustSize();
    placeRelativeTo(*this, mainWindow, QPoint(20, 140));
    file_->setFocus();
    exec();
}

// Connected to textEdited, so only typing calls it and its own setText does not call it again. The
// compare keeps setText from resetting the cursor while the user types. An empty path skips the
// file lookup and gives size -1. The number is appended only for sizes of 0 or more, so a negative
// size shows the caption alone.
void ChecksumDialog::setFile(const QString& path) {
    if (file_->text() != path) {
        file_->setText(path);
    }
    const std::int64_t size = path.isEmpty() ? -1 : ToolFileSize(localPath(path));
    QString line = uiText(texts_, "FSize2Comp");
    if (size >= 0) {
        line += QStringLiteral(" %1").arg(size);
    }
    size_->setText(line);
    result_->clear();
    progress(0);
    updateStartButton();
}

bool ChecksumDialog::canStart() const {
    return !file_->text().isEmpty();
}

// The path is converted before the work starts. `result` is filled inside `run`, and its text is
// shown after `run` returns, also when the work was stopped.
void ChecksumDialog::startClicked() {
    const std::string path = localPath(file_->text());
    result_->clear();
    FileChecksumResult result;
    run([&] { result = FileChecksum(path, this, pump); });
    result_->setText(decodedText(texts_, FileChecksumText(result, texts_)));
}

// The dialog opens at the current field text. Cancelling it returns an empty path and leaves the
// field unchanged.
void ChecksumDialog::browse() {
    const QString path = QFileDialog::getOpenFileName(this, QString::fromUtf8(kChecksumOpenTitle),
                                                      file_->text(), kWaveFilter);
    if (!path.isEmpty()) {
        setFile(path);
    }
}

// Layout from top to bottom: the two file rows with their browse buttons, the size line, the
// offset line, the progress row, the list (which takes the spare height), then Start and Close at
// the right.
CompareDialog::CompareDialog(const TextTable& texts, QWidget* parent)
    : FileToolDialog(texts, parent) {
    setObjectName("CompareDialog");
    setModal(true);
    makeCommonControls();
    firstLabel_ = new QLabel(this);
    secondLabel_ = new QLabel(this);
    first_ = new QLineEdit(this);
    first_->setObjectName("FirstEdit");
    second_ = new QLineEdit(this);
    second_->setObjectName("SecondEdit");
    firstLabel_->setBuddy(first_);
    secondLabel_->setBuddy(second_);
    browseFirst_ = new QPushButton(this);
    browseFirst_->setObjectName("BrowseFirstButton");
    browseSecond_ = new QPushButton(this);
    browseSecond_->setObjectName("BrowseSecondButton");
    size_ = new QLabel(this);
    offset_ = new QLabel(this);
    list_ = new QTreeWidget(this);
    list_->setObjectName("CompareList");
    list_->setColumnCount(2);
    list_->setHeaderLabels({QString::fromUtf8(kFirstHeading), QString::fromUtf8(kSecondHeading)});
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    // Headings and lines share one fixed-width font, so that each figure sits under the
    // words of its heading ("Offset 1", "#1", "#2", "Offset 2").
    list_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    list_->header()->setFont(list_->font());
    list_->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The first column is as wide as its content, and the second takes the rest of the width.
    list_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    list_->header()->setStretchLastSection(true);

    auto* layout = new QVBoxLayout(this);
    auto* files = new QGridLayout();
    files->addWidget(firstLabel_, 0, 0);
    files->addWidget(first_, 0, 1);
    files->addWidget(browseFirst_, 0, 2);
    files->addWidget(secondLabel_, 1, 0);
    files->addWidget(second_, 1, 1);
    files->addWidget(browseSecond_, 1, 2);
    files->setColumnStretch(1, 1);
    layout->addLayout(files);
    layout->addWidget(size_);
    layout->addWidget(offset_);
    auto* progressRow = new QHBoxLayout();
    progressRow->addWidget(progressBar_, 1);
    progressRow->addWidget(percent_);
    layout->addLayout(progressRow);
    layout->addWidget(list_, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(start_);
    buttons->addWidget(close_);
    layout->addLayout(buttons);

    connect(browseFirst_, &QPushButton::clicked, this, [this] { browse(first_); });
    connect(browseSecond_, &QPushButton::clicked, this, [this] { browse(second_); });
    // textChanged, not textEdited: paths set by setFiles or by browse refresh the size line too.
    connect(first_, &QLineEdit::textChanged, this, &CompareDialog::showSizes);
    connect(second_, &QLineEdit::textChanged, this, &CompareDialog::showSizes);
    // Keyboard order through the controls: both file rows, the list, then Start and Close.
    setTabChain({first_, browseFirst_, second_, browseSecond_, list_, start_, close_});
    keepDefaultButton(*this, start_);
    applyTexts();
    showSizes();
    resize(460, 400);
}

// The size and offset lines are built from the text table, so they are rebuilt here as well.
void CompareDialog::applyTexts() {
    setWindowTitle(uiText(texts_, "TitleComp"));
    firstLabel_->setText(uiText(texts_, "FFileComp"));
    secondLabel_->setText(uiText(texts_, "SFileComp"));
    browseFirst_->setText(uiText(texts_, "BrowseBtn"));
    // A mnemonic of its own, so that Alt+W reaches the second file's button.
    browseSecond_->setText(uiText(texts_, "Browse2Btn"));
    applyCommonTexts();
    showSizes();
    showOffsetCaption();
}

// The sizes are read again on each opening, since the files may have changed on disk in the
// meantime.
void CompareDialog::openFrom(QWidget* mainWindow) {
    showSizes();
    placeRelativeTo(*this, mainWindow, QPoint(25, 100));
    first_->setFocus();
    exec();
}

// For a hypothetical text "Offset: %d" the line shows "Offset:". A text with no '%' gives indexOf
// -1, and left(-1) keeps the whole string.
void CompareDialog::showOffsetCaption() {
    // Until a comparison has found one, the line shows its caption without a number:
    // the offset text up to its figure ("Offset:").
    const QString text = decodedText(texts_, std::string(texts_.text("OffsetComp")));
    offset_->setText(text.left(text.indexOf('%')).trimmed());
}

// Each setText fires textChanged, so the size line and Start are refreshed after each field.
void CompareDialog::setFiles(const QString& first, const QString& second) {
    first_->setText(first);
    second_->setText(second);
}

// -1 stands for an empty field, so the size text can tell a missing name from a file.
void CompareDialog::showSizes() {
    const auto sizeOf = [](const QLineEdit* field) {
        return field->text().isEmpty() ? std::int64_t{-1} : ToolFileSize(localPath(field->text()));
    };
    size_->setText(decodedText(texts_, CompareSizeText(sizeOf(first_), sizeOf(second_), texts_)));
    updateStartButton();
}

// Reads both file sizes again on each call, and the compare rule decides from them.
bool CompareDialog::canStart() const {
    const auto sizeOf = [](const QLineEdit* field) {
        return field->text().isEmpty() ? std::int64_t{-1} : ToolFileSize(localPath(field->text()));
    };
    return CompareStartEnabled(sizeOf(first_), sizeOf(second_));
}

// While the work runs, the list holds one "CompComp" line with nothing selected, and the offset
// line shows its caption. A NotCompared result empties the list and keeps the caption.
void CompareDialog::startClicked() {
    showOffsetCaption();
    showLines({std::string(texts_.text("CompComp"))}, -1);
    CompareResult result;
    run([&] {
        result = CompareFiles(localPath(first_->text()), localPath(second_->text()), this, pump);
    });
    if (result.status == CompareStatus::NotCompared) {
        list_->clear();
        return;
    }
    offset_->setText(decodedText(texts_, CompareOffsetText(result.offset, texts_)));
    showLines(CompareLines(result, texts_), result.selectedLine);
}

// Reported through FileToolProgress; it uses the same text as the finished comparison's offset
// line.
void CompareDialog::offsetFound(std::int64_t offset) {
    offset_->setText(decodedText(texts_, CompareOffsetText(offset, texts_)));
}

// The decoded line is stored unchanged under UserRole, so lines() returns the text the comparison
// gave, not the padded display.
void CompareDialog::showLines(const std::vector<std::string>& lines, int selected) {
    list_->clear();
    for (const std::string& text : lines) {
        const QString line = decodedText(texts_, text);
        auto* item = new QTreeWidgetItem(list_);
        item->setData(0, Qt::UserRole, line);
        // A listing line: offset and byte of the first file, then those of the second,
        // each at the place of its heading's words.
        const QStringList parts = line.split('\t');
        // For example, a first part 8 characters long gets 12 spaces of padding, so the second
        // part starts at column 20 under "#1". In the second column the fourth part loses its
        // first character. Any line without exactly five tab-separated parts spans both columns as
        // it is.
        if (parts.size() == 5) {
            item->setText(0, parts[0].leftJustified(kFirstByteColumn) + parts[1]);
            item->setText(1, parts[2].leftJustified(kSecondOffsetColumn) + parts[3].mid(1) +
                                 QStringLiteral("  ") + parts[4]);
        } else {
            item->setText(0, line);
            item->setFirstColumnSpanned(true);
        }
    }
    // -1 or an index past the end selects nothing and leaves the scroll position alone.
    if (selected >= 0 && selected < list_->topLevelItemCount()) {
        QTreeWidgetItem* item = list_->topLevelItem(selected);
        list_->setCurrentItem(item);
        // Once the list has its rows laid out, with the lines before the difference above.
        QTimer::singleShot(0, list_, [this, item] {
            list_->scrollToItem(item, QAbstractItemView::PositionAtCenter);
        });
    }
}

QStringList CompareDialog::lines() const {
    QStringList out;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        out << list_->topLevelItem(i)->data(0, Qt::UserRole).toString();
    }
    return out;
}

// Picking two or more files fills both fields from the first two, whichever button was used. One
// file fills only the button's own field, and cancelling changes nothing.
void CompareDialog::browse(QLineEdit* field) {
    // Two files chosen at once fill both fields.
    const QStringList paths = QFileDialog::getOpenFileNames(this, uiText(texts_, "OpenDlgComp"),
                                                            field->text(), kWaveFilter);
    if (paths.size() >= 2) {
        setFiles(paths[0], paths[1]);
    } else if (paths.size() == 1) {
        field->setText(paths[0]);
    }
}

}  // namespace ps::gui
