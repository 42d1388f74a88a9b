/*
 * Edits a track's tag fields in a dialog. edit() gets the values to show from OpenId3Editor, loads
 * them into the widgets and shows the dialog modally beside the main window; only on OK does it
 * pass the values read back to AcceptId3Editor. Texts are held as UTF-8 in std::string and
 * converted to and from QString at each step, so the edit limits count characters. accept() checks
 * the year and the disc numbers before closing, and values() trims the result through
 * LimitId3EditorValues. storedCodecIsWma tells whether the saved codec choice is an internal WMA
 * entry.
 */
#include "gui/id3_editor_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QPoint>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <string>

#include "gui/copying_dialog.h"
#include "gui/dialog_buttons.h"
#include "gui/gui_texts.h"
#include "gui/message_box.h"
#include "settings/settings.h"

namespace ps::gui {

namespace {

const QPoint kPlaceOffset(200, 100);

// Tag texts are UTF-8; the edit fields' limits count characters, as an ID3v1 field
// holds them.
QString tagText(const std::string& text) {
    // The explicit length makes the conversion read exactly the string's bytes, including any NUL
    // inside it.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string tagBytes(const QString& text) {
    return text.toUtf8().toStdString();
}

}  // namespace

bool storedCodecIsWma(const Settings& settings, const CodecCatalogue& catalogue) {
    const StoredCodecChoice stored = FindStoredCodec(catalogue, settings.WhatCodec);
    // True only when the internal codec is in use and the stored choice names a catalogue entry of
    // kind Wma. A negative entry, meaning not found, gives false before any indexing.
    return settings.InternalCodec && stored.entry >= 0 &&
           catalogue.entries[static_cast<std::size_t>(stored.entry)].kind == CodecEntryKind::Wma;
}

Id3EditorDialog::Id3EditorDialog(const TextTable& texts, QWidget* parent)
    : QDialog(parent), texts_(texts) {
    setObjectName("Id3EditorDialog");
    auto* layout = new QVBoxLayout(this);

    auto* grid = new QGridLayout();
    int row = 0;
    // Each call adds a label and edit pair on the next grid row. The label is the edit's buddy, so
    // its shortcut moves focus to the edit.
    auto field = [&](QLabel*& label, QLineEdit*& edit, const char* name, int limit) {
        label = new QLabel(this);
        edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setMaxLength(limit);
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        ++row;
    };
    // The fields hold whole names; ID3v1 takes what fits when it is written.
    const int textLimit = static_cast<int>(kTagTextLimit);
    field(titleLabel_, title_, "Title", textLimit);
    field(artistLabel_, artist_, "Artist", textLimit);
    field(albumLabel_, album_, "Album", textLimit);
    field(albumArtistLabel_, albumArtist_, "AlbumArtist", textLimit);
    field(yearLabel_, year_, "Year", static_cast<int>(kId3YearLimit));
    year_->setMaximumWidth(60);
    field(commentLabel_, comment_, "Comment", textLimit);

    // The disc's place in a set: "n of m", each empty while unknown.
    discLabel_ = new QLabel(this);
    auto* discRow = new QHBoxLayout();
    auto discEdit = [this, discRow](const char* name) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        // Only whole numbers from 1 to kDiscNumberLimit are accepted, though the field may stay
        // empty.
        edit->setValidator(new QIntValidator(1, kDiscNumberLimit, edit));
        edit->setMaximumWidth(48);
        discRow->addWidget(edit);
        return edit;
    };
    discNumber_ = discEdit("DiscNumber");
    discOfLabel_ = new QLabel(this);
    discRow->addWidget(discOfLabel_);
    discCount_ = discEdit("DiscCount");
    discRow->addStretch(1);
    discLabel_->setBuddy(discNumber_);
    grid->addWidget(discLabel_, row, 0);
    grid->addLayout(discRow, row, 1);
    ++row;

