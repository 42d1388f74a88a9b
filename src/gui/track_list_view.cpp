/*
 * Shows the track list model as a four-column tree and turns mouse, key, menu and drag input into
 * model calls, then rebuilds or refreshes the rows. showModel rebuilds every item from
 * model_.rows() and forgets the remembered rows. updateRows only rewrites the texts and icons of
 * existing items. The updating_ flag makes itemEdited ignore these programmatic changes. In grey
 * mode the rows are plain messages: nothing can be selected, ticked, dragged or opened. Results
 * leave through signals such as selectionChanged, statusChanged, trackRenamed and rowMoved. The
 * artist and album fields from attachDiscFields feed the model through fieldEdited.
 */
#include "gui/track_list_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <memory>

#include "gui/gui_texts.h"
#include "gui/message_box.h"
#include "gui/track_status_popup.h"
#include "i18n/character_set.h"
#include "i18n/text_table.h"
#include "tracks/track_status_text.h"

namespace ps::gui {

namespace {

const QColor kDiscRowColour(0x00, 0x00, 0x80);  // navy
const QColor kMessageRowColour(0x80, 0x80, 0x80);
constexpr int kInformationColumn = 3;
constexpr int kPlainIconWidth = 16;
constexpr int kNumberedIconWidth = 32;
constexpr int kIconHeight = 16;

QString fromTrackText(const std::string& text) {
    return QString::fromUtf8(text);
}

// A typed text as the names hold it: UTF-8, every character kept.
std::string toTrackText(const QString& text) {
    return text.toUtf8().toStdString();
}

QString fromTableText(const TextTable& texts, const std::string& text) {
    return QString::fromStdString(textToUtf8(text, texts.characterSet()));
}

}  // namespace

// Both boxes fall back to kApplicationTitle when no title is given. Texts are converted from the
// text table's character set to UTF-8 before display.
void MessageBoxTrackListUi::showNotice(const std::string& text, const std::string& title) {
    // The unique_ptr deletes the box once exec has returned.
    const std::unique_ptr<QMessageBox> box(plainMessageBox(
        QMessageBox::Information,
        fromTableText(texts_, title.empty() ? std::string(kApplicationTitle) : title),
        fromTableText(texts_, text), QMessageBox::Ok, parent_));
    box->exec();
}

bool MessageBoxTrackListUi::askYesNo(const std::string& text, const std::string& title) {
    const std::unique_ptr<QMessageBox> box(plainMessageBox(
        QMessageBox::Question,
        fromTableText(texts_, title.empty() ? std::string(kApplicationTitle) : title),
        fromTableText(texts_, text), QMessageBox::Yes | QMessageBox::No, parent_));
    // No is the default button, so pressing Enter alone answers no.
    box->setDefaultButton(QMessageBox::No);
    return box->exec() == QMessageBox::Yes;
}

void MessageBoxTrackListUi::beep() {
    QApplication::beep();
}

TrackListView::TrackListView(TrackListModel& model, const TextTable& texts, QWidget* parent)
    : QTreeWidget(parent), model_(model), texts_(texts) {
    setObjectName("TrackList");
    setColumnCount(4);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // With no edit triggers, renaming starts only through beginRename (F2 or the menu), and
    // beginRename checks model_.canEdit first.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIconSize(QSize(kPlainIconWidth, kIconHeight));
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    // InternalMove makes the view accept drags from itself. The actual move is done by dropEvent
    // through the model, not by the view.
    setDragDropMode(QAbstractItemView::InternalMove);

    popup_ = new QMenu(this);
    popup_->setObjectName("TrackListPopup");
    // The grey, availability and row checks run again when the action fires, rather than relying
    // on the menu's enabled state.
    connect(addPopupAction("ProperPopup"), &QAction::triggered, this, [this] {
        if (!model_.grey() && propertiesAvailable_ && popupRow_ >= 0) {
            emit propertiesRequested(popupRow_);
        }
    });
    connect(addPopupAction("RenamePopup"), &QAction::triggered, this, &TrackListView::beginRename);
    connect(addPopupAction("AllPopup"), &QAction::triggered, this,
            [this] { selectionCommand(true); });
    connect(addPopupAction("NonePopup"), &QAction::triggered, this,
            [this] { selectionCommand(false); });
    connect(addPopupAction("StatPopup"), &QAction::triggered, this, [this] {
        if (!model_.grey() && popupRow_ >= 0) {
            emit copyStatusRequested(popupRow_);
        }
    });
    connect(addPopupAction("M3UPopup"), &QAction::triggered, this, &TrackListView::m3uRequested);
    connect(addPopupAction("CoverPopup"), &QAction::triggered, this,
            &TrackListView::coverPictureRequested);
    // The header stands for the disc: its menu holds what belongs to the disc as a whole.
    headerPopup_ = new QMenu(this);
    headerPopup_->setObjectName("TrackListHeaderPopup");
    // The header menu shares the row menu's QAction, so its text comes from the same popupActions_
    // entry.
    headerPopup_->addAction(popupAction("CoverPopup"));
    header()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header(), &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The enabled state is set just before showing, because contextMenuEvent also sets this
        // shared action for the row menu.
        popupAction("CoverPopup")->setEnabled(model_.canEdit());
        headerPopup_->popup(header()->mapToGlobal(at));
    });
    // The keys the list answers itself, shown as hints; the menu's own copies of them act
    // only while the menu has the keyboard.
    for (const auto& [key, shortcut] :
         {std::pair{"RenamePopup", QKeySequence(Qt::Key_F2)},
          std::pair{"AllPopup", QKeySequence(Qt::CTRL | Qt::Key_A)},
          std::pair{"NonePopup", QKeySequence(Qt::CTRL | Qt::Key_N)},
          std::pair{"ProperPopup", QKeySequence(Qt::Key_Return)},
          std::pair{"StatPopup", QKeySequence(Qt::CTRL | Qt::Key_S)}}) {
        // Each of these keys was added by addPopupAction above, so popupAction returns a real
        // action for each one.
        popupAction(key)->setShortcut(shortcut);
        popupAction(key)->setShortcutContext(Qt::WidgetShortcut);
    }

    statusPopup_ = new TrackStatusPopup(this);
    // itemChanged also fires for setText calls made here, so itemEdited tests updating_ before it
    // renames anything.
    connect(this, &QTreeWidget::itemChanged, this, &TrackListView::itemEdited);
    applyTexts();
    showModel();
}

