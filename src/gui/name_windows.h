#pragma once

#include <QDialog>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <optional>
#include <string>
#include <vector>

#include "cddb/cddb_client.h"
#include "cddb/musicbrainz.h"

namespace ps {
class ProgramShell;
class TextTable;
class NetworkService;
class Clock;
}  // namespace ps

namespace ps::gui {

// Lists candidates (MusicBrainz releases or CDDB matches) for the user to choose one.
// Every text from the service is shown as plain text.
class NameChoiceDialog final : public QDialog {
    Q_OBJECT
  public:
    NameChoiceDialog(const TextTable& texts, const QStringList& columns,
                     const std::vector<QStringList>& rows, QWidget* parent);
    QTreeWidget* list() const { return list_; }
    QPushButton* okButton() const { return ok_; }
    // The row chosen with OK or a double click; none after Cancel.
    std::optional<std::size_t> chosen() const;

    static std::optional<std::size_t> chooseRelease(const TextTable& texts,
                                                    const std::vector<MusicBrainzRelease>& releases,
                                                    QWidget* parent);
    static std::optional<std::size_t> chooseMatch(const TextTable& texts,
                                                  const std::vector<CddbMatch>& matches,
                                                  QWidget* parent);

  private:
    QTreeWidget* list_ = nullptr;
    QPushButton* ok_ = nullptr;
};

// The rows of the release list: artist / title, country, date, label, barcode, medium.
std::vector<QStringList> releaseRows(const std::vector<MusicBrainzRelease>& releases);

// The order of name sources, as the CDDB settings window shows it: a list with Up and Down.
class NameSourceOrderBox final : public QGroupBox {
    Q_OBJECT
  public:
    NameSourceOrderBox(const TextTable& texts, QWidget* parent);
    void load(const std::string& setting);
    std::string setting() const;
    void applyTexts();
    QListWidget* list() const { return list_; }
    QPushButton* upButton() const { return up_; }
    QPushButton* downButton() const { return down_; }

  private:
    void move(int step);
    const TextTable& texts_;
    QListWidget* list_ = nullptr;
    QPushButton* up_ = nullptr;
    QPushButton* down_ = nullptr;
};

// "Get names": asks the sources in the user's order, lets the user choose among releases
// or matches, applies the first answer and says which source gave it. True when one did.
bool getNames(ProgramShell& shell, NetworkService& network, Clock& clock,
              MusicBrainzClient& musicBrainz, QWidget* window);

}  // namespace ps::gui
