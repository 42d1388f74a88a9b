/*
 * Builds the windows of the name lookup: a dialog that lists MusicBrainz releases or CDDB matches
 * in columns, a group box for ordering the name sources, and getNames, which runs the lookup.
 * getNames hands chooseRelease and chooseMatch to the lookup as callbacks. Each one builds its
 * rows, runs the dialog modally and returns the row index through chosen(). NameSourceOrderBox
 * shows each source's title as the item's text and keeps the source's key in the item's
 * Qt::UserRole data. load() turns a setting string into rows, applyTexts() only retitles them, and
 * setting() joins the keys back into a setting.
 */
#include "gui/name_windows.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "app/name_lookup.h"
#include "app/program_shell.h"
#include "gui/gui_texts.h"
#include "gui/message_box.h"
#include "i18n/text_table.h"
#include "tracks/name_sources.h"

namespace ps::gui {

namespace {

// Reads the bytes as UTF-8, using the string's own length rather than stopping at a terminator.
QString utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

}  // namespace

NameChoiceDialog::NameChoiceDialog(const TextTable& texts, const QStringList& columns,
                                   const std::vector<QStringList>& rows, QWidget* parent)
    : QDialog(parent) {
    setObjectName("NameChoice");
    auto* layout = new QVBoxLayout(this);
    list_ = new QTreeWidget(this);
    list_->setObjectName("NameChoiceList");
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels(columns);
    for (const QStringList& row : rows) {
        list_->addTopLevelItem(new QTreeWidgetItem(row));
    }
    // Selecting the first row lets OK alone take row 0; an empty list has no current item, so
    // chosen() gives none.
    if (list_->topLevelItemCount() > 0) {
        list_->setCurrentItem(list_->topLevelItem(0));
    }
    // Runs after the rows are added, so the column widths fit their contents.
    list_->header()->resizeSections(QHeaderView::ResizeToContents);
    layout->addWidget(list_);
    auto* buttons = new QHBoxLayout();
    // Trimmed because the table's button texts may carry surrounding spaces.
    ok_ = new QPushButton(uiText(texts, "OKBtn").trimmed(), this);
    ok_->setDefault(true);
    auto* cancel = new QPushButton(uiText(texts, "CancelBtn").trimmed(), this);
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // A double click makes the clicked row current and accepts, so chosen() returns that row.
    connect(list_, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);
    resize(640, 300);
}

// The list holds the rows in the caller's vector order, so the index returned also indexes that
// vector.
std::optional<std::size_t> NameChoiceDialog::chosen() const {
    // A null current item gives -1, which is caught below together with Cancel or closing.
    const int row = list_->indexOfTopLevelItem(list_->currentItem());
    if (result() != QDialog::Accepted || row < 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(row);
}

// The last column is "medium/media": medium 1 of a 2-disc release shows "1/2".
std::vector<QStringList> releaseRows(const std::vector<MusicBrainzRelease>& releases) {
    std::vector<QStringList> rows;
    for (const MusicBrainzRelease& r : releases) {
        rows.push_back({utf8(r.artist) + QStringLiteral(" / ") + utf8(r.title), utf8(r.country),
                        utf8(r.date), utf8(r.label), utf8(r.barcode),
                        QStringLiteral("%1/%2").arg(r.medium).arg(r.media)});
    }
    return rows;
}

std::optional<std::size_t> NameChoiceDialog::chooseRelease(
    const TextTable& texts, const std::vector<MusicBrainzRelease>& releases, QWidget* parent) {
    NameChoiceDialog dialog(texts,
                            {uiText(texts, "ColArtistAlbumNames"), uiText(texts, "ColCountryNames"),
                             uiText(texts, "ColDateNames"), uiText(texts, "ColLabelNames"),
                             uiText(texts, "ColBarcodeNames"), uiText(texts, "ColMediumNames")},
                            releaseRows(releases), parent);
    dialog.setWindowTitle(uiText(texts, "ReleasesCaptionNames"));
    // exec() blocks until OK, Cancel or a double click; chosen() then reads that result.
    dialog.exec();
    return dialog.chosen();
}

std::optional<std::size_t> NameChoiceDialog::chooseMatch(const TextTable& texts,
                                                         const std::vector<CddbMatch>& matches,
                                                         QWidget* parent) {
    std::vector<QStringList> rows;
    for (const CddbMatch& m : matches) {
        // Only artist and album pass through cddbTextToUtf8; category and disc id are read as
        // UTF-8 as they come.
        rows.push_back(
            {utf8(cddbTextToUtf8(m.artist)) + QStringLiteral(" / ") + utf8(cddbTextToUtf8(m.album)),
             utf8(m.category), utf8(m.discId)});
    }
    NameChoiceDialog dialog(texts,
                            {uiText(texts, "ColArtistAlbumNames"),
                             uiText(texts, "ColCategoryNames"), uiText(texts, "ColDiscIdNames")},
                            rows, parent);
    dialog.setWindowTitle(uiText(texts, "Caption1CDDB"));
    dialog.exec();
    return dialog.chosen();
}

NameSourceOrderBox::NameSourceOrderBox(const TextTable& texts, QWidget* parent)
    : QGroupBox(parent), texts_(texts) {
    setObjectName("NameSourceOrder");
    auto* layout = new QHBoxLayout(this);
    list_ = new QListWidget(this);
    list_->setObjectName("NameSourceList");
    list_->setMaximumHeight(90);
    auto* buttons = new QVBoxLayout();
    up_ = new QPushButton(this);
    down_ = new QPushButton(this);
    // Called while the list is still empty, so at this point it only sets the title and the button
    // texts.
    applyTexts();
    buttons->addWidget(up_);
    buttons->addWidget(down_);
    buttons->addStretch(1);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);
    // Up is a step of -1 and Down a step of +1; move() ignores a step that would leave the list.
    connect(up_, &QPushButton::clicked, this, [this] { move(-1); });
    connect(down_, &QPushButton::clicked, this, [this] { move(1); });
    // A source at the top cannot go up, nor one at the bottom down.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        up_->setEnabled(row > 0);
        // With 3 rows, row 2 enables Up only, row 0 enables Down only, and row -1 after a clear
        // disables both.
        down_->setEnabled(row >= 0 && row < list_->count() - 1);
    });
}