// Actions are stored by key, so applyTexts can set their texts and popupAction can find them by
// name.
QAction* TrackListView::addPopupAction(const char* key) {
    QAction* action = popup_->addAction(QString());
    action->setObjectName(key);
    popupActions_[key] = action;
    return action;
}

QAction* TrackListView::popupAction(const std::string& key) const {
    auto it = popupActions_.find(key);
    return it != popupActions_.end() ? it->second : nullptr;
}

void TrackListView::applyTexts() {
    // The header order matches the columns filled in showModel: name, time, size, information.
    setHeaderLabels({uiText(texts_, "TrackList"), uiText(texts_, "TimeList"),
                     uiText(texts_, "SizeList"), uiText(texts_, "InfoList")});
    for (const auto& [key, action] : popupActions_) {
        action->setText(uiText(texts_, key.c_str()));
    }
}

QIcon TrackListView::checkIcon(bool selected, int trackNumber) const {
    // Drawn for each device-pixel ratio a screen may have, so the box stays sharp at any
    // scale instead of being a 16-pixel picture blown up.
    QIcon icon;
    // Each pixmap carries its own device-pixel ratio, so QIcon can pick the one that fits the
    // screen's scale.
    for (const qreal ratio : {1.0, 1.25, 1.5, 2.0, 3.0, 4.0}) {
        icon.addPixmap(checkPixmap(selected, trackNumber, ratio));
    }
    return icon;
}

