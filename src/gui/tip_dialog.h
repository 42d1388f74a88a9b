#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "i18n/text_table.h"
#include "settings/settings.h"

namespace ps::gui {

// "Tip of the day": one of the twenty tips of the text table, the buttons that step
// through them, and the box that says whether it shows at start-up.
class TipDialog final : public QDialog {
    Q_OBJECT
  public:
    TipDialog(Settings& settings, const TextTable& texts, QWidget* parent);
    void applyTexts();
    // Shows `tip` (1 to 20) 130 pixels below the main window's top, centred on it and
    // kept 160 pixels inside the screen's right and bottom edges.
    void openBeside(QWidget* mainWindow, int tip, bool activate = true);
    void showTip(int tip);
    int tip() const { return tip_; }

    QLabel* tipText() const { return text_; }
    QCheckBox* showAtStartup() const { return showAtStartup_; }
    QPushButton* nextButton() const { return next_; }
    QPushButton* previousButton() const { return previous_; }
    QPushButton* closeButton() const { return close_; }

  private:
    Settings& settings_;
    const TextTable& texts_;
    QLabel* heading_ = nullptr;
    QLabel* text_ = nullptr;
    QCheckBox* showAtStartup_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* previous_ = nullptr;
    QPushButton* close_ = nullptr;
    int tip_ = 1;
};

}  // namespace ps::gui
