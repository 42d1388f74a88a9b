/*
 * Lets the user watch and steer online disc-name lookups, and edit how they connect. CddbDialog is
 * the client's view: the client reports through status, label, caption and animation, and hooks()
 * lets it pump events and ask about Abort. The run methods each start with begin(), then accept,
 * reject, or wait for the user to close the dialog. CddbSettingsDialog edits the server,
 * connection, proxy, address and name-source order through fill, enable, exec and apply, and
 * getList fetches server sites with a copy of the settings. CddbCommands links the menu actions to
 * these dialogs and keeps the last retrieved entry for undo, redo and submission.
 */
#include "gui/cddb_windows.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QScreen>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/program_shell.h"
#include "cddb/disc_id.h"
#include "gui/gui_texts.h"
#include "gui/message_box.h"
#include "gui/name_windows.h"
#include "gui/submission_wizard.h"
#include "i18n/character_set.h"
#include "platform/linux/posix_network.h"

namespace ps::gui {

namespace {

// Converts text that comes from the server; decode() below is for texts in the text table's own
// character set.
QString fromServer(const std::string& text) {
    return QString::fromUtf8(cddbTextToUtf8(text));
}

// Pauses without freezing the window, handling events up to 20 ms at a time until the time has
// passed.
void processEventsFor(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// Columns as wide as their texts, and the dialog as wide as the columns where the screen
// has room for them.
void fitColumns(QTreeWidget* list, QDialog* dialog) {
    // Each column is sized to its widest text plus 8 pixels of room, and the widths are summed.
    int total = 0;
    for (int column = 0; column < list->columnCount(); ++column) {
        list->resizeColumnToContents(column);
        // A little room, so a text never touches the next column.
        list->setColumnWidth(column, list->columnWidth(column) + 8);
        total += list->columnWidth(column);
    }
    // Columns, the list's two frames and the scroll bar, plus everything in the dialog beside the
    // viewport. Example: 400 of columns, frames of 1, a 16 scroll bar and a 520 dialog with a 480
    // viewport give 458, so the dialog stays as it is.
    const int wanted = total + 2 * list->frameWidth() +
                       list->verticalScrollBar()->sizeHint().width() + dialog->width() -
                       list->viewport()->width();
    const QScreen* screen = dialog->screen();
    // The screen's usable width less 20; with no screen known, the wanted width is not limited.
    const int room = screen != nullptr ? screen->availableGeometry().width() - 20 : wanted;
    // The dialog only ever grows here, never shrinks.
    if (wanted > dialog->width()) {
        dialog->resize(std::min(wanted, room), dialog->height());
    }
}

constexpr int kPictureSize = 48;
constexpr int kFramesPerPicture = 8;

QPixmap blankPicture() {
    QPixmap pixmap(kPictureSize, kPictureSize);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A disc turning: its light reflection stands at another angle in each frame.
QPixmap discFrame(int frame) {
    QPixmap pixmap = blankPicture();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer(2, 2, kPictureSize - 4, kPictureSize - 4);
    p.setPen(QPen(QColor(90, 90, 100), 1));
    p.setBrush(QColor(200, 204, 214));
    p.drawEllipse(outer);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(245, 245, 255));
    // Qt pie angles count in sixteenths of a degree. Frame 3 starts at 135 degrees, with a second
    // 40-degree gleam opposite it at 315.
    const int start = frame * 360 / kFramesPerPicture;
    p.drawPie(outer, start * 16, 40 * 16);
    p.drawPie(outer, (start + 180) * 16, 40 * 16);
    p.setBrush(QColor(150, 160, 185));
    p.drawEllipse(outer.center(), 10, 10);
    p.setBrush(Qt::white);
    p.drawEllipse(outer.center(), 4, 4);
    return pixmap;
}

// A globe turning: its meridians move across it.
QPixmap globeFrame(int frame) {
    QPixmap pixmap = blankPicture();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer(3, 3, kPictureSize - 6, kPictureSize - 6);
    p.setPen(QPen(QColor(20, 70, 140), 1.5));
    p.setBrush(QColor(120, 170, 230));
    p.drawEllipse(outer);
    p.drawLine(QPointF(outer.left(), outer.center().y()),
               QPointF(outer.right(), outer.center().y()));
    const double radius = outer.width() / 2;
    for (int m = 0; m < 3; ++m) {
        // A meridian seen from the side: an ellipse as wide as its distance from the edge.
        const double phase = (frame + m * kFramesPerPicture / 3.0) / kFramesPerPicture;
        const double width = radius * std::abs(std::cos(phase * 3.14159265));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(outer.center(), width, radius);
    }
    return pixmap;
}

// Waves going out from a mast: one more arc lit in each frame.
QPixmap signalFrame(int frame) {
    QPixmap pixmap = blankPicture();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF mast(kPictureSize / 2.0, kPictureSize - 8.0);
    p.setPen(QPen(QColor(60, 60, 60), 3));
    p.drawLine(mast, mast + QPointF(0, 6));
    p.setBrush(QColor(60, 60, 60));
    p.drawEllipse(mast, 3, 3);
    // frame % 5 lights 0 to 4 arcs; frames 0 to 7 light 0, 1, 2, 3, 4, 0, 1, 2 arcs.
    const int lit = frame % 5;
    for (int arc = 1; arc <= 4; ++arc) {
        p.setPen(QPen(arc <= lit ? QColor(30, 140, 60) : QColor(200, 200, 200), 2.5));
        const double r = arc * 9.0;
        // Each arc is the upper quarter, from 45 to 135 degrees, with radii of 9, 18, 27 and 36.
        p.drawArc(QRectF(mast.x() - r, mast.y() - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
    }
    return pixmap;
}

}  // namespace

// The window goes at the owner's top-left plus offset if it fits inside the screen less the right
// and bottom margins, or if no screen is known. Otherwise it is centred on the screen, yet never
// left of or above the screen's top-left. Example: owner at (100,50) with offset (40,100) gives
// (140,150). A 400×300 window on a 1920×1080 screen with margins 100 and 80 fits, since 540 ≤ 1820
// and 450 ≤ 1000.
QPoint placedBesideOwner(const QRect& owner, const QSize& size, const QRect& screen,
                         const QPoint& offset, int rightMargin, int bottomMargin) {
    const QPoint corner = owner.topLeft() + offset;
    if (screen.isNull() || (corner.x() + size.width() <= screen.right() + 1 - rightMargin &&
                            corner.y() + size.height() <= screen.bottom() + 1 - bottomMargin)) {
        return corner;
    }
    const QPoint centred(screen.left() + (screen.width() - size.width()) / 2,
                         screen.top() + (screen.height() - size.height()) / 2);
    return {std::max(centred.x(), screen.left()), std::max(centred.y(), screen.top())};
}

// The window is centred on the owner and 100 pixels below its top. If it would reach past the
// screen's bottom it moves to 40 below the screen's top, and x is kept on screen. The inner
// std::max keeps clamp's upper bound at or above its lower bound when the window is wider than the
// screen.
QPoint placedBelowOwnerTop(const QRect& owner, const QSize& size, const QRect& screen) {
    QPoint place(owner.left() + (owner.width() - size.width()) / 2, owner.top() + 100);
    if (screen.isNull()) {
        return place;
    }
    if (place.y() + size.height() > screen.bottom() + 1) {
        place.setY(screen.top() + 40);
    }
    place.setX(std::clamp(place.x(), screen.left(),
                          std::max(screen.left(), screen.right() + 1 - size.width())));
    return place;
}

CddbDialog::CddbDialog(const TextTable& texts, QWidget* parent) : QDialog(parent), texts_(texts) {
    setObjectName("CddbDialog");
    auto* layout = new QVBoxLayout(this);
    label_ = new QLabel(this);
    label_->setObjectName("CddbLabel");
    // It shows the server's lines.
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    progress_ = new QProgressBar(this);
    // A range of 0 to 0 turns the bar into a busy indicator with no percent.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    pictures_ = new QWidget(this);
    pictures_->setObjectName("CddbPictures");
    auto* pictureRow = new QHBoxLayout(pictures_);
    pictureRow->addStretch(1);
    // Three pictures, each with all 8 frames drawn once here; animate() only swaps pixmaps.
    for (QPixmap (*draw)(int) : {&discFrame, &globeFrame, &signalFrame}) {
        Picture picture;
        for (int frame = 0; frame < kFramesPerPicture; ++frame) {
            picture.frames.push_back(draw(frame));
        }
        picture.label = new QLabel(pictures_);
        picture.label->setPixmap(picture.frames.front());
        picture.label->setFixedSize(kPictureSize, kPictureSize);
        pictureRow->addWidget(picture.label);
        pictureRow->addStretch(1);
        pictureFrames_.push_back(std::move(picture));
    }
    // One shot, because animate() restarts it with a new random delay each time.
    animationTimer_.setSingleShot(true);
    connect(&animationTimer_, &QTimer::timeout, this, &CddbDialog::animate);
    matchList_ = new QTreeWidget(this);
    matchList_->setObjectName("CddbMatches");
    matchList_->setRootIsDecorated(false);
    matchList_->setHeaderLabels({uiText(texts, "List1Col1CDDB"), uiText(texts, "List1Col2CDDB"),
                                 uiText(texts, "List1Col3CDDB"), uiText(texts, "List1Col4CDDB")});
    siteList_ = new QTreeWidget(this);
    siteList_->setObjectName("CddbSites");
    siteList_->setRootIsDecorated(false);
    siteList_->setHeaderLabels({uiText(texts, "List2Col1CDDB"), uiText(texts, "List2Col2CDDB"),
                                uiText(texts, "List2Col3CDDB"), uiText(texts, "List2Col4CDDB"),
                                uiText(texts, "List2Col5CDDB")});
    abortButton_ = new QPushButton(uiText(texts, "AbortBtn"), this);
    abortButton_->setObjectName("CddbAbort");
    // Enter in a list chooses its row; it must not reach the button and abort.
    abortButton_->setAutoDefault(false);
    connect(abortButton_, &QPushButton::clicked, this, &CddbDialog::reject);
    statusBar_ = new QStatusBar(this);
    statusBar_->setSizeGripEnabled(false);
    layout->addWidget(label_);
    layout->addWidget(pictures_);
    layout->addWidget(progress_);
    layout->addWidget(matchList_, 1);
    layout->addWidget(siteList_, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(abortButton_);
    layout->addLayout(buttons);
    layout->addWidget(statusBar_);
    // Ticks every 100 ms to update the elapsed time in the status bar.
    clock_.setInterval(100);
    connect(&clock_, &QTimer::timeout, this, &CddbDialog::tick);
    resize(520, 300);
}

QString CddbDialog::decode(const std::string& text) const {
    return QString::fromUtf8(textToUtf8(text, texts_.characterSet()));
}

// The status line is redrawn at once, not at the next clock tick.
void CddbDialog::status(const std::string& text) {
    statusText_ = decode(text);
    tick();
}
void CddbDialog::label(const std::string& text) {
    label_->setText(decode(text));
}
void CddbDialog::caption(const std::string& text) {
    setWindowTitle(decode(text));
}
// The bar's visibility follows the flag, and animation starts only when it is not already running,
// so repeated calls do not restart it.
void CddbDialog::animation(bool running) {
    progress_->setVisible(running);
    if (running && !animationTimer_.isActive()) {
        animate();
    } else if (!running) {
        animationTimer_.stop();
    }
}

// Each picture has even odds of jumping to a random frame, so the three move out of step; the next
// step comes after 200 to 599 ms.
void CddbDialog::animate() {
    QRandomGenerator* random = QRandomGenerator::global();
    for (Picture& picture : pictureFrames_) {
        if (random->bounded(2) == 1) {
            const int frame = random->bounded(static_cast<int>(picture.frames.size()));
            picture.label->setPixmap(picture.frames[static_cast<std::size_t>(frame)]);
        }
    }
    animationTimer_.start(200 + random->bounded(400));
}

// Shows minutes:seconds since begin() before the status text, so 75 seconds reads "1:15". Before
// the first begin() the timer is invalid and the clock shows 0:00.
void CddbDialog::tick() {
    const qint64 seconds = elapsed_.isValid() ? elapsed_.elapsed() / 1000 : 0;
    statusBar_->showMessage(QString::asprintf("%d:%02d  ", static_cast<int>(seconds / 60),
                                              static_cast<int>(seconds % 60)) +
                            statusText_);
}

// Stops the clock at its last value; a status kept here stays next to the final time.
void CddbDialog::endExchange(bool clearStatus) {
    clock_.stop();
    if (clearStatus) {
        statusText_.clear();
    }
    tick();
}

// aborted_ is raised before closing, so the hooks and the waits already see the abort when
// finished() arrives.
void CddbDialog::reject() {
    aborted_ = true;
    QDialog::reject();
}

// Both timers stop whichever way the dialog ends.
void CddbDialog::done(int result) {
    clock_.stop();
    animationTimer_.stop();
    QDialog::done(result);
}

// Resets a dialog that CddbCommands reuses for each query. It is made modal but opened with
// show(), not exec(), so the caller keeps control and the window lives on through the hooks' event
// pumping.
void CddbDialog::begin() {
    aborted_ = false;
    matchList_->hide();
    siteList_->hide();
    matchList_->clear();
    siteList_->clear();
    label_->clear();
    statusText_.clear();
    abortButton_->setText(uiText(texts_, "AbortBtn"));
    pictures_->show();
    progress_->show();
    setModal(true);
    elapsed_.start();
    clock_.start();
    tick();
    show();
    raise();
    activateWindow();
}

// The pair handed to the client: the first handles pending events for up to 20 ms, the second
// reports whether Abort was pressed.
CddbClient::Hooks CddbDialog::hooks() {
    return {[] { QApplication::processEvents(QEventLoop::AllEvents, 20); },
            [this] { return aborted_; }};
}

// Runs a nested event loop until a row is activated, clicked once, or the dialog finishes. It
// gives -1 on abort, even if a row was picked, and when the dialog is hidden, where the loop is
// skipped. The three connections are removed afterwards, as they capture locals of this call.
int CddbDialog::waitForRow(QTreeWidget* list) {
    int chosen = -1;
    QEventLoop loop;
    const auto activated =
        connect(list, &QTreeWidget::itemActivated, &loop, [&](QTreeWidgetItem* item) {
            chosen = list->indexOfTopLevelItem(item);
            loop.quit();
        });
    const auto clickedOnce =
        connect(list, &QTreeWidget::itemClicked, &loop, [&](QTreeWidgetItem* item) {
            chosen = list->indexOfTopLevelItem(item);
            loop.quit();
        });
    const auto closed = connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    if (isVisible()) {
        loop.exec();
    }
    disconnect(activated);
    disconnect(clickedOnce);
    disconnect(closed);
    return aborted_ ? -1 : chosen;
}

// Toggles the row's selection ten times, 60 ms apart, for about 0.6 s, ending selected; it stops
// early on abort.
void CddbDialog::flash(QTreeWidget* list, int row) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    for (int i = 0; i < 10 && item != nullptr && !aborted_; ++i) {
        item->setSelected(i % 2 == 1);
        processEventsFor(60);
    }
}

void CddbDialog::waitForClose() {
    if (!isVisible()) {
        return;
    }
    QEventLoop loop;
    const auto closed = connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    loop.exec();
    disconnect(closed);
}

// Hides the dialog so the error box is not behind it, shows the client's message plus any note,
// then rejects, which also raises aborted_.
void CddbDialog::reportHttpFailure(const CddbClient& client, const std::string& note) {
    hide();
    QString text = fromServer(client.message());
    if (!note.empty()) {
        text += "\n\n" + decode(note);
    }
    showMessage(parentWidget(), QMessageBox::Critical, text, texts_);
    reject();
}

bool CddbDialog::socketFailed(const CddbClient& client) {
    // A socket error after the user aborted counts as the abort, not as a failure.
    if (!client.socketError() || aborted_) {
        return false;
    }
    hide();
    showTextMessage(parentWidget(), QMessageBox::Critical, texts_, "OopsCDDB", nullptr);
    reject();
    return true;
}

bool CddbDialog::runQuery(CddbClient& client, const CddbDisc& disc) {
    begin();
    CddbOutcome outcome = client.query(disc, hooks());
    // Several or inexact matches put the list in place of the pictures and wait for a choice; the
    // chosen match is then read with the same client.
    if ((outcome == CddbOutcome::Multiple || outcome == CddbOutcome::Inexact) && !aborted_) {
        for (const CddbMatch& m : client.matches()) {
            matchList_->addTopLevelItem(
                new QTreeWidgetItem({fromServer(m.artist), fromServer(m.album),
                                     fromServer(m.category), fromServer(m.discId)}));
        }
        // The list takes the pictures' place until a row is chosen; nothing goes on
        // meanwhile, so the status and the clock wait with the user.
        endExchange(true);
        progress_->hide();
        pictures_->hide();
        matchList_->show();
        fitColumns(matchList_, this);
        matchList_->setFocus();
        // The first row starts as current, so Enter alone takes it.
        matchList_->setCurrentItem(matchList_->topLevelItem(0));
        const int row = waitForRow(matchList_);
        if (row >= 0) {
            flash(matchList_, row);
            matchList_->hide();
            pictures_->show();
            clock_.start();
            outcome = client.readMatch(static_cast<std::size_t>(row), hooks());
        }
    }
    // The connection closes before the results are judged, on every path.
    client.close();
    if (socketFailed(client)) {
        return false;
    }
    // An entry that is read is the only way to return true.
    if (client.entry() != nullptr && !aborted_) {
        clock_.stop();
        accept();
        return true;
    }
    if (client.httpFailed() && !aborted_) {
        reportHttpFailure(client);
        return false;
    }
    if (!aborted_) {
        // The outcome stays on view until the user closes the dialog. A disc that is not
        // known keeps its status; any other end leaves a step that is no longer going on.
        endExchange(outcome != CddbOutcome::NotFound && outcome != CddbOutcome::InvalidId);
        progress_->hide();
        abortButton_->setText(uiText(texts_, "CloseBtn"));
        abortButton_->setFocus();
        waitForClose();
    }
    return false;
}

// fetched caches the list between calls. An empty cache means the sites are fetched from host;
// otherwise the stored list is offered with no network use, and label and caption are set here
// instead of by the client.
std::optional<CddbSite> CddbDialog::runSites(CddbClient& client, const std::string& host,
                                             std::vector<CddbSite>& fetched) {
    begin();
    if (fetched.empty()) {
        const CddbOutcome outcome = client.fetchSites(host, hooks());
        client.close();
        if (socketFailed(client)) {
            clock_.stop();
            return std::nullopt;
        }
        if (client.httpFailed() && !aborted_) {
            clock_.stop();
            reportHttpFailure(client);
            return std::nullopt;
        }
        if (aborted_ || (outcome != CddbOutcome::Sites && outcome != CddbOutcome::DefaultSites)) {
            clock_.stop();
            return std::nullopt;
        }
        // Only a Sites answer goes into the cache; a DefaultSites answer is offered but fetched
        // again next time.
        if (outcome == CddbOutcome::Sites) {
            fetched = client.sites();
        }
        const std::vector<CddbSite>& rows =
            outcome == CddbOutcome::Sites ? fetched : client.sites();
        return chooseSite(rows);
    }
    label(std::string(texts_.text("SelSiteCDDB")));
    caption(std::string(texts_.text("Caption1CDDB")));
    return chooseSite(fetched);
}

// The row index picks from sites in the order listed, so a copy of that site is returned and the
// dialog accepted.
std::optional<CddbSite> CddbDialog::chooseSite(const std::vector<CddbSite>& sites) {
    clock_.stop();
    statusText_.clear();
    tick();
    for (const CddbSite& s : sites) {
        siteList_->addTopLevelItem(
            new QTreeWidgetItem({fromServer(s.host), fromServer(s.description), fromServer(s.port),
                                 fromServer(s.path), fromServer(s.latitude)}));
    }
    progress_->hide();
    pictures_->hide();
    siteList_->show();
    fitColumns(siteList_, this);
    siteList_->setFocus();
    siteList_->setCurrentItem(siteList_->topLevelItem(0));
    const int row = waitForRow(siteList_);
    if (row < 0) {
        return std::nullopt;
    }
    flash(siteList_, row);
    const CddbSite site = sites[static_cast<std::size_t>(row)];
    accept();
    return site;
}

// Any outcome other than Submitted is reported as an HTTP failure with failureNote, unless the
// user aborted.
bool CddbDialog::runSubmission(CddbClient& client, const std::string& text,
                               const std::array<std::string, 6>& heads,
                               const std::string& failureNote) {
    begin();
    const CddbOutcome outcome = client.submit(text, heads, hooks());
    clock_.stop();
    if (outcome == CddbOutcome::Submitted) {
        accept();
        return true;
    }
    if (!aborted_) {
        reportHttpFailure(client, failureNote);
    }
    return false;
}

CddbSettingsDialog::CddbSettingsDialog(ProgramShell& shell, QWidget* parent)
    : QDialog(parent), shell_(shell) {
    setObjectName("CddbSettings");
    auto* layout = new QVBoxLayout(this);

    serverGroup_ = new QGroupBox(this);
    auto* serverLayout = new QGridLayout(serverGroup_);
    server_ = new QLineEdit(serverGroup_);
    // Server and location are read-only; they change only through a site chosen by getList().
    server_->setReadOnly(true);
    server_->setObjectName("CddbServer");
    location_ = new QLineEdit(serverGroup_);
    location_->setReadOnly(true);
    getList_ = new QPushButton(serverGroup_);
    serverLayout->addWidget(server_, 0, 0);
    serverLayout->addWidget(getList_, 0, 1);
    serverLayout->addWidget(location_, 1, 0, 1, 2);
    layout->addWidget(serverGroup_);

    viaGroup_ = new QGroupBox(this);
    auto* viaLayout = new QHBoxLayout(viaGroup_);
    tcp_ = new QRadioButton(viaGroup_);
    http_ = new QRadioButton(viaGroup_);
    viaLayout->addWidget(tcp_);
    viaLayout->addWidget(http_);
    layout->addWidget(viaGroup_);

    proxyGroup_ = new QGroupBox(this);
    auto* proxyLayout = new QGridLayout(proxyGroup_);
    useProxy_ = new QCheckBox(proxyGroup_);
    proxyServer_ = new QLineEdit(proxyGroup_);
    proxyServer_->setMaxLength(100);
    proxyPort_ = new QLineEdit(proxyGroup_);
    proxyPort_->setMaxLength(10);
    proxyServerLabel_ = new QLabel(proxyGroup_);
    proxyServerLabel_->setBuddy(proxyServer_);
    proxyPortLabel_ = new QLabel(proxyGroup_);
    proxyPortLabel_->setBuddy(proxyPort_);
    proxyLayout->addWidget(useProxy_, 0, 0, 1, 4);
    proxyLayout->addWidget(proxyServerLabel_, 1, 0);
    proxyLayout->addWidget(proxyServer_, 1, 1);
    proxyLayout->addWidget(proxyPortLabel_, 1, 2);
    proxyLayout->addWidget(proxyPort_, 1, 3);
    layout->addWidget(proxyGroup_);

    mailGroup_ = new QGroupBox(this);
    auto* mailLayout = new QVBoxLayout(mailGroup_);
    email_ = new QLineEdit(mailGroup_);
    email_->setObjectName("CddbEmail");
    email_->setMaxLength(100);
    mailLabel_ = new QLabel(mailGroup_);
    mailLabel_->setBuddy(email_);
    autoQuery_ = new QCheckBox(mailGroup_);
    mailLayout->addWidget(mailLabel_);
    mailLayout->addWidget(email_);
    mailLayout->addWidget(autoQuery_);
    layout->addWidget(mailGroup_);

    sourceOrder_ = new NameSourceOrderBox(shell.texts, this);
    layout->addWidget(sourceOrder_);

    creditsGroup_ = new QGroupBox(this);
    auto* creditsLayout = new QHBoxLayout(creditsGroup_);
    home_ = new QLabel(creditsGroup_);
    home_->setTextFormat(Qt::RichText);
    home_->setOpenExternalLinks(true);
    creditsLayout->addWidget(home_);
    layout->addWidget(creditsGroup_);

    auto* buttons = new QHBoxLayout();
    ok_ = new QPushButton(this);
    ok_->setObjectName("CddbSettingsOk");
    ok_->setDefault(true);
    cancel_ = new QPushButton(this);
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    connect(ok_, &QPushButton::clicked, this, &CddbSettingsDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // A click on either way of connecting, or on the proxy box, re-runs enable(), which keeps the
    // proxy fields in step.
    connect(tcp_, &QRadioButton::clicked, this, &CddbSettingsDialog::enable);
    connect(http_, &QRadioButton::clicked, this, &CddbSettingsDialog::enable);
    connect(useProxy_, &QCheckBox::clicked, this, &CddbSettingsDialog::enable);
    connect(getList_, &QPushButton::clicked, this, &CddbSettingsDialog::getList);
    setTabOrder(getList_, tcp_);
    setTabOrder(tcp_, http_);
    setTabOrder(http_, useProxy_);
    setTabOrder(useProxy_, proxyServer_);
    setTabOrder(proxyServer_, proxyPort_);
    setTabOrder(proxyPort_, email_);
    setTabOrder(email_, autoQuery_);
    setTabOrder(autoQuery_, ok_);
    setTabOrder(ok_, cancel_);
    applyTexts();
}

void CddbSettingsDialog::applyTexts() {
    const TextTable& texts = shell_.texts;
    setWindowTitle(uiText(texts, "CaptionCDDBSet"));
    serverGroup_->setTitle(uiText(texts, "Group1CDDBSet").trimmed());
    getList_->setText(uiText(texts, "GetBtnCDDBSet"));
    viaGroup_->setTitle(uiText(texts, "Group2CDDBSet").trimmed());
    tcp_->setText(uiText(texts, "TCPIPCDDBSet"));
    http_->setText(uiText(texts, "HTTPCDDBSet"));
    proxyGroup_->setTitle(uiText(texts, "Group3CDDBSet").trimmed());
    useProxy_->setText(uiText(texts, "UseProxyCDDBSet"));
    proxyServerLabel_->setText(uiText(texts, "ServerCDDBSet"));
    proxyPortLabel_->setText(uiText(texts, "PortCDDBSet"));
    mailGroup_->setTitle(uiText(texts, "Group4CDDBSet").trimmed());
    mailLabel_->setText(uiText(texts, "EMailCDDBSet"));
    autoQuery_->setText(uiText(texts, "AutoCDDBSet"));
    sourceOrder_->applyTexts();
    creditsGroup_->setTitle(uiText(texts, "Group5CDDBSet").trimmed());
    // The label text is escaped, and the home link is added with kCddbHomepage as both its target
    // and its text.
    home_->setText(uiText(texts, "HomeCDDBSet").toHtmlEscaped() +
                   QStringLiteral(" <a href=\"%1\">%1</a>").arg(kCddbHomepage));
    ok_->setText(uiText(texts, "OKBtn").trimmed());
    cancel_->setText(uiText(texts, "CancelBtn").trimmed());
}

void CddbSettingsDialog::fill() {
    const Settings& s = shell_.settings;
    email_->setText(QString::fromUtf8(s.E_MailAdress.c_str()));
    server_->setText(QString::fromUtf8(s.CDDBServer.c_str()));
    location_->setText(QString::fromUtf8(s.CDDBLocation.c_str()));
    autoQuery_->setChecked(s.AutoQuery);
    // Automatic queries can only be switched while storing in the cdplayer ini file is on.
    autoQuery_->setEnabled(s.StoreInCdplayer_ini);
    (s.cddbViaHttp() ? http_ : tcp_)->setChecked(true);
    useProxy_->setChecked(s.UseProxy);
    proxyPort_->setText(QString::fromUtf8(s.ProxyPort.c_str()));
    proxyServer_->setText(QString::fromUtf8(s.ProxyServer.c_str()));
    // Port and path are not shown; they live in fields until apply() writes them back, or a chosen
    // site replaces them.
    port_ = s.CDDBTCPIPPort;
    path_ = s.CDDBHTTPPath;
    sourceOrder_->load(s.NameSources);
}

void CddbSettingsDialog::enable() {
    // A path of "[none]" rules HTTP out and forces TCP/IP; the proxy is offered only with HTTP
    // checked.
    if (path_ == "[none]") {
        http_->setEnabled(false);
        tcp_->setChecked(true);
    } else {
        http_->setEnabled(true);
    }
    useProxy_->setEnabled(http_->isChecked());
    const bool proxy = useProxy_->isEnabled() && useProxy_->isChecked();
    proxyServer_->setEnabled(proxy);
    proxyPort_->setEnabled(proxy);
}

// With trim, from OK, the field is trimmed and gets the focus on failure; getList() passes false
// and leaves the text as typed.
bool CddbSettingsDialog::checkEmail(bool trim) {
    if (trim) {
        email_->setText(email_->text().trimmed());
    }
    if (!validCddbEmail(email_->text().toUtf8().toStdString())) {
        // The message says what the address is for: the user may only have come for
        // the order of name sources.
        showMessage(this, QMessageBox::Warning,
                    uiText(shell_.texts, "InvCDDBSet") + QStringLiteral("\n\n") +
                        uiText(shell_.texts, "EmailUseCDDBSet"),
                    shell_.texts);
        if (trim) {
            email_->setFocus();
        }
        return false;
    }
    return true;
}

void CddbSettingsDialog::accept() {
    // Only CDDB asks for the address, and a query or submission without one asks the user
    // for it then; an empty field leaves the other settings free to be kept.
    if (!email_->text().trimmed().isEmpty() && !checkEmail(true)) {
        return;
    }
    email_->setText(email_->text().trimmed());
    // AutoQuery is written here at accept; every other value waits for apply(), which openModal()
    // calls after exec().
    shell_.settings.AutoQuery = autoQuery_->isChecked();
    QDialog::accept();
}

void CddbSettingsDialog::apply() {
    Settings& s = shell_.settings;
    s.E_MailAdress = email_->text().toUtf8().toStdString();
    s.CDDBServer = server_->text().toUtf8().toStdString();
    s.CDDBLocation = location_->text().toUtf8().toStdString();
    s.CDDBConnectVia = http_->isChecked() ? "HTTP" : "TCP/IP";
    s.UseProxy = useProxy_->isChecked();
    s.ProxyPort = proxyPort_->text().toUtf8().toStdString();
    s.ProxyServer = proxyServer_->text().toUtf8().toStdString();
    s.CDDBTCPIPPort = port_;
    s.CDDBHTTPPath = path_;
    s.NameSources = sourceOrder_->setting();
}

// fill() comes before enable(), which reads the path that fill() loads. With whileShown, the form
// is first shown application-modal so the callback, such as a warning, appears over it; exec()
// then takes over.
bool CddbSettingsDialog::openModal(const std::function<void()>& whileShown) {
    fill();
    enable();
    adjustSize();
    if (QWidget* owner = parentWidget()) {
        const QScreen* screen = owner->screen();
        // Placed 40 right and 100 down from the owner, with right and bottom margins of 100 and
        // 80.
        move(placedBesideOwner(owner->frameGeometry(), frameGeometry().size(),
                               screen != nullptr ? screen->availableGeometry() : QRect(),
                               QPoint(40, 100), 100, 80));
    }
    email_->setFocus();
    if (whileShown) {
        setWindowModality(Qt::ApplicationModal);
        show();
        raise();
        activateWindow();
        whileShown();
    }
    if (exec() != QDialog::Accepted) {
        return false;
    }
    apply();
    return true;
}

void CddbSettingsDialog::siteChosen(const CddbSite& site) {
    server_->setText(QString::fromUtf8(site.host.c_str()));
    location_->setText(QString::fromUtf8(site.description.c_str()));
    port_ = site.port;
    path_ = site.path;
}

// Checks the address without trimming it. The network, clock and progress dialog live only for
// this fetch, but fetchedSites_ lasts, so only the first press goes to the network.
void CddbSettingsDialog::getList() {
    if (!checkEmail(false)) {
        return;
    }
    // The fetch uses the window's values on a copy, so the settings stay as they were.
    Settings fetch = shell_.settings;
    fetch.E_MailAdress = email_->text().toUtf8().toStdString();
    fetch.CDDBConnectVia = http_->isChecked() ? "HTTP" : "TCP/IP";
    fetch.UseProxy = useProxy_->isChecked();
    fetch.ProxyPort = proxyPort_->text().toUtf8().toStdString();
    fetch.ProxyServer = proxyServer_->text().toUtf8().toStdString();
    fetch.CDDBTCPIPPort = port_;
    PosixNetworkService network;
    SteadyClock clock;
    CddbDialog dialog(shell_.texts, this);
    dialog.move(pos() + QPoint(50, 88));
    CddbClient client(fetch, network, clock, shell_.texts, dialog);
    shell_.keepCddbAnswers(client);
    if (const std::optional<CddbSite> site =
            dialog.runSites(client, shell_.settings.CDDBServer, fetchedSites_)) {
        siteChosen(*site);
    }
    // The chosen site may carry a "[none]" path, so HTTP and proxy availability are checked again.
    enable();
}

CddbCommands::CddbCommands(ProgramShell& shell, QWidget* window,
                           std::function<QAction*(const char*)> action,
                           std::function<void()> refreshShown, std::function<void(bool)> showUndo)
    : QObject(window),
      shell_(shell),
      window_(window),
      action_(std::move(action)),
      refreshShown_(std::move(refreshShown)),
      showUndo_(std::move(showUndo)),
      network_(std::make_unique<PosixNetworkService>()) {
    // One progress dialog and one settings dialog are made here and reused by every command.
    dialog_ = new CddbDialog(shell.texts, window);
    settings_ = new CddbSettingsDialog(shell, window);
    connect(action_("GetMItem"), &QAction::triggered, this, &CddbCommands::getFromCddb);
    connect(action_("CDDBBut"), &QAction::triggered, this, &CddbCommands::getFromCddb);
    connect(action_("GetNamesMItem"), &QAction::triggered, this, &CddbCommands::getNames);
    connect(action_("UndoMItem"), &QAction::triggered, this, &CddbCommands::undoRedo);
    connect(action_("SubmitMItem"), &QAction::triggered, this, &CddbCommands::submit);
    connect(action_("CDDBMItem"), &QAction::triggered, this, &CddbCommands::openSettings);
    // The settings entry is always enabled; the other CDDB actions follow updateEnabled().
    action_("CDDBMItem")->setEnabled(true);
}

CddbCommands::~CddbCommands() = default;

void CddbCommands::updateEnabled(bool discRead) {
    for (const char* key : {"GetMItem", "GetNamesMItem", "CDDBBut", "SubmitMItem"}) {
        action_(key)->setEnabled(discRead);
    }
}

// A new track list forgets the retrieved entry, so undo is switched off.
void CddbCommands::listRefreshed() {
    haveEntry_ = false;
    redo_ = false;
    queryStored_ = false;
    action_("UndoMItem")->setEnabled(false);
    showUndo_(false);
}

void CddbCommands::openSettings() {
    // OK writes the settings file at once, so that a crash does not lose the change.
    if (settings_->openModal()) {
        shell_.saveSettings();
    }
}

void CddbCommands::getNames() {
    if (shell_.disc.rows.empty()) {
        showTextMessage(window_, QMessageBox::Warning, shell_.texts, "InsertDiscMsg",
                        "InsertDiscTitle");
        return;
    }
    // The MusicBrainzClient is made on first use and kept for later calls.
    if (!musicBrainz_) {
        musicBrainz_ =
            std::make_unique<MusicBrainzClient>(shell_.settings, *network_, clock_, shell_.texts);
    }
    if (gui::getNames(shell_, *network_, clock_, *musicBrainz_, window_)) {
        refreshShown_();
    }
}

void CddbCommands::getFromCddb() {
    if (shell_.disc.rows.empty()) {
        showTextMessage(window_, QMessageBox::Warning, shell_.texts, "InsertDiscMsg",
                        "InsertDiscTitle");
        return;
    }
    // An automatic query is due once; a query that finds nothing marks the disc.
    const bool autoQueryDue = shell_.disc.autoQueryDue;
    shell_.disc.autoQueryDue = false;
    // Without an address the settings form opens with a warning shown over it; if the address is
    // still empty afterwards, the query is dropped.
    if (shell_.settings.E_MailAdress.empty()) {
        // The message points at the form, which is already on the screen.
        settings_->openModal([this] {
            showTextMessage(settings_, QMessageBox::Warning, shell_.texts, "CDDBNoEmail",
                            "CDDBNo2Email");
        });
        if (shell_.settings.E_MailAdress.empty()) {
            return;
        }
    }
    const CddbDiscLayout layout = cddbDiscLayout(*shell_.readMethod);
    CddbDisc disc;
    // The disc id comes from the read method's track layout; the shell keeps it as the current
    // disc id.
    disc.discId = computeCddbDiscId(layout, shell_.cddbNumbers);
    shell_.cddbNumbers.currentDiscId = disc.discId;
    disc.trackCount = layout.lastTrack;
    disc.frameOffsets = trackFrameOffsets(layout);
    disc.lengthSeconds = discLengthSeconds(layout);
    const QScreen* screen = window_->screen();
    // Placed 80 right and 140 down from the main window, with no margins.
    dialog_->move(placedBesideOwner(window_->frameGeometry(), dialog_->frameGeometry().size(),
                                    screen != nullptr ? screen->availableGeometry() : QRect(),
                                    QPoint(80, 140), 0, 0));
    CddbClient client(shell_.settings, *network_, clock_, shell_.texts, *dialog_);
    shell_.keepCddbAnswers(client);
    const bool read = dialog_->runQuery(client, disc);
    // A revision the server sent is kept with the disc id even when nothing was read; it is stored
    // only after a successful read.
    if (client.revision()) {
        shell_.cddbRevision = {*client.revision(), disc.discId};
        if (read) {
            shell_.storeCddbRevision();
        }
    }
    if (!read) {
        // A failed automatic query marks the disc's cdplayer number as queried in the program
        // directory's CdplayerIni.
        if (autoQueryDue) {
            CdplayerIni::inProgramDirectory(shell_.programDirectory(), shell_.fileSystem())
                .markQueried(shell_.disc.cdPlayerNumber);
        }
        return;
    }
    lastEntry_ = *client.entry();
    shell_.keepCddbEntry(lastEntry_);
    haveEntry_ = true;
    // Counts retrievals; the number goes to the submission wizard with the last entry.
    ++entryNumber_;
    store_ = retrievedFrom(lastEntry_);
    storeTracks_ = disc.trackCount;
    applyRetrieved();
    action_("UndoMItem")->setEnabled(true);
    redo_ = false;
    showUndo_(false);
    // Records whether the retrieved names were also written to the cdplayer store, so undo and
    // redo write again.
    queryStored_ = shell_.tracks->storeCdplayerEnabled() &&
                   shell_.settings.AutoStoreInCDPlayer_ini && shell_.storeInCdplayer();
}

// Exchanges the held names with those shown for storeTracks_ tracks, refreshes the view, and
// reports any characters that were replaced.
void CddbCommands::applyRetrieved() {
    const CddbSwapResult swapped = shell_.swapCddbNames(store_, storeTracks_);
    refreshShown_();
    if (swapped.charactersReplaced) {
        showTextMessage(window_, QMessageBox::Information, shell_.texts, "InvCharsFromCDDB",
                        "InvalidTrNameTitle", '"');
    }
}

// Undo and redo both run applyRetrieved(); redo_ flips each time and tells the window which of the
// two is offered next.
void CddbCommands::undoRedo() {
    if (!haveEntry_) {
        return;
    }
    applyRetrieved();
    redo_ = !redo_;
    showUndo_(redo_);
    if (queryStored_) {
        shell_.storeInCdplayer();
    }
}

void CddbCommands::submit() {
    if (shell_.disc.rows.empty()) {
        return;
    }
    // The wizard is made on first use and reused; it gets the last retrieved entry when there is
    // one.
    if (wizard_ == nullptr) {
        wizard_ = new SubmissionWizard(shell_, *network_, clock_, window_);
    }
    wizard_->run(haveEntry_ ? &lastEntry_ : nullptr, entryNumber_);
    refreshShown_();
}

}  // namespace ps::gui