QPixmap TrackListView::checkPixmap(bool selected, int trackNumber, qreal ratio) const {
    const int width = trackNumberIcons_ ? kNumberedIconWidth : kPlainIconWidth;
    // At ratio 1.5 a plain icon is 24 by 24 device pixels and a numbered one is 48 by 24. Drawing
    // still uses 16-by-16 or 32-by-16 logical coordinates.
    QPixmap pixmap(qRound(width * ratio), qRound(kIconHeight * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // Antialiasing is on at every ratio except 1.0, where the box and tick stay on whole pixels.
    painter.setRenderHint(QPainter::Antialiasing, ratio != 1.0);
    const QRect box(1, 2, 12, 12);
    painter.setPen(QColor(0x40, 0x40, 0x40));
    painter.setBrush(Qt::white);
    painter.drawRect(box);
    if (selected) {
        QPen tick(Qt::black);
        tick.setWidth(2);
        painter.setPen(tick);
        // The tick is two strokes 2 pixels wide: a short one down to the right, then a long one up
        // to the right.
        painter.drawLine(box.left() + 3, box.top() + 6, box.left() + 5, box.top() + 9);
        painter.drawLine(box.left() + 5, box.top() + 9, box.left() + 10, box.top() + 3);
    }
    if (trackNumberIcons_) {
        QFont font = painter.font();
        font.setPixelSize(10);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(kDiscRowColour);
        // The number goes right of the 14-pixel box area. For example, "7." is right-aligned in
        // the 18 logical pixels left in a 32-wide icon.
        painter.drawText(QRect(14, 0, width - 14, kIconHeight), Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("%1.").arg(trackNumber));
    }
    painter.end();
    return pixmap;
}

void TrackListView::showModel() {
    // updating_ stays set for the whole rebuild, so the setText calls do not reach itemEdited as
    // renames.
    updating_ = true;
    clear();
    const bool grey = model_.grey();
    for (const TrackRow& row : model_.rows()) {
        auto* item = new QTreeWidgetItem(this);
        item->setText(0, fromTrackText(row.name));
        item->setText(1, QString::fromUtf8(row.time));
        item->setText(2, QString::fromUtf8(row.size));
        item->setText(3, fromTrackText(row.information));
        const QColor colour = grey ? kMessageRowColour : kDiscRowColour;
        for (int column = 0; column < 4; ++column) {
            item->setForeground(column, colour);
        }
        if (grey) {
            // Grey rows are only enabled: they get no icon and cannot be selected, edited or
            // dragged.
            item->setFlags(Qt::ItemIsEnabled);
        } else {
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable |
                           Qt::ItemIsDragEnabled);
            item->setIcon(0, checkIcon(row.selected, row.trackNumber));
        }
    }
    updating_ = false;
    // Item indexes change with the rebuild, so the remembered click and menu rows are dropped.
    lastClickedRow_ = -1;
    popupRow_ = -1;
    for (auto [field, text] : {std::pair{artistField_, &model_.disc().artist},
                               std::pair{albumField_, &model_.disc().album}}) {
        if (field != nullptr) {
            // Blocking signals keeps this write from reaching fieldEdited, so the model is not
            // handed its own text back.
            const QSignalBlocker block(field);
            field->setText(fromTrackText(*text));
        }
    }
    emit statusChanged();
}

void TrackListView::attachDiscFields(QLineEdit* artist, QLineEdit* album) {
    artistField_ = artist;
    albumField_ = album;
    // The lambdas read artistField_ and albumField_ when they run, not when they are connected.
    connect(artist, &QLineEdit::textChanged, this, [this] { fieldEdited(artistField_, false); });
    connect(album, &QLineEdit::textChanged, this, [this] { fieldEdited(albumField_, true); });
}

void TrackListView::fieldEdited(QLineEdit* field, bool album) {
    const std::string text = toTrackText(field->text());
    const FieldResult result = album ? model_.albumChanged(text) : model_.artistChanged(text);
    // The model may alter what was typed. Only then is the field rewritten, with its signals
    // blocked so this slot does not run again, and with the cursor put back at its old index.
    if (result.text != text) {
        const int cursor = field->cursorPosition();
        const QSignalBlocker block(field);
        field->setText(fromTrackText(result.text));
        field->setCursorPosition(cursor);
    }
    // Both the shown text and the model's tag text are emitted on every edit, even when the model
    // kept the typed text unchanged.
    const QString shown = fromTrackText(result.text);
    const QString tag = fromTrackText(result.tagText);
    if (album) {
        emit albumChanged(shown, tag);
    } else {
        emit artistChanged(shown, tag);
    }
}

// Items and rows are paired by index up to the shorter of the two counts. Any items beyond that
// are left as they are.
void TrackListView::updateRows() {
    if (model_.grey()) {
        return;
    }
    updating_ = true;
    const std::vector<TrackRow> rows = model_.rows();
    for (int i = 0; i < topLevelItemCount() && i < static_cast<int>(rows.size()); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        const TrackRow& row = rows[static_cast<std::size_t>(i)];
        item->setIcon(0, checkIcon(row.selected, row.trackNumber));
        item->setText(0, fromTrackText(row.name));
        // A range changed in Properties changes the length and the size as well.
        item->setText(1, QString::fromUtf8(row.time));
        item->setText(2, QString::fromUtf8(row.size));
        item->setText(3, fromTrackText(row.information));
    }
    updating_ = false;
    fitInformationColumn();
}

void TrackListView::fitInformationColumn() {
    // The information grows with each switch of "Copy status": the column widens with it
    // (the list scrolls sideways) instead of cutting the text short.
    const int needed = sizeHintForColumn(kInformationColumn);
    // The column only ever widens, so a shorter text later leaves it as wide as it was.
    if (needed > columnWidth(kInformationColumn)) {
        setColumnWidth(kInformationColumn, needed);
    }
}

void TrackListView::setTrackNumberIcons(bool on) {
    trackNumberIcons_ = on;
    // The icon size follows the mode, so the tree reserves 32 pixels for numbered icons.
    // updateRows then redraws the icons, except in grey mode, where it returns at once.
    setIconSize(QSize(on ? kNumberedIconWidth : kPlainIconWidth, kIconHeight));
    updateRows();
}

bool TrackListView::beginRename() {
    if (!model_.canEdit()) {
        return false;
    }
    QTreeWidgetItem* item = currentItem();
    if (item == nullptr) {
        return false;
    }
    // editItem opens the editor despite NoEditTriggers, because non-grey items carry
    // ItemIsEditable.
    editItem(item, 0);
    return true;
}

void TrackListView::itemEdited(QTreeWidgetItem* item, int column) {
    if (updating_ || column != 0) {
        return;
    }
    const int row = indexOfTopLevelItem(item);
    if (row < 0) {
        return;
    }
    // The model decides the final name. A refused name is undone by writing the model's current
    // name back into the cell. Both writes run under updating_, so they do not re-enter this slot.
    const RenameResult result =
        model_.rename(static_cast<std::size_t>(row), toTrackText(item->text(0)));
    updating_ = true;
    if (result.accepted) {
        item->setText(0, fromTrackText(result.name));
    } else {
        const std::vector<TrackRow> rows = model_.rows();
        if (static_cast<std::size_t>(row) < rows.size()) {
            item->setText(0, fromTrackText(rows[static_cast<std::size_t>(row)].name));
        }
    }
    updating_ = false;
    if (result.accepted) {
        // Only accepted renames are announced, and they carry the model's submission title rather
        // than the shown name.
        emit trackRenamed(row, fromTrackText(result.submissionTitle));
    }
}

void TrackListView::toggleRow(int row, bool shift) {
    // A negative row means there was no item. In grey mode, or for such a row, nothing changes and
    // no signal is sent.
    if (model_.grey() || row < 0) {
        return;
    }
    model_.toggle(static_cast<std::size_t>(row), shift);
    updateRows();
    emit selectionChanged();
    emit statusChanged();
}

void TrackListView::selectionCommand(bool all) {
    if (model_.grey()) {
        return;
    }
    if (all) {
        model_.selectAll();
    } else {
        model_.selectNone();
    }
    updateRows();
    emit selectionChanged();
    emit statusChanged();
}

void TrackListView::showStatusOf(int row, const QPoint& globalPos) {
    const int track = model_.trackNumberAtRow(static_cast<std::size_t>(row));
    // A track number of 0 means the row has no track, so no popup opens. Any other number indexes
    // disc().tracks directly.
    if (track == 0) {
        return;
    }
    const TrackRecord& record = model_.disc().tracks[static_cast<std::size_t>(track)];
    const TrackStatusText status = trackStatusText(texts_, record.name, record.results);
    QStringList lines;
    for (const std::string& line : status.lines) {
        lines << fromTableText(texts_, line);
    }
    // Caption and lines are converted from the text table's character set before the popup shows
    // them at `globalPos`.
    statusPopup_->showStatus(fromTableText(texts_, status.caption), lines, globalPos);
}

void TrackListView::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    QTreeWidgetItem* item = itemAt(pos);
    // The base handler is skipped here, so a press in grey mode neither selects nor moves the
    // current item.
    if (model_.grey()) {
        // Nothing on a message row can be selected or opened; a right click still
        // reaches the pop-up menu.
        event->accept();
        return;
    }
    if (item != nullptr && event->button() == Qt::LeftButton) {
        const int row = indexOfTopLevelItem(item);
        const QRect rect = visualItemRect(item);
        const int column = columnAt(pos.x());
        // A left press within the first kIconArea pixels of column 0 toggles the check box.
        // Anywhere else it counts as a row click, and in the information column it also opens the
        // status popup.
        if (pos.x() - rect.left() < kIconArea && column == 0) {
            toggleRow(row, (event->modifiers() & Qt::ShiftModifier) != 0);
        } else {
            model_.rowClicked(static_cast<std::size_t>(row));
            if (column == kInformationColumn) {
                showStatusOf(row, event->globalPosition().toPoint());
            }
        }
        lastClickedRow_ = row;
    }
    // The base handler still runs in non-grey mode, so the current item and the selection follow
    // the press.
    QTreeWidget::mousePressEvent(event);
}

