#include "shell/CGeneralPage.h"

#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "shell/OptionsRules.h"

namespace vellox {

namespace {

// One row of the Alarm group: a check box, the sound's file and two small buttons.
void AddAlarmRow(QGridLayout* grid, int row, const QString& text, int boxId, int fieldId,
                 int browseId, int playId) {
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
    for (QWidget* control : {static_cast<QWidget*>(box), static_cast<QWidget*>(field),
                             static_cast<QWidget*>(browse), static_cast<QWidget*>(play)}) {
        control->setEnabled(false);
    }
}

}  // namespace

CGeneralPage::CGeneralPage(SettingsStore& settings, AutostartEntry& autostart,
                           std::string workFolder, QWidget* parent)
    : QWidget(parent),
      settings_(settings),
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
    layout->addWidget(runAtStartUp_);
    layout->addWidget(runMinimized_);
    layout->addWidget(showWarning_);
    warnOnlyForScans_ = new QCheckBox(this);  // its text names the threshold, read with the rest
    warnOnlyForScans_->setObjectName(QStringLiteral("checkWarnOnlyForScans"));
    layout->addWidget(warnOnlyForScans_);

    alarm_ = new QGroupBox(tr("Alarm"), this);
    auto* grid = new QGridLayout(alarm_);
    AddAlarmRow(grid, 0, tr("Warning sound"), 1028, 1027, 1029, 1020);
    AddAlarmRow(grid, 1, tr("Infected sound"), 1032, 1030, 1031, 1021);
    layout->addWidget(alarm_);
    layout->addStretch(1);

    connect(runAtStartUp_, &QCheckBox::clicked, this, &CGeneralPage::Changed);
    connect(runMinimized_, &QCheckBox::clicked, this, &CGeneralPage::Changed);
    connect(showWarning_, &QCheckBox::clicked, this, &CGeneralPage::Changed);
    connect(warnOnlyForScans_, &QCheckBox::clicked, this, &CGeneralPage::Changed);
}

void CGeneralPage::Initialise() {
    if (initialised_) return;
    shown_ = ReadGeneralSettings(settings_, autostart_);
    runMinimized_->setChecked(shown_.runMinimized);
    runAtStartUp_->setChecked(shown_.runAtStartUp);
    showWarning_->setChecked(shown_.showWarning);
    warnOnlyForScans_->setText(tr("Warn only for scans (%1 ports or more)").arg(shown_.scanPorts));
    warnOnlyForScans_->setChecked(shown_.warnOnlyForScans);
    runAtStartUp_->setToolTip(tr("Launch Vellox on Startup"));
    runMinimized_->setToolTip(tr("Launch Vellox minimized"));
    showWarning_->setToolTip(
        tr("Show a warning for every attack that did not infect this computer"));
    initialised_ = true;
}

bool CGeneralPage::Save() {
    if (!initialised_) return true;
    GeneralSettings values;
    values.runAtStartUp = runAtStartUp_->isChecked();
    values.runMinimized = runMinimized_->isChecked();
    values.showWarning = showWarning_->isChecked();
    values.warnOnlyForScans = warnOnlyForScans_->isChecked();
    values.scanPorts = shown_.scanPorts;
    const std::string folder =
        workFolder_.empty() ? QDir::currentPath().toStdString() : workFolder_;
    SaveGeneralSettings(values, shown_, settings_, autostart_, folder);
    // A second Apply compares with what is now stored.
    shown_ = values;
    return true;
}

}  // namespace vellox
