#pragma once

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cddb/cddb_client.h"
#include "cddb/cddb_submission.h"
#include "cddb/musicbrainz.h"
#include "platform/clock.h"

namespace ps {
class ProgramShell;
struct Settings;
class TextTable;
}  // namespace ps

namespace ps::gui {

// Where a window of `size` opens beside its owner: `offset` from the owner's top-left
// corner when it then keeps `rightMargin` and `bottomMargin` inside the screen's right
// and bottom edges, otherwise centred on the screen, its top-left corner always on it.
QPoint placedBesideOwner(const QRect& owner, const QSize& size, const QRect& screen,
                         const QPoint& offset, int rightMargin, int bottomMargin);
// The submission wizard: 100 pixels below the owner's top, centred on it horizontally,
// or 40 pixels from the top of the screen when it would reach past the bottom.
QPoint placedBelowOwnerTop(const QRect& owner, const QSize& size, const QRect& screen);
class SubmissionWizard;
class NameSourceOrderBox;

// "Connecting to %s": runs one CDDB exchange while the user watches the clock and the
// status, chooses a match or a site, or aborts.
class CddbDialog final : public QDialog, public CddbDialogView {
    Q_OBJECT
  public:
    CddbDialog(const TextTable& texts, QWidget* parent);

    // A query; true when an entry was read completely (the client holds it).
    bool runQuery(CddbClient& client, const CddbDisc& disc);
    // The site list; the row the user picked, none when the dialog was closed. A list
    // fetched before in this run (`fetched`) is shown at once; a new one is kept there.
    std::optional<CddbSite> runSites(CddbClient& client, const std::string& host,
                                     std::vector<CddbSite>& fetched);
    // A submission; true when the server answered.
    // `failureNote` is added to the message of a failed submission.
    bool runSubmission(CddbClient& client, const std::string& text,
                       const std::array<std::string, 6>& heads,
                       const std::string& failureNote = {});

    void status(const std::string& text) override;
    void label(const std::string& text) override;
    void caption(const std::string& text) override;
    void animation(bool running) override;

    QTreeWidget* matchList() const { return matchList_; }
    QTreeWidget* siteList() const { return siteList_; }
    QPushButton* abortButton() const { return abortButton_; }
    QLabel* messageLabel() const { return label_; }
    // The clock and the status of the exchange, and whether the clock runs.
    QString statusLine() const { return statusBar_->currentMessage(); }
    bool clockRunning() const { return clock_.isActive(); }
    // The three animated pictures, and whether their timer runs.
    QWidget* pictures() const { return pictures_; }
    bool animating() const { return animationTimer_.isActive(); }

    // Escape, the close box and "&Abort": the exchange stops and the dialog closes.
    void reject() override;
    // Closing always stops the timers.
    void done(int result) override;

  private:
    void begin();
    CddbClient::Hooks hooks();
    // Waits until the user clicks a row of `list` or closes; the row, or -1.
    int waitForRow(QTreeWidget* list);
    // Makes the clicked row flash five times.
    void flash(QTreeWidget* list, int row);
    void waitForClose();
    // The exchange is over: the clock stops where it stands.
    void endExchange(bool clearStatus);
    // A failed HTTP request: the dialog gives way to a box with the reason and closes.
    void reportHttpFailure(const CddbClient& client, const std::string& note = {});
    // Shows `sites` and waits for the user to pick one.
    std::optional<CddbSite> chooseSite(const std::vector<CddbSite>& sites);
    // A broken cddbp connection: the dialog disappears behind "Oops, ..." and the
    // exchange is abandoned. True when that happened.
    bool socketFailed(const CddbClient& client);
    void tick();
    // On each tick of the animation each picture may take another frame.
    void animate();
    QString decode(const std::string& text) const;

    const TextTable& texts_;
    QLabel* label_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QWidget* pictures_ = nullptr;
    struct Picture {
        QLabel* label = nullptr;
        std::vector<QPixmap> frames;
    };
    std::vector<Picture> pictureFrames_;
    QTimer animationTimer_;
    QTreeWidget* matchList_ = nullptr;
    QTreeWidget* siteList_ = nullptr;
    QPushButton* abortButton_ = nullptr;
    QStatusBar* statusBar_ = nullptr;
    QTimer clock_;
    QElapsedTimer elapsed_;
    QString statusText_;
    bool aborted_ = false;
};

// "CDDB settings": the site, the transport, the proxy, the e-mail address and the
// automatic query.
class CddbSettingsDialog final : public QDialog {
    Q_OBJECT
  public:
    CddbSettingsDialog(ProgramShell& shell, QWidget* parent);
    // Fills the fields from the settings and shows the window modally; true after OK,
    // when the fields have been applied.
    // `whileShown` runs once the window is on the screen, before it waits for the user.
    bool openModal(const std::function<void()>& whileShown = {});
    void siteChosen(const CddbSite& site);