void TrackListView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (model_.grey()) {
        event->accept();
        return;
    }
    const QPoint pos = event->position().toPoint();
    QTreeWidgetItem* item = itemAt(pos);
    if (item != nullptr && event->button() == Qt::LeftButton) {
        const int row = indexOfTopLevelItem(item);
        // On the check box each press has toggled already; nothing opens.
        if (propertiesAvailable_ &&
            (pos.x() - visualItemRect(item).left() >= kIconArea || columnAt(pos.x()) != 0)) {
            emit propertiesRequested(row);
        }
    }
    // The event is accepted without the base handler, so a double click never starts an edit.
    event->accept();
}

void TrackListView::keyPressEvent(QKeyEvent* event) {
    const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
    // Space toggles only while no editor is open, so a space typed into a name stays in the name.
    if (event->key() == Qt::Key_Space && state() != QAbstractItemView::EditingState) {
        if (currentIndex().isValid()) {
            toggleRow(currentIndex().row(), (event->modifiers() & Qt::ShiftModifier) != 0);
            lastClickedRow_ = currentIndex().row();
        }
        event->accept();
        return;
    }
    if (control && event->key() == Qt::Key_A) {
        selectionCommand(true);
        event->accept();
        return;
    }
    if (control && event->key() == Qt::Key_N) {
        selectionCommand(false);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_F2 && state() != QAbstractItemView::EditingState) {
        beginRename();
        event->accept();
        return;
    }
    // The remaining keys need a current row, no open editor and a non-grey model.
    if (state() != QAbstractItemView::EditingState && currentIndex().isValid() && !model_.grey()) {
        const int row = currentIndex().row();
        if (control && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
            // Ctrl+Up moves the row by -1 and Ctrl+Down by +1, with the model checking the limits.
            moveRow(row, event->key() == Qt::Key_Up ? -1 : 1);
            event->accept();
            return;
        }
        if (control && event->key() == Qt::Key_I) {
            // The detailed status beside the row's information cell.
            const QModelIndex cell = model()->index(row, kInformationColumn);
            showStatusOf(row, viewport()->mapToGlobal(visualRect(cell).center()));
            event->accept();
            return;
        }
        if (control && event->key() == Qt::Key_S) {
            emit copyStatusRequested(row);
            event->accept();
            return;
        }
        if (propertiesAvailable_ &&
            (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
            emit propertiesRequested(row);
            event->accept();
            return;
        }
    }
    // Keys not handled above fall through to the tree, for example plain arrows for navigation.
    QTreeWidget::keyPressEvent(event);
}

void TrackListView::contextMenuEvent(QContextMenuEvent* event) {
    // The row commands act on the row the menu was opened on: the one under the mouse, or
    // the focused one for the keyboard's menu key.
    popupRow_ = -1;
    QPoint at = event->globalPos();
    if (!model_.grey()) {
        if (event->reason() == QContextMenuEvent::Mouse) {
            // The menu position is global, while itemAt expects viewport coordinates, hence the
            // mapping.
            if (QTreeWidgetItem* item = itemAt(viewport()->mapFromGlobal(event->globalPos()))) {
                popupRow_ = indexOfTopLevelItem(item);
                setCurrentItem(item);
            }
        } else if (currentIndex().isValid()) {
            popupRow_ = currentIndex().row();
            at = viewport()->mapToGlobal(visualRect(currentIndex()).center());
        }
    }
    // canEdit first sets every action. The row actions are then narrowed further, and M3U also
    // needs at least one selected track. AllPopup, NonePopup and CoverPopup keep the plain canEdit
    // state.
    const bool editable = model_.canEdit();
    for (const auto& [key, action] : popupActions_) {
        action->setEnabled(editable);
    }
    const bool onRow = editable && popupRow_ >= 0;
    popupAction("ProperPopup")->setEnabled(onRow && propertiesAvailable_);
    popupAction("RenamePopup")->setEnabled(onRow);
    popupAction("StatPopup")->setEnabled(onRow);
    popupAction("M3UPopup")->setEnabled(editable && model_.selectedCount() > 0);
    popup_->popup(at);
    event->accept();
}

bool TrackListView::showMovedRow(std::optional<std::size_t> moved) {
    // When the model refuses the move, nothing is rebuilt. Otherwise the rows are rebuilt, and the
    // moved row is found again by its new index and made current.
    if (!moved) {
        return false;
    }
    showModel();
    setCurrentItem(topLevelItem(static_cast<int>(*moved)));
    emit rowMoved(static_cast<int>(*moved));
    return true;
}

bool TrackListView::moveRow(int row, int step) {
    if (!model_.canEdit() || row < 0) {
        return false;
    }
    const std::optional<std::size_t> moved = model_.moveRow(static_cast<std::size_t>(row), step);
    return showMovedRow(moved);
}

void TrackListView::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags started from this list are taken, and only while the model can be edited.
    // Anything else is ignored, so no drop indicator appears.
    if (event->source() == this && model_.canEdit()) {
        QTreeWidget::dragEnterEvent(event);
    } else {
        event->ignore();
    }
}