    genreLabel_ = new QLabel(this);
    genre_ = new QComboBox(this);
    genre_->setObjectName("Genre");
    // Not editable, so only a listed genre can be chosen.
    genre_->setEditable(false);
    genre_->setMaxVisibleItems(20);
    // load() sets the index from SortedGenreIndex, which must follow this same order.
    for (const std::string& name : SortedGenreNames()) {
        genre_->addItem(tagText(name));
    }
    genreLabel_->setBuddy(genre_);
    grid->addWidget(genreLabel_, row, 0);
    grid->addWidget(genre_, row, 1);
    ++row;
    title_->setMinimumWidth(240);
    layout->addLayout(grid);
    id3v1Note_ = new QLabel(this);
    id3v1Note_->setObjectName("Id3v1Note");
    id3v1Note_->setWordWrap(true);
    id3v1Note_->setTextFormat(Qt::PlainText);
    layout->addWidget(id3v1Note_);

    checksum_ = new QCheckBox(this);
    checksum_->setObjectName("AppendChecksum");
    layout->addWidget(checksum_);

    wmaGroup_ = new QGroupBox(this);
    wmaGroup_->setObjectName("WmaGroup");
    auto* wmaGrid = new QGridLayout(wmaGroup_);
    int wmaRow = 0;
    auto wmaField = [&](QLabel*& label, QLineEdit*& edit, const char* name) {
        label = new QLabel(wmaGroup_);
        edit = new QLineEdit(wmaGroup_);
        edit->setObjectName(name);
        edit->setMaxLength(static_cast<int>(kWmaTextLimit));
        label->setBuddy(edit);
        wmaGrid->addWidget(label, wmaRow, 0);
        wmaGrid->addWidget(edit, wmaRow, 1);
        ++wmaRow;
    };
    wmaField(descriptionLabel_, description_, "Description");
    wmaField(copyrightLabel_, copyright_, "Copyright");
    wmaField(coverUrlLabel_, coverUrl_, "CoverUrl");
    wmaField(promotionUrlLabel_, promotionUrl_, "PromotionUrl");
    layout->addWidget(wmaGroup_);

    const OkCancelButtons buttons = addOkCancelButtons(this, layout);
    ok_ = buttons.ok;
    cancel_ = buttons.cancel;
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    // Called again after a language change to relabel everything.
    applyTexts();
}

void Id3EditorDialog::applyTexts() {
    setWindowTitle(uiText(texts_, "CaptionID3"));
    titleLabel_->setText(uiText(texts_, "TitleID3"));
    artistLabel_->setText(uiText(texts_, "ArtistID3"));
    albumLabel_->setText(uiText(texts_, "AlbumID3"));
    yearLabel_->setText(uiText(texts_, "YearID3"));
    commentLabel_->setText(uiText(texts_, "CommentID3"));
    albumArtistLabel_->setText(uiText(texts_, "AlbumArtistID3"));
    discLabel_->setText(uiText(texts_, "DiscID3"));
    discOfLabel_->setText(uiText(texts_, "DiscOfID3"));
    id3v1Note_->setText(uiText(texts_, "Id3v1NoteID3"));
    genreLabel_->setText(uiText(texts_, "GenreID3"));
    checksum_->setText(uiText(texts_, "AppendID3"));
    wmaGroup_->setTitle(uiText(texts_, "AddWMAID3"));
    descriptionLabel_->setText(uiText(texts_, "DescID3"));
    copyrightLabel_->setText(uiText(texts_, "CopyID3"));
    coverUrlLabel_->setText(uiText(texts_, "CoverID3"));
    promotionUrlLabel_->setText(uiText(texts_, "PromID3"));
    ok_->setText(uiText(texts_, "OKBtn"));
    cancel_->setText(uiText(texts_, "CancelBtn"));
}