void NameSourceOrderBox::applyTexts() {
    setTitle(uiText(texts_, "SourceOrderNames"));
    up_->setText(uiText(texts_, "SourceUpNames"));
    down_->setText(uiText(texts_, "SourceDownNames"));
    // The order shown stays; only the titles change.
    for (int row = 0; row < list_->count(); ++row) {
        QListWidgetItem* item = list_->item(row);
        // Matches each item against the sources nameSourceOrder gives for an empty setting, by the
        // key stored in the item.
        for (NameSource source : nameSourceOrder({})) {
            if (item->data(Qt::UserRole).toString() == QString::fromLatin1(nameSourceKey(source))) {
                item->setText(decodedText(texts_, nameSourceTitle(source, texts_)));
            }
        }
    }
}

// Clears the list first, so the items it adds are the only ones shown; selecting row 0 fires
// currentRowChanged, which sets Up and Down.
void NameSourceOrderBox::load(const std::string& setting) {
    list_->clear();
    for (NameSource source : nameSourceOrder(setting)) {
        auto* item =
            new QListWidgetItem(decodedText(texts_, nameSourceTitle(source, texts_)), list_);
        item->setData(Qt::UserRole, QString::fromLatin1(nameSourceKey(source)));
    }
    list_->setCurrentRow(0);
}

// Rows holding keys k1, k2 and k3 give "k1,k2,k3", which goes through nameSourceOrder and
// nameSourceSetting before it is returned.
std::string NameSourceOrderBox::setting() const {
    std::string text;
    for (int row = 0; row < list_->count(); ++row) {
        text += (row ? "," : "") + list_->item(row)->data(Qt::UserRole).toString().toStdString();
    }
    return nameSourceSetting(nameSourceOrder(text));
}

void NameSourceOrderBox::move(int step) {
    const int row = list_->currentRow();
    const int target = row + step;
    // Row 0 with step -1 gives target -1, and the last row with +1 gives count; both leave the
    // order unchanged.
    if (row < 0 || target < 0 || target >= list_->count()) {
        return;
    }
    QListWidgetItem* item = list_->takeItem(row);
    list_->insertItem(target, item);
    // Making the moved item current again fires currentRowChanged, which updates Up and Down for
    // its new place.
    list_->setCurrentRow(target);
}

bool getNames(ProgramShell& shell, NetworkService& network, Clock& clock,
              MusicBrainzClient& musicBrainz, QWidget* window) {
    NameLookup lookup(shell, network, clock);
    lookup.setMusicBrainzClient(&musicBrainz);
    NameLookup::Choices choices;
    // These lambdas capture by reference, which holds because lookup.run finishes before this
    // function returns.
    choices.release = [&](const std::vector<MusicBrainzRelease>& releases) {
        return NameChoiceDialog::chooseRelease(shell.texts, releases, window);
    };
    choices.cddbMatch = [&](const std::vector<CddbMatch>& matches) {
        return NameChoiceDialog::chooseMatch(shell.texts, matches, window);
    };
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const NameLookupOutcome outcome =
        lookup.run({[] { QApplication::processEvents(); }, {}}, choices);
    QApplication::restoreOverrideCursor();
    // Also when a source answered: the user learns that the ones before it failed, and why.
    QString text = decodedText(shell.texts, outcome.message);
    for (const std::string& note : outcome.notes) {
        text += QStringLiteral("\n\n") + decodedText(shell.texts, note);
    }
    // Information when a source answered, otherwise a warning; in both cases the notes follow the
    // main message.
    showMessage(window, outcome.source ? QMessageBox::Information : QMessageBox::Warning, text,
                shell.texts);
    return outcome.source.has_value();
}

}  // namespace ps::gui