void TrackListView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->source() == this && model_.canEdit()) {
        QTreeWidget::dragMoveEvent(event);
    } else {
        event->ignore();
    }
}

void TrackListView::dropEvent(QDropEvent* event) {
    // The dragged row is the current index, which is the one startDrag put into the drag.
    if (event->source() != this || !currentIndex().isValid()) {
        event->ignore();
        return;
    }
    dropRow(currentIndex().row(), event->position().toPoint());
    // The model has moved the track and the rows are rebuilt; a move action would make
    // the drag remove the source row as well.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TrackListView::startDrag(Qt::DropActions) {
    const QModelIndex index = currentIndex();
    if (!index.isValid() || !model_.canEdit()) {
        return;
    }
    // The drop moves the track in the model and rebuilds the rows. The view's own drag
    // would remove the source row whenever the drag reports a move, which some platforms
    // do whatever the drop answered, so this drag never removes anything.
    auto* drag = new QDrag(this);
    drag->setMimeData(model()->mimeData({index}));
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

bool TrackListView::dropRow(int fromRow, const QPoint& viewportPos) {
    if (!model_.canEdit() || fromRow < 0) {
        return false;
    }
    std::optional<std::size_t> target;
    int offset = 0;
    // Over a row, the target is that row, and the offset is how far below the row's top the drop
    // lands; for example, 5 for a drop 5 pixels down. The model uses both to place the track.
    if (QTreeWidgetItem* item = itemAt(viewportPos)) {
        target = static_cast<std::size_t>(indexOfTopLevelItem(item));
        offset = viewportPos.y() - visualItemRect(item).top();
    } else {
        const int count = topLevelItemCount();
        // Below every row the target stays empty, which asks the model for the end. A drop in
        // empty space above the last row's bottom, or into an empty list, is refused.
        if (count == 0 || viewportPos.y() < visualItemRect(topLevelItem(count - 1)).bottom()) {
            return false;
        }
    }
    const std::optional<std::size_t> moved =
        model_.moveByDrop(static_cast<std::size_t>(fromRow), target, offset);
    return showMovedRow(moved);
}

}  // namespace ps::gui