void Id3EditorDialog::load(const Id3EditorValues& values) {
    title_->setText(tagText(values.title));
    artist_->setText(tagText(values.artist));
    album_->setText(tagText(values.album));
    year_->setText(tagText(values.year));
    comment_->setText(tagText(values.comment));
    albumArtist_->setText(tagText(values.albumArtist));
    // Zero or a negative number shows as an empty field.
    discNumber_->setText(values.discNumber > 0 ? QString::number(values.discNumber) : QString());
    discCount_->setText(values.discCount > 0 ? QString::number(values.discCount) : QString());
    checksum_->setChecked(values.appendChecksum);
    // Opening has already mapped a nameless genre to one in the list; anything else
    // that is not there shows the empty entry.
    const int index = SortedGenreIndex(values.genre);
    // An unknown genre selects the empty name's entry. If that is missing too, the index is -1 and
    // Qt shows no selection.
    genre_->setCurrentIndex(index >= 0 ? index : SortedGenreIndex(std::string()));
    description_->setText(tagText(values.wma.description));
    copyright_->setText(tagText(values.wma.copyright));
    coverUrl_->setText(tagText(values.wma.coverUrl));
    promotionUrl_->setText(tagText(values.wma.promotionUrl));
    album_->setFocus();
}

Id3EditorValues Id3EditorDialog::values() const {
    Id3EditorValues values;
    values.title = tagBytes(title_->text());
    values.artist = tagBytes(artist_->text());
    values.album = tagBytes(album_->text());
    values.year = tagBytes(year_->text());
    values.comment = tagBytes(comment_->text());
    values.albumArtist = tagBytes(albumArtist_->text());
    // toInt() on an empty field gives 0, so an unknown number comes back as 0, as it went in.
    values.discNumber = discNumber_->text().toInt();
    values.discCount = discCount_->text().toInt();
    values.appendChecksum = checksum_->isChecked();
    values.genre = tagBytes(genre_->currentText());
    values.wma.description = tagBytes(description_->text());
    values.wma.copyright = tagBytes(copyright_->text());
    values.wma.coverUrl = tagBytes(coverUrl_->text());
    values.wma.promotionUrl = tagBytes(promotionUrl_->text());
    // The limits are applied to the returned copy; the widgets keep what was typed.
    LimitId3EditorValues(values);
    return values;
}

void Id3EditorDialog::placeBeside(const QWidget* mainWindow) {
    adjustSize();
    placeRelativeTo(*this, mainWindow, kPlaceOffset);
}

void Id3EditorDialog::accept() {
    // Four digits or nothing: "1999" and "" pass, "99" and "19990" are refused.
    static const QRegularExpression kYear(QStringLiteral("^([0-9]{4})?$"));
    if (!kYear.match(year_->text()).hasMatch()) {
        refuse(year_, "YearBadID3");
        return;
    }
    const int number = discNumber_->text().toInt();
    const int count = discCount_->text().toInt();
    // Checked only when both are known: 3 of 2 is refused, while 3 with an empty count passes.
    if (number > 0 && count > 0 && number > count) {
        refuse(discNumber_, "DiscBadID3");
        return;
    }
    QDialog::accept();
}

void Id3EditorDialog::refuse(QLineEdit* field, const char* key) {
    showTextMessage(this, QMessageBox::Warning, texts_, key, "CaptionID3");
    // Focus and selection return to the bad field, so it can be retyped straight away.
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
}

void Id3EditorDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The Album field gets focus again each time the dialog is shown, after the base handler has
    // run.
    album_->setFocus();
}

bool Id3EditorDialog::edit(TagFields& fields, Settings& settings, WmaAttributes& wma,
                           const TextTable& texts, QWidget* mainWindow, bool withWmaFields) {
    const Id3EditorValues opened = OpenId3Editor(fields, settings, wma);
    Id3EditorDialog dialog(texts, mainWindow);
    dialog.load(opened);
    dialog.wmaGroup()->setVisible(withWmaFields);
    // WMA files carry their own attributes, never ID3v1.
    dialog.id3v1Note()->setVisible(settings.UseID3Tag && settings.ID3v1Tag && !withWmaFields);
    // The size is recomputed after the groups' visibility changes, so the dialog fits only what is
    // shown.
    dialog.adjustSize();
    dialog.placeBeside(mainWindow);
    // Cancel or closing returns false and leaves fields, settings and wma untouched.
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    AcceptId3Editor(dialog.values(), fields, settings, wma);
    return true;
}

}  // namespace ps::gui