    QLineEdit* emailEdit() const { return email_; }
    QPushButton* getListButton() const { return getList_; }
    QRadioButton* httpChoice() const { return http_; }
    QRadioButton* tcpChoice() const { return tcp_; }
    QCheckBox* useProxyBox() const { return useProxy_; }
    NameSourceOrderBox* sourceOrder() const { return sourceOrder_; }
    // The texts of the current language, after a change of language.
    void applyTexts();

  private:
    void fill();
    void apply();
    void enable();
    bool checkEmail(bool trim);
    void getList();
    void accept() override;

    ProgramShell& shell_;
    QGroupBox* serverGroup_ = nullptr;
    QGroupBox* viaGroup_ = nullptr;
    QGroupBox* proxyGroup_ = nullptr;
    QGroupBox* mailGroup_ = nullptr;
    QGroupBox* creditsGroup_ = nullptr;
    QLabel* proxyServerLabel_ = nullptr;
    QLabel* proxyPortLabel_ = nullptr;
    QLabel* mailLabel_ = nullptr;
    QLabel* home_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QLineEdit* server_ = nullptr;
    QLineEdit* location_ = nullptr;
    QPushButton* getList_ = nullptr;
    QRadioButton* tcp_ = nullptr;
    QRadioButton* http_ = nullptr;
    QCheckBox* useProxy_ = nullptr;
    QLineEdit* proxyServer_ = nullptr;
    QLineEdit* proxyPort_ = nullptr;
    QLineEdit* email_ = nullptr;
    QCheckBox* autoQuery_ = nullptr;
    NameSourceOrderBox* sourceOrder_ = nullptr;
    std::string port_;
    std::string path_;
    std::vector<CddbSite> fetchedSites_;
};

// The main window's CDDB commands: "Get from &CDDB" and the toolbar's "CDDB", "Undo/Redo
// CDDB &query", "Su&bmit to CDDB..." and "&CDDB Settings...".
class CddbCommands final : public QObject {
    Q_OBJECT
  public:
    // `refreshShown` shows the track list and the fields after the names changed.
    // `showUndo` gives the undo item its caption (true: "Redo CDDB &query").
    CddbCommands(ProgramShell& shell, QWidget* window, std::function<QAction*(const char*)> action,
                 std::function<void()> refreshShown, std::function<void(bool)> showUndo);
    ~CddbCommands() override;

    void getFromCddb();
    // "Get names": every source in the user's order.
    void getNames();
    void undoRedo();
    void submit();
    void openSettings();
    // After each refresh and change of the list: what may be used now.
    void updateEnabled(bool discRead);
    // A refresh disables undo and gives it its first caption back.
    void listRefreshed();
    CddbDialog* dialog() const { return dialog_; }
    CddbSettingsDialog* settingsDialog() const { return settings_; }
    SubmissionWizard* wizard() const { return wizard_; }

  private:
    void applyRetrieved();

    ProgramShell& shell_;
    QWidget* window_;
    std::function<QAction*(const char*)> action_;
    std::function<void()> refreshShown_;
    std::function<void(bool)> showUndo_;
    std::unique_ptr<NetworkService> network_;
    SteadyClock clock_;
    std::unique_ptr<MusicBrainzClient> musicBrainz_;  // kept for the run: its rate limit
    CddbDialog* dialog_ = nullptr;
    CddbSettingsDialog* settings_ = nullptr;
    CddbRetrieved store_;
    int storeTracks_ = 0;
    bool redo_ = false;
    // The query stored its names in cdplayer.ini: undo and redo store what they show,
    // so that a refresh or the next start shows it too.
    bool queryStored_ = false;
    CddbEntry lastEntry_;
    bool haveEntry_ = false;
    // Counts the entries applied, so the wizard knows a new one.
    int entryNumber_ = 0;
    // Built at the first use and kept for the run.
    SubmissionWizard* wizard_ = nullptr;
};

}  // namespace ps::gui
