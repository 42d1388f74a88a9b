/*
 * Builds a read-only grid of rows keyed by text-table keys, labels the rows from the shell's text
 * table and fills them from the shell's system information at each opening. The constructor makes
 * one line edit for each key in kRows, plus a label for every key but the first, and stores both
 * in maps by key. applyTexts sets the label texts through labelKey, which swaps some keys for
 * their own label key. fill takes a fresh SystemInformation snapshot from the shell each time, and
 * openFrom runs fill, sizes and places the window, then blocks in exec.
 */
#include "gui/system_info_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QSysInfo>
#include <QVBoxLayout>

#include "app/program_shell.h"
#include "gui/copying_dialog.h"
#include "gui/gui_texts.h"
#include "gui/message_box.h"

namespace ps::gui {

namespace {

// The rows in their order; the first has no label of its own.
const char* const kRows[] = {"VerInf",    "WinVerInf", "WinBuildInf", "SCSI1Inf", "FramesInf",
                             "MSCDEXInf", "CD#Inf",    "ASPIInf",     "CDDBInf"};

// The labels that say what the row shows on this system instead of the old one's
// version, build, transport file, CD extension and SCSI manager.
const std::pair<const char*, const char*> kOwnLabels[] = {{"WinVerInf", "SystemInf"},
                                                          {"WinBuildInf", "KernelInf"},
                                                          {"SCSI1Inf", "PassInf"},
                                                          {"MSCDEXInf", "HelperLibInf"},
                                                          {"ASPIInf", "ScsiDriverInf"}};

// Returns the label key paired with `row` in kOwnLabels, or else the row's own key: "SCSI1Inf"
// gives "PassInf", while "FramesInf" gives itself. The fallback pointer belongs to `row`, so it
// stays valid only while that string lives; here that string is the map key in labels_.
const char* labelKey(const std::string& row) {
    for (const auto& [shown, own] : kOwnLabels) {
        if (row == shown) {
            return own;
        }
    }
    return row.c_str();
}

}  // namespace

SystemInfoDialog::SystemInfoDialog(ProgramShell& shell, QWidget* parent)
    : QDialog(parent), shell_(shell) {
    setObjectName("SystemInfoDialog");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout();
    int row = 0;
    for (const char* key : kRows) {
        auto* value = new QLineEdit(this);
        value->setObjectName(key);
        value->setReadOnly(true);
        // The field is sized to about 48 average characters of its current font.
        value->setMinimumWidth(value->fontMetrics().averageCharWidth() * 48);
        values_[key] = value;
        // The program line (row 0) has no label, so it spans both columns. Every other row gets a
        // label in column 0, bound to its field as buddy, and the field in column 1.
        if (row == 0) {
            grid->addWidget(value, row, 0, 1, 2);
        } else {
            auto* label = new QLabel(this);
            label->setBuddy(value);
            labels_[key] = label;
            grid->addWidget(label, row, 0);
            grid->addWidget(value, row, 1);
        }
        ++row;
    }
    layout->addLayout(grid);
    close_ = new QPushButton(this);
    close_->setObjectName("CloseButton");
    close_->setDefault(true);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(close_);
    layout->addLayout(buttons);
    // The label map must be complete before applyTexts walks it, which is why this call comes
    // last.
    applyTexts();
}

void SystemInfoDialog::applyTexts() {
    setWindowTitle(uiText(shell_.texts, "CaptionInf"));
    for (const auto& [key, label] : labels_) {
        label->setText(uiText(shell_.texts, labelKey(key)));
    }
    close_->setText(uiText(shell_.texts, "CloseBtn"));
}

void SystemInfoDialog::fill() {
    const ProgramShell::SystemInformation info = shell_.systemInformation();
    const auto show = [this](const char* key, const QString& text) {
        values_[key]->setText(text);
        // Each field starts at its first character, so a value longer than the field shows its
        // beginning.
        values_[key]->setCursorPosition(0);
    };
    // Values from the shell pass through decodedText with the shell's text table before display.
    // The program and frame lines are taken as plain strings instead.
    const auto shown = [this](const std::string& text) { return decodedText(shell_.texts, text); };
    show("VerInf", QString::fromStdString(info.program));
    // The system this runs on, where the rows name the old platform's version and build.
    show("WinVerInf", QSysInfo::prettyProductName());
    // "linux" as the kernel calls itself; the window names it as people do.
    QString kernel = QSysInfo::kernelType();
    // This guards the empty case, where there is no first character to upper-case. For example,
    // "linux" becomes "Linux", and the kernel version follows after one space.
    if (!kernel.isEmpty()) {
        kernel[0] = kernel[0].toUpper();
    }
    show("WinBuildInf", kernel + QStringLiteral(" ") + QSysInfo::kernelVersion());
    show("SCSI1Inf", shown(info.passThrough));
    show("FramesInf", QString::fromStdString(info.framesAllocated));
    // The library name comes before the decoded version only while the helper is loaded. Otherwise
    // the decoded version text stands alone.
    show("MSCDEXInf", info.helperLoaded ? "libplatterscoop-mscdex " + shown(info.helperVersion)
                                        : shown(info.helperVersion));
    show("CD#Inf", shown(info.cdPlayerNumber));
    // The text is read in the local 8-bit encoding, then simplified: the ends are trimmed and
    // inner runs of whitespace become single spaces.
    show("ASPIInf", QString::fromLocal8Bit(info.aspiManager).simplified());
    show("CDDBInf", shown(info.cddbDiscId));
}

void SystemInfoDialog::openFrom(QWidget* mainWindow) {
    fill();
    adjustSize();
    placeRelativeTo(*this, mainWindow, QPoint(49, 118));
    // exec blocks until Close accepts the dialog or it is dismissed, so the values are not
    // refreshed while it is open.
    exec();
}

// Uses find rather than operator[], so an unknown key gives an empty QString and adds nothing to
// the map.
QString SystemInfoDialog::value(const char* key) const {
    auto it = values_.find(key);
    return it != values_.end() ? it->second->text() : QString();
}

// Row 0 ("VerInf") has no label, so asking for it gives an empty QString, just like an unknown
// key.
QString SystemInfoDialog::label(const char* key) const {
    auto it = labels_.find(key);
    return it != labels_.end() ? it->second->text() : QString();
}

}  // namespace ps::gui
