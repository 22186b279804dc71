/*
 * Shows the general settings as controls and writes the edited values back. The constructor builds
 * the controls without values; Initialise reads the stored settings into them, Validate checks the
 * one field that is typed, and Save stores the result. The shown_ member holds the values last
 * read or saved and is what Save hands over for comparison. Until Initialise has run, Validate and
 * Save report success and touch nothing, so a page that was not opened cannot overwrite settings
 * with blank controls.
 */
#include "shell/CGeneralPage.h"

#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>
#include <QVBoxLayout>

#include "pages/Commands.h"
#include "platform/Prompter.h"
#include "shell/OptionsRules.h"
#include "shell/StringTable.h"

namespace vellox {

namespace {

// One row of the Alarm group: a check box, the sound's file and two small buttons.
void AddAlarmRow(QGridLayout* grid, int row, const QString& text, int boxId, int fieldId,
                 int browseId, int playId) {
    // The controls are made without a parent; adding them to the grid hands them to the group box
    // that the grid is installed on.
    auto* box = new QCheckBox(text);
    box->setObjectName(QStringLiteral("check%1").arg(boxId));
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("edit%1").arg(fieldId));
    auto* browse = new QToolButton;
    browse->setObjectName(QStringLiteral("button%1").arg(browseId));
    browse->setText(QStringLiteral("..."));
    auto* play = new QToolButton;
    play->setObjectName(QStringLiteral("button%1").arg(playId));
    play->setText(QStringLiteral(">"));
    grid->addWidget(box, row, 0);
    grid->addWidget(field, row, 1);
    grid->addWidget(browse, row, 2);
    grid->addWidget(play, row, 3);
    // The whole row is disabled one control at a time, not through the group box, which would grey
    // the note below the rows as well.
    for (QWidget* control : {static_cast<QWidget*>(box), static_cast<QWidget*>(field),
                             static_cast<QWidget*>(browse), static_cast<QWidget*>(play)}) {
        control->setEnabled(false);
    }
}

}  // namespace

// The store, the prompter and the autostart entry are kept as references and must outlive the
// page; the folder is the page's own string.
CGeneralPage::CGeneralPage(SettingsStore& settings, Prompter& prompter, AutostartEntry& autostart,
                           std::string workFolder, QWidget* parent)
    : QWidget(parent),
      settings_(settings),
      prompter_(prompter),
      autostart_(autostart),
      workFolder_(std::move(workFolder)) {
    setObjectName(QStringLiteral("dialog107"));
    setWindowTitle(tr("General"));
    auto* layout = new QVBoxLayout(this);

    runAtStartUp_ = new QCheckBox(tr("Launch on Startup"), this);
    runAtStartUp_->setObjectName(QStringLiteral("check1018"));
    runMinimized_ = new QCheckBox(tr("Launch minimized"), this);
    runMinimized_->setObjectName(QStringLiteral("check1019"));
    showWarning_ = new QCheckBox(tr("Show the attack warning"), this);
    showWarning_->setObjectName(QStringLiteral("checkShowWarning"));
    notification_ = new QCheckBox(tr("Warn with a desktop notification"), this);
    notification_->setObjectName(QStringLiteral("checkNotification"));
    layout->addWidget(runAtStartUp_);
    layout->addWidget(runMinimized_);
    layout->addWidget(showWarning_);
    layout->addWidget(notification_);
    warnOnlyForScans_ = new QCheckBox(this);  // its text names the threshold, read with the rest
    warnOnlyForScans_->setObjectName(QStringLiteral("checkWarnOnlyForScans"));
    layout->addWidget(warnOnlyForScans_);

    auto* windows = new QGroupBox(tr("Windows"), this);
    auto* windowRows = new QVBoxLayout(windows);
    auto* linesRow = new QHBoxLayout;
    auto* linesLabel = new QLabel(tr("Lines kept in the log window:"), windows);
    logWindowLines_ = new QLineEdit(windows);
    logWindowLines_->setObjectName(QStringLiteral("editLogWindowLines"));
    // Room for "10,000,000", which has 10 characters, and two more.
    logWindowLines_->setMaxLength(12);
    logWindowLines_->setMaximumWidth(
        logWindowLines_->fontMetrics().horizontalAdvance(QStringLiteral("10,000,000")) + 16);
    // The buddy links the label to the field, so a shortcut in the label's text would move the
    // focus there.
    linesLabel->setBuddy(logWindowLines_);
    linesRow->addWidget(linesLabel);
    linesRow->addWidget(logWindowLines_);
    // The log window takes its limit when it is made, at the start.
    linesNote_ = new QLabel(tr("from the next start"), windows);
    linesNote_->setObjectName(QStringLiteral("logWindowLinesNote"));
    linesRow->addWidget(linesNote_);
    linesRow->addStretch(1);
    windowRows->addLayout(linesRow);
    netstatRefresh_ = new QCheckBox(tr("Refresh the Netstat page every 2 s"), windows);
    netstatRefresh_->setObjectName(QStringLiteral("checkNetstatRefresh"));
    windowRows->addWidget(netstatRefresh_);
    layout->addWidget(windows);

    alarm_ = new QGroupBox(tr("Alarm"), this);
    auto* grid = new QGridLayout(alarm_);
    AddAlarmRow(grid, 0, tr("Warning sound"), 1028, 1027, 1029, 1020);
    AddAlarmRow(grid, 1, tr("Infected sound"), 1032, 1030, 1031, 1021);
    // The greyed rows are no fault: the note says why (it stays readable).
    alarmNote_ = new QLabel(tr("Vellox plays no sounds yet, so these cannot be set."), alarm_);
    alarmNote_->setObjectName(QStringLiteral("alarmNote"));
    alarmNote_->setWordWrap(true);
    // Row 2 under the two sound rows, spanning all four of their columns.
    grid->addWidget(alarmNote_, 2, 0, 1, 4);
    alarm_->setToolTip(alarmNote_->text());
    layout->addWidget(alarm_);
    layout->addStretch(1);

    for (QCheckBox* box : {runAtStartUp_, runMinimized_, showWarning_, notification_,
                           warnOnlyForScans_, netstatRefresh_}) {
        // The clicked signal comes from the user's action and not from setChecked, so filling the
        // boxes in Initialise does not report a change. A toggled signal would.
        connect(box, &QCheckBox::clicked, this, &CGeneralPage::Changed);
    }
    // For the same reason textEdited is used: setText does not raise it.
    connect(logWindowLines_, &QLineEdit::textEdited, this, &CGeneralPage::Changed);
}

void CGeneralPage::Initialise() {
    // A second call must not read again, as that would replace edits that have not been saved yet.
    if (initialised_) return;
    shown_ = ReadGeneralSettings(settings_, autostart_);
    runMinimized_->setChecked(shown_.runMinimized);
    runAtStartUp_->setChecked(shown_.runAtStartUp);
    showWarning_->setChecked(shown_.showWarning);
    notification_->setChecked(shown_.notification);
    logWindowLines_->setText(
        QLocale(QLocale::English, QLocale::UnitedStates).toString(shown_.logWindowLines));
    netstatRefresh_->setChecked(shown_.netstatAutoRefresh);
    // The threshold is only known once the settings are read, which is why the box had no text
    // until now.
    warnOnlyForScans_->setText(tr("Warn only for scans (%1 ports or more)").arg(shown_.scanPorts));
    warnOnlyForScans_->setChecked(shown_.warnOnlyForScans);
    runAtStartUp_->setToolTip(tr("Launch Vellox on Startup"));
    runMinimized_->setToolTip(tr("Launch Vellox minimized"));
    showWarning_->setToolTip(
        tr("Show a warning for every attack that did not infect this computer"));
    notification_->setToolTip(
        tr("Unticked, or where no notification server answers, the warning is a box"));
    logWindowLines_->setToolTip(
        tr("Beyond this the oldest reports leave the window; vellox.log keeps them all"));
    netstatRefresh_->setToolTip(tr("Off: the Netstat page is refreshed with F5 or Refresh"));
    // Set last, when every control holds its stored value; from here on Validate and Save act on
    // the controls.
    initialised_ = true;
}

bool CGeneralPage::Validate(const std::function<void()>& showPage) {
    if (!initialised_) return true;
    const QString lines = logWindowLines_->text().trimmed();
    // A negative result marks text that is no usable count; zero and above pass.
    if (ParseLogWindowLines(lines.toStdString()) >= 0) return true;
    // The page has to be in front before the message appears, and before the field takes the
    // focus, or the user would not see which field is meant.
    showPage();
    prompter_.Show(LogWindowLinesMessage(lines.toStdString()),
                   LoadString(kStrAppTitle).toStdString(), PromptButtons::Ok, PromptIcon::Warning);
    logWindowLines_->setFocus();
    // With the whole text selected, typing replaces the rejected value.
    logWindowLines_->selectAll();
    return false;
}

bool CGeneralPage::Save() {
    if (!initialised_) return true;
    GeneralSettings values;
    values.runAtStartUp = runAtStartUp_->isChecked();
    values.runMinimized = runMinimized_->isChecked();
    values.showWarning = showWarning_->isChecked();
    values.notification = notification_->isChecked();
    values.warnOnlyForScans = warnOnlyForScans_->isChecked();
    // No control on this page edits the threshold, so the value that was read is carried over;
    // otherwise the default of a new GeneralSettings would take its place.
    values.scanPorts = shown_.scanPorts;
    const int lines = ParseLogWindowLines(logWindowLines_->text().trimmed().toStdString());
    // If Save is called without a successful Validate, a count that cannot be read leaves the
    // previous one in force: with 5000 shown before, the text "abc" keeps 5000.
    values.logWindowLines = lines >= 0 ? lines : shown_.logWindowLines;
    values.netstatAutoRefresh = netstatRefresh_->isChecked();
    // An empty folder is resolved at the moment of saving, so a change of the current directory
    // since the page was built counts.
    const std::string folder =
        workFolder_.empty() ? QDir::currentPath().toStdString() : workFolder_;
    // Gets both the new and the previous values, so shown_ may only be replaced after this call.
    SaveGeneralSettings(values, shown_, settings_, autostart_, folder);
    // A second Apply compares with what is now stored.
    shown_ = values;
    return true;
}

}  // namespace vellox
